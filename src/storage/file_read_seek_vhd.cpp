/*
 * Presents a VHD file as a disk of 512-byte sectors, handling both fixed disks, whose sectors lie
 * in the file as they are, and dynamic disks, whose sectors are spread over blocks found through a
 * block allocation table. open finds the 512-byte footer, first at the start of the file and then
 * in its last sector, and reads the disk type from it. For a dynamic disk, readDynamicLayout loads
 * the table, and readAt then turns each disk offset into a file offset block by block. seek and
 * read keep a current position on top of readAt.
 */
#include "storage/file_read_seek_vhd.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quarnel {
namespace {

// Hard disk footer (big-endian fields).
constexpr std::size_t kFooterDataOffset = 0x10;   // 64-bit: where the dynamic header is
constexpr std::size_t kFooterCurrentSize = 0x30;  // 64-bit: virtual disk size in bytes
constexpr std::size_t kFooterDiskType = 0x3C;     // 32-bit: 2 fixed, 3 dynamic, 4 differencing
// Dynamic disk header.
constexpr std::size_t kHeaderTableOffset = 0x10;  // 64-bit: block allocation table position
constexpr std::size_t kHeaderMaxEntries = 0x1C;   // 32-bit: entries in the table
constexpr std::size_t kHeaderBlockSize = 0x20;    // 32-bit: bytes of data per block

// These defaults apply when the footer or the dynamic header gives no usable value.
constexpr std::int64_t kDefaultHeaderOffset = 512;
constexpr std::int64_t kDefaultTableOffset = 1536;
constexpr std::int64_t kDefaultBlockBytes = 2 * 1024 * 1024;
// A table entry with every bit set marks a block that has no data in the file; readAt leaves its
// bytes as zeros.
constexpr std::uint32_t kUnallocated = 0xFFFFFFFF;
// seek refuses any position at or beyond sector 2^44.
constexpr std::int64_t kMaxSector = std::int64_t{1} << 44;

bool isFooter(ByteSpan s) { return hasText(s, 0, "conectix"); }

}  // namespace

