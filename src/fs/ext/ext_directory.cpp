/*
 * Splits a directory block into entries. parseDirectoryBlock follows the live chain from offset 0,
 * where each record's length leads to the next. When the options ask for it, scanSlack searches
 * the bytes a record reserves beyond its own name for older records whose headers still stand, and
 * plausibleDeleted decides which of them pass as entries.
 */
#include "fs/ext/ext_directory.h"

#include <algorithm>

namespace quarnel::ext {
namespace {

constexpr std::size_t kInode = 0;
constexpr std::size_t kRecordLength = 4;
constexpr std::size_t kNameLength = 6;
constexpr std::size_t kFileType = 7;
constexpr std::size_t kName = 8;
constexpr std::size_t kHeader = 8;
constexpr std::uint16_t kMaxName = 255;
constexpr std::uint8_t kMaxFileType = 7;

// This is the header plus the name, rounded up to four bytes: a 5-byte name takes 16.
std::size_t minimalLength(std::size_t nameLength) { return (kHeader + nameLength + 3) & ~std::size_t{3}; }

std::uint16_t nameLengthAt(ByteSpan b, std::size_t at, bool fileType) {
  // With the file-type feature the name length is one byte and the type fills the next byte;
  // without it the length is 16 bits.
  return fileType ? u8(b, at + kNameLength) : le16(b, at + kNameLength);
}

std::string nameAt(ByteSpan b, std::size_t at, std::size_t length) {
  std::string name(length, '\0');
  for (std::size_t i = 0; i < length; ++i) name[i] = static_cast<char>(b[at + kName + i]);
  return name;
}

// A deleted entry keeps its header and name; what the live chain no longer covers may
// also hold leftovers of hash-tree roots or old names cut short, which these tests reject.
bool plausibleDeleted(ByteSpan b, std::size_t at, std::size_t end, const DirBlockOptions& o,
                      DirEntry& out, std::size_t& length) {
  const std::uint32_t inode = le32(b, at + kInode);
  const std::uint16_t recLen = le16(b, at + kRecordLength);
  const std::uint16_t nameLen = nameLengthAt(b, at, o.fileType);
  const std::uint8_t type = o.fileType ? u8(b, at + kFileType) : 0;
  if (inode == 0 || inode > o.inodeCount || nameLen == 0 || nameLen > kMaxName) return false;
  if (o.fileType && (type == 0 || type > kMaxFileType)) return false;
  length = minimalLength(nameLen);
  if (recLen < length || recLen % 4 != 0 || at + recLen > end) return false;
  for (std::size_t i = 0; i < nameLen; ++i) {
    const auto c = static_cast<std::uint8_t>(b[at + kName + i]);
    if (c == 0 || c == '/') return false;
  }
  out.inode = inode;
  out.fileType = type;
  out.name = nameAt(b, at, nameLen);
  out.deleted = true;
  // The dot entries are turned down only after out is filled; the caller then moves on by four
  // bytes as for any miss.
  return out.name != "." && out.name != "..";
}

void scanSlack(ByteSpan b, std::size_t from, std::size_t end, const DirBlockOptions& o,
               std::vector<DirEntry>& out) {
  // Records start on four-byte boundaries, so the search does too.
  std::size_t at = (from + 3) & ~std::size_t{3};
  while (at + kHeader <= end) {
    DirEntry e;
    std::size_t length = 0;
    if (plausibleDeleted(b, at, end, o, e, length)) {
      out.push_back(std::move(e));
      // A hit moves on by its minimal length, not by its record length, so an older record left in
      // a deleted one's own slack is found as well.
      at += length;
    } else {
      at += 4;
    }
  }
}

}  // namespace

DirRecord DirRecord::decode(ByteSpan b, std::size_t at) {
  return {le32(b, at + kInode), le16(b, at + kRecordLength), u8(b, at + kNameLength), u8(b, at + kFileType)};
}

std::vector<DirEntry> parseDirectoryBlock(ByteSpan b, const DirBlockOptions& o) {
  std::vector<DirEntry> out;
  std::size_t at = 0;
  while (at + kHeader <= b.size()) {
    const std::uint32_t inode = le32(b, at + kInode);
    const std::uint16_t recLen = le16(b, at + kRecordLength);
    const std::uint16_t nameLen = nameLengthAt(b, at, o.fileType);
    // Each of these tests ends the chain for the rest of the block, since a bad record gives no
    // way to find the next one. An inode number of 0 is not filtered here; such an entry is
    // returned as stored.
    if (nameLen == 0 || recLen == 0 || !fits(b, at + kName, nameLen)) break;
    if (o.fileType && inode > o.inodeCount) break;
    if (!o.fileType && nameLen > 1024) break;
    DirEntry e;
    e.inode = inode;
    e.fileType = o.fileType ? u8(b, at + kFileType) : 0;
    e.name = nameAt(b, at, nameLen);
    out.push_back(std::move(e));
    const std::size_t used = minimalLength(nameLen);
    // Without the file-type feature the chain always follows the record length.
    const std::size_t step = o.fileType ? std::max<std::size_t>(recLen, used) : recLen;
    // The slack is clipped to the block's end, so a record length reaching past it is not
    // followed.
    if (o.slack && recLen > used) scanSlack(b, at + used, std::min(b.size(), at + recLen), o, out);
    at += step;
  }
  return out;
}

}  // namespace quarnel::ext