// Lowercases the last three characters of the name and compares them with "vhd".
bool hasVhdName(const std::string& name) {
  if (name.size() <= 3) return true;
  std::string tail = name.substr(name.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == "vhd";
}

bool hasVhdExtension(const std::string& name) {
  // Also requires a dot just before those three characters, so "disk.VHD" passes and "diskvhd"
  // does not.
  return name.size() > 4 && name[name.size() - 4] == '.' && hasVhdName(name);
}

// The result carries kMissingHandle and opens no file.
FileReadSeekVHD FileReadSeekVHD::missing() {
  FileReadSeekVHD s;
  s.handle = kMissingHandle;
  return s;
}

// Closes the file and clears handle, so a refused source is never left looking open, and it
// records why for lastError.
bool FileReadSeekVHD::fail(const std::string& why, const char* box) {
  lastError_ = why;
  vhdHandle.close();
  handle = 0;
  reporter().warning(WarningKind::Refused, box);
  return false;
}

bool FileReadSeekVHD::open(const std::string& name) {
  // All layout state is reset first, so reopening a source on another file keeps nothing from the
  // last one.
  fixed_ = false;
  diskBytes_ = 0;
  blockTable.clear();
  blockTableEntries = 0;
  if (!hasVhdName(name)) return fail(name + ": not a vhd file", "not a vhd file");
  if (!vhdHandle.open(name)) return fail(vhdHandle.error(), "invalid handle ...");
  handle = vhdHandle.fd();

  const std::int64_t fileBytes = vhdHandle.size();
  std::byte footer[512] = {};
  // A footer copy at offset 0 is taken first; failing that, the last sector is tried.
  bool haveCopy = fileBytes >= 512 && vhdHandle.readAt(0, footer) == 512 && isFooter(footer);
  if (!haveCopy && fileBytes >= 512) {
    // Fixed disks keep their only footer in the last sector.
    haveCopy = vhdHandle.readAt(static_cast<std::uint64_t>(fileBytes - 512), footer) == 512 &&
               isFooter(footer);
    if (haveCopy && be32(footer, kFooterDiskType) == 2) {
      fixed_ = true;
      // The size is capped by the bytes in front of the trailing footer and rounded down to whole
      // sectors: a 10,000-byte size in a 10,752-byte file gives min(10000, 10240) = 10000, then
      // 9728.
      diskBytes_ = std::min<std::int64_t>(static_cast<std::int64_t>(be64(footer, kFooterCurrentSize)),
                                          fileBytes - 512);
      diskBytes_ -= diskBytes_ % kSectorSize;
      lastError_.clear();
      return true;
    }
  }
  if (!haveCopy)
    return fail(name + ": not a vhd file (no VHD footer found)", "not a vhd file");

  std::uint32_t type = be32(footer, kFooterDiskType);
  if (type == 4)
    return fail(name + ": a differencing VHD needs its parent; merge it first with qemu-img convert", "not a vhd file");
  if (type != 3 && type != 2)
    return fail(name + ": unknown VHD disk type " + std::to_string(type), "not a vhd file");
  if (type == 2) {
    // A fixed disk whose footer also stands at the start: the data follows that copy.
    fixed_ = true;
    // With a footer at both ends, 1024 bytes of the file are not data, so the cap is the file size
    // less 1024, and never below 0.
    diskBytes_ = std::min<std::int64_t>(static_cast<std::int64_t>(be64(footer, kFooterCurrentSize)),
                                        std::max<std::int64_t>(fileBytes - 1024, 0));
    diskBytes_ -= diskBytes_ % kSectorSize;
    return true;
  }
  if (!readDynamicLayout(footer, fileBytes)) return false;
  lastError_.clear();
  return true;
}

bool FileReadSeekVHD::readDynamicLayout(ByteSpan footer, std::int64_t fileBytes) {
  // The low nine bits are masked off so the size is a whole number of sectors.
  diskBytes_ = static_cast<std::int64_t>(be64(footer, kFooterCurrentSize) & ~std::uint64_t{511});
  std::int64_t headerOffset = static_cast<std::int64_t>(be64(footer, kFooterDataOffset));
  // A header offset that leaves no room for the 1024-byte header inside the file falls back to
  // 512.
  if (headerOffset < 512 || headerOffset > fileBytes - 1024) headerOffset = kDefaultHeaderOffset;

  std::byte header[1024] = {};
  // The result of this read is not checked. Because the buffer starts zeroed, a failed read misses
  // the "cxsparse" tag and the defaults stay in force.
  vhdHandle.readAt(static_cast<std::uint64_t>(headerOffset), header);
  std::int64_t tableOffset = kDefaultTableOffset;
  std::int64_t entries = 0;
  blockBytes_ = kDefaultBlockBytes;
  if (hasText(header, 0, "cxsparse")) {
    std::int64_t t = static_cast<std::int64_t>(be64(header, kHeaderTableOffset));
    if (t >= 512 && t < fileBytes) tableOffset = t;
    std::int64_t b = be32(header, kHeaderBlockSize);
    // A block size is taken only if it is a power of two from 4096 bytes to 256 MiB; otherwise 2
    // MiB stays.
    if (b >= 4096 && b <= (std::int64_t{1} << 28) && (b & (b - 1)) == 0) blockBytes_ = b;
    entries = be32(header, kHeaderMaxEntries);
  } else {
    // Without a header, one entry is assumed per block of the disk, rounded up: a 5 MiB disk with
    // 2 MiB blocks gives 3.
    entries = (diskBytes_ + blockBytes_ - 1) / blockBytes_;
  }
  // The bitmap in front of each block: one bit per sector, in whole sectors.
  std::int64_t blockSectors = blockBytes_ / kSectorSize;
  // The bitmap is one bit per sector, padded to whole sectors: 2 MiB blocks have 4096 sectors,
  // which take 512 bytes, so the bitmap is 512 bytes. 4096-byte blocks need just 1 byte, which
  // still pads to 512.
  bitmapBytes_ = ((blockSectors / 8 + kSectorSize - 1) / kSectorSize) * kSectorSize;

  // The table can hold no more entries than the file has room for.
  entries = std::clamp<std::int64_t>(entries, 0, (fileBytes - tableOffset) / 4);
  std::vector<std::byte> raw(static_cast<std::size_t>(entries) * 4);
  std::int64_t got = vhdHandle.readAt(static_cast<std::uint64_t>(tableOffset), raw);
  if (got < 0) return fail(vhdHandle.error(), "invalid handle ...");
  // A short read shrinks the table to the whole entries that actually arrived.
  entries = got / 4;
  blockTable.resize(static_cast<std::size_t>(entries));
  for (std::int64_t i = 0; i < entries; ++i)
    blockTable[static_cast<std::size_t>(i)] = be32(raw, static_cast<std::size_t>(i) * 4);
  blockTableEntries = entries;
  return true;
}

bool FileReadSeekVHD::seek(std::int64_t offset, int moveMethod) {
  std::int64_t target = resolveSeek(offset, moveMethod);
  if (target < 0 || !vhdHandle.isOpen()) return false;
  // position is updated before the range checks below, so a refused seek still moves it.
  position = target - baseOffset;
  std::int64_t sector = target / kSectorSize;
  if (sector >= kMaxSector) return false;
  if (fixed_) return true;
  // A dynamic disk also refuses positions past the block table, and it notes whether the block
  // under the position holds data.
  std::int64_t block = target / blockBytes_;
  if (block >= static_cast<std::int64_t>(blockTable.size())) return false;
  blockAllocated = blockTable[static_cast<std::size_t>(block)] == kUnallocated ? 0 : 1;
  return true;
}

bool FileReadSeekVHD::read(void* buffer, std::uint32_t byteCount) {
  if (byteCount == 0) return true;
  MutableByteSpan out(static_cast<std::byte*>(buffer), byteCount);
  // position advances by the full count even when the read fails, and seek is called again so
  // blockAllocated follows the new position. The result of that seek is ignored.
  bool ok = readAt(position + baseOffset, out);
  position += byteCount;
  seek(position, 0);
  return ok;
}

bool FileReadSeekVHD::readAt(std::int64_t offset, MutableByteSpan out) {
  // The output is zeroed first, so unallocated blocks, and bytes that are never read, come back as
  // zeros.
  std::fill(out.begin(), out.end(), std::byte{0});
  if (offset < 0 || !vhdHandle.isOpen()) return false;
  bool ok = true;
  if (fixed_) {
    // Only bytes below diskBytes_ are read. A request that crosses the end keeps the bytes it did
    // get but reports failure.
    std::int64_t avail = std::clamp<std::int64_t>(diskBytes_ - offset, 0,
                                                  static_cast<std::int64_t>(out.size()));
    std::int64_t got = vhdHandle.readAt(static_cast<std::uint64_t>(offset),
                                        out.first(static_cast<std::size_t>(avail)));
    if (got != static_cast<std::int64_t>(out.size())) {
      lastError_ = "read past the end of the VHD disk";
      return false;
    }
    return true;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    std::int64_t pos = offset + static_cast<std::int64_t>(done);
    std::int64_t block = pos / blockBytes_;
    std::int64_t within = pos % blockBytes_;
    // Pieces are split at block boundaries: with 2 MiB blocks, 1024 bytes at offset 2,096,640 take
    // 512 bytes from block 0 at within 2,096,640, then 512 bytes from block 1 at within 0.
    std::size_t chunk = static_cast<std::size_t>(
        std::min<std::int64_t>(blockBytes_ - within, static_cast<std::int64_t>(out.size() - done)));
    if (block >= static_cast<std::int64_t>(blockTable.size())) {
      lastError_ = "read past the end of the VHD block table";
      return false;
    }
    std::uint32_t entry = blockTable[static_cast<std::size_t>(block)];
    if (entry != kUnallocated) {
      // Each entry is the sector in the file where a block starts; the data follows that block's
      // bitmap.
      std::int64_t filePos = std::int64_t{entry} * kSectorSize + bitmapBytes_ + within;
      std::int64_t got = vhdHandle.readAt(static_cast<std::uint64_t>(filePos), out.subspan(done, chunk));
      if (got != static_cast<std::int64_t>(chunk)) {
        // A block that runs past the end of the file does not end the loop. The rest of the
        // request is still read, and failure is reported at the end.
        if (got > 0) std::fill(out.begin() + static_cast<std::ptrdiff_t>(done + got),
                               out.begin() + static_cast<std::ptrdiff_t>(done + chunk), std::byte{0});
        lastError_ = "VHD block " + std::to_string(block) + " lies past the end of the file";
        ok = false;
      }
    }
    done += chunk;
  }
  return ok;
}

}  // namespace quarnel
