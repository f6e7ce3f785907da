// ext2/3/4: superblock backups naming their group, group descriptors in order, folders whose
// first block names their own inode, file ends, inode checksums and the resize inode.
#include <algorithm>
#include <array>
#include <set>

#include "detect/evidence.h"
#include "platform/crc32c.h"

namespace quarnel::detect {
namespace {

// The groups that hold a superblock backup under sparse_super, as far as 27: a spread of them
// reaches stripe units far from the primary.
constexpr std::array<std::int64_t, 7> kBackupGroups = {1, 3, 5, 7, 9, 25, 27};
// Group descriptors checked: those of the first groups, in a few sectors.
constexpr std::int64_t kMostDescriptors = 64;
// The reserved inodes, up to lost+found: always written, where later slots may never be.
constexpr std::int64_t kReservedInodes = 11;
// Blocks of a hashed folder read for its files: its names lie in the blocks after its first.
constexpr std::int64_t kFolderBlocks = 4;
// Sectors read of a block: its first entries.
constexpr std::int64_t kBlockSectorsRead = 8;
// An extent longer than this is not written yet and reads as zeros.
constexpr std::int64_t kInitializedExtent = 32768;
// Extents the inode itself holds.
constexpr std::size_t kInodeExtents = 4;
// Direct block pointers in an inode.
constexpr std::int64_t kDirectBlocks = 12;
// The resize inode's number, and the slot of its doubly indirect block.
constexpr std::int64_t kResizeInode = 7;
constexpr std::size_t kDoublyIndirect = 13;

// Whether an ext4 inode's checksum holds: CRC-32C from the volume's seed over its number, its
// generation and its bytes with the checksum's own fields as zeros.
bool inodeSumHolds(ByteSpan node, std::uint32_t seed, std::int64_t inode) {
  if (node.size() < 128 || isZero(node.data(), node.size())) return false;
  std::array<std::byte, 4> number;
  for (std::size_t i = 0; i < 4; ++i) number[i] = static_cast<std::byte>((static_cast<std::uint32_t>(inode) >> (8 * i)) & 0xFF);
  std::vector<std::byte> copy(node.begin(), node.end());
  const bool wide = node.size() >= 0x84 && le16(node, 0x80) >= 4;
  copy[0x7C] = copy[0x7D] = std::byte{0};
  if (wide) copy[0x82] = copy[0x83] = std::byte{0};
  std::uint32_t crc = crc32cUpdate(seed, ByteSpan(number));
  crc = crc32cUpdate(crc, node.subspan(0x64, 4));
  crc = crc32cUpdate(crc, ByteSpan(copy));
  const std::uint32_t stored = le16(node, 0x7C) | (wide ? static_cast<std::uint32_t>(le16(node, 0x82)) << 16 : 0);
  return (wide ? crc : crc & 0xFFFF) == stored;
}

class ExtVolume {
 public:
  ExtVolume(TrialDisk& d, std::int64_t v, ByteSpan super, Score& s) : d_(d), v_(v), super_(super), s_(s) {}

  // False where the superblock's geometry makes no sense.
  bool geometry();
  // Backup superblocks name their group; the group descriptors place each group's block
  // bitmap inside the volume, in increasing order. False where the descriptors cannot be read.
  bool scoreBackupsAndDescriptors();
  // False where the inode geometry makes no sense.
  bool inodes();
  void readReservedInodes();
  void scoreFolders();
  void scoreFileEnds();
  void scoreResizeInode();
  // The line of the checksums checked along the way.
  void sayChecksums();

 private:
  std::int64_t sectorOf(std::int64_t block) const { return v_ + block * blockBytes_ / 512; }
  std::size_t blockSectorsRead() const { return static_cast<std::size_t>(std::min(blockBytes_ / 512, kBlockSectorsRead)); }
  std::int64_t inodeTable(std::int64_t g) const;
  ByteSpan readInode(std::int64_t inode, std::vector<std::byte>& in);
  std::int64_t blockOf(ByteSpan node, std::int64_t l) const;

  TrialDisk& d_;
  std::int64_t v_;
  ByteSpan super_;
  Score& s_;
  std::int64_t blockBytes_ = 0, perGroup_ = 0, blocks_ = 0, firstData_ = 0, groups_ = 0;
  std::size_t descSize_ = 32;
  std::int64_t descCount_ = 0;
  std::vector<std::byte> desc_;
  std::int64_t perGroupInodes_ = 0, inodeSize_ = 128;
  bool summed_ = false;
  std::uint32_t seed_ = 0;
  std::set<std::int64_t> summedInodes_;
  int sumsHeld_ = 0;
  std::vector<std::int64_t> files_;
};

bool ExtVolume::geometry() {
  const std::uint32_t logBlock = le32(super_, 0x18);
  if (logBlock > 6) return false;
  blockBytes_ = std::int64_t{1024} << logBlock;
  perGroup_ = le32(super_, 0x20);
  blocks_ = le32(super_, 0x04);
  firstData_ = le32(super_, 0x14);
  if (perGroup_ <= 0 || blocks_ <= 0) return false;
  groups_ = (blocks_ - firstData_ + perGroup_ - 1) / perGroup_;
  return groups_ > 0;
}

bool ExtVolume::scoreBackupsAndDescriptors() {
  int found = 0, tried = 0;
  std::vector<std::byte> b;
  for (const std::int64_t g : kBackupGroups) {
    if (g >= groups_) break;
    // A backup opens its block (only the first copy sits 1 KiB in, past the boot area).
    const std::int64_t at = sectorOf(g * perGroup_ + firstData_);
    if (!d_.read(at, 2, b)) break;
    ++tried;
    const auto names = [g](ByteSpan x) { return le16(x, 0x38) == 0xEF53 && le16(x, 0x5A) == g; };
    const bool ok = names(ByteSpan(b));
    if (!ok) s_.missed(at, Score::kExtBackup, static_cast<std::uint64_t>(g), names);
    found += ok;
    s_.check(ok, 2);
  }
  const std::int64_t table = sectorOf(firstData_ + 1);
  const bool wide = (le32(super_, 0x60) & 0x80) != 0;  // 64bit
  descSize_ = wide && le16(super_, 0xFE) >= 64 ? le16(super_, 0xFE) : 32;
  descCount_ = std::min(groups_, kMostDescriptors);
  const auto sectors = static_cast<std::size_t>((descCount_ * static_cast<std::int64_t>(descSize_) + 511) / 512);
  if (d_.read(table, sectors, desc_)) {
    std::uint64_t last = 0;
    int ordered = 0;
    for (std::int64_t g = 0; g < descCount_; ++g) {
      const std::uint64_t bitmap = le32(ByteSpan(desc_), static_cast<std::size_t>(g) * descSize_);
      ordered += bitmap > last && bitmap < static_cast<std::uint64_t>(blocks_);
      last = bitmap;
    }
    s_.check(ordered == descCount_, 2);
    s_.evidence.push_back("ext group descriptors " + std::to_string(ordered) + "/" + std::to_string(descCount_));
  }
  if (tried > 0) s_.evidence.push_back("ext backups " + std::to_string(found) + "/" + std::to_string(tried));
  return !desc_.empty();
}

bool ExtVolume::inodes() {
  perGroupInodes_ = le32(super_, 0x28);
  inodeSize_ = le32(super_, 0x4C) >= 1 ? le16(super_, 0x58) : 128;
  if (perGroupInodes_ <= 0 || inodeSize_ < 128 || inodeSize_ > 4096 || (inodeSize_ & (inodeSize_ - 1)) != 0)
    return false;
  // Where the volume keeps inode checksums, every inode read that is not empty is checked:
  // inodes are small, and a unit of another row lands in the table unseen by the rest.
  summed_ = (le32(super_, 0x64) & 0x400) != 0;
  if (summed_) seed_ = (le32(super_, 0x60) & 0x2000) != 0 ? le32(super_, 0x270) : crc32cUpdate(~0u, super_.subspan(0x68, 16));
  return true;
}

std::int64_t ExtVolume::inodeTable(std::int64_t g) const {
  if (g >= descCount_) return -1;
  std::uint64_t t = le32(ByteSpan(desc_), static_cast<std::size_t>(g) * descSize_ + 8);
  if (descSize_ >= 64) t |= static_cast<std::uint64_t>(le32(ByteSpan(desc_), static_cast<std::size_t>(g) * descSize_ + 0x28)) << 32;
  return static_cast<std::int64_t>(t);
}

// The inode's bytes as far as its sector holds them; empty when it cannot be read. Its
// checksum, where the volume keeps them, names the inode: missed, it is looked for elsewhere.
ByteSpan ExtVolume::readInode(std::int64_t inode, std::vector<std::byte>& in) {
  const std::int64_t g = (inode - 1) / perGroupInodes_, k = (inode - 1) % perGroupInodes_;
  const std::int64_t table = inodeTable(g);
  if (table <= 0 || table >= blocks_) return {};
  const std::int64_t byte = table * blockBytes_ + k * inodeSize_;
  if (!d_.read(v_ + byte / 512, 1, in)) return {};
  const auto within = static_cast<std::size_t>(byte % 512);
  const ByteSpan node(in.data() + within, static_cast<std::size_t>(std::min<std::int64_t>(inodeSize_, 512 - byte % 512)));
  if (summed_ && node.size() == static_cast<std::size_t>(inodeSize_) && summedInodes_.insert(inode).second &&
      (!isZero(node.data(), node.size()) || inode == 2)) {
    const bool ok = inodeSumHolds(node, seed_, inode);
    sumsHeld_ += ok;
    s_.check(ok, 1);
    if (!ok)
      s_.missed(v_ + byte / 512, Score::kExtInode, static_cast<std::uint64_t>(inode),
                [within, inode, seed = seed_, size = node.size()](ByteSpan x) { return inodeSumHolds(x.subspan(within, size), seed, inode); });
  }
  return node;
}

void ExtVolume::readReservedInodes() {
  for (std::int64_t inode = 1; inode <= std::min(perGroupInodes_, kReservedInodes); ++inode) {
    std::vector<std::byte> in;
    readInode(inode, in);
  }
}

// The block holding logical block l of an inode, from its extents (when the tree is one
// level) or its direct blocks; -1 when that takes more reading.
std::int64_t ExtVolume::blockOf(ByteSpan node, std::int64_t l) const {
  if (le16(node, 0x28) == 0xF30A) {
    if (le16(node, 0x28 + 6) != 0) return -1;
    for (std::size_t e = 0; e < std::min<std::size_t>(le16(node, 0x28 + 2), kInodeExtents); ++e) {
      const std::size_t at = 0x28 + 12 + 12 * e;
      const std::int64_t first = le32(node, at), length = le16(node, at + 4);
      if (length > kInitializedExtent) return -1;
      if (l >= first && l < first + length)
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(le16(node, at + 6)) << 32) | le32(node, at + 8)) + (l - first);
    }
    return -1;
  }
  return l < kDirectBlocks ? le32(node, 0x28 + 4 * static_cast<std::size_t>(l)) : -1;
}

// Each folder's first block opens with "." naming its own inode.
void ExtVolume::scoreFolders() {
  std::vector<std::int64_t> folders{2};
  int dirs = 0, dotted = 0;
  std::vector<std::byte> block;
  for (std::size_t f = 0; f < folders.size() && dirs < kMostFolders; ++f) {
    std::vector<std::byte> in;
    const ByteSpan node = readInode(folders[f], in);
    if (node.size() < 0x64 || (le16(node, 0) & 0xF000) != 0x4000) continue;
    const std::int64_t span = std::clamp<std::int64_t>(le32(node, 4) / blockBytes_, 1, kFolderBlocks);
    for (std::int64_t l = 0; l < span; ++l) {
      const std::int64_t b = blockOf(node, l);
      if (b <= 0 || b >= blocks_) break;
      if (!d_.read(sectorOf(b), blockSectorsRead(), block)) break;
      const ByteSpan e(block);
      if (l == 0) {
        const auto names = [inode = static_cast<std::uint32_t>(folders[f])](ByteSpan x) {
          return le32(x, 0) == inode && u8(x, 6) == 1 && hasText(x, 8, ".");
        };
        const bool ok = names(e);
        if (!ok) s_.missed(sectorOf(b), Score::kExtFolder, static_cast<std::uint64_t>(folders[f]), names);
        ++dirs;
        dotted += ok;
        s_.check(ok, 1);
        if (!ok) break;
      }
      for (std::size_t at = 0; at + 8 <= e.size();) {
        const std::uint32_t inode = le32(e, at);
        const std::uint16_t rec = le16(e, at + 4);
        const std::uint8_t nameLength = u8(e, at + 6), type = u8(e, at + 7);
        if (rec < 8 || at + rec > e.size()) break;
        const bool dots = (nameLength == 1 && hasText(e, at + 8, ".")) || (nameLength == 2 && hasText(e, at + 8, ".."));
        if (inode != 0 && type == 2 && !dots) folders.push_back(inode);
        if (inode != 0 && type == 1 && files_.size() < kMostFiles) files_.push_back(inode);
        at += rec;
      }
    }
  }
  if (dirs > 0) s_.evidence.push_back("ext folders " + std::to_string(dotted) + "/" + std::to_string(dirs));
}

// A file's last sector holds nothing past its end: data read from another place does.
void ExtVolume::scoreFileEnds() {
  int ends = 0, tails = 0;
  for (const std::int64_t inode : files_) {
    std::vector<std::byte> in, last;
    const ByteSpan node = readInode(inode, in);
    if (node.size() < 0x70 || (le16(node, 0) & 0xF000) != 0x8000 || (le32(node, 0x20) & 0x10000000) != 0) continue;
    const auto size = static_cast<std::int64_t>((static_cast<std::uint64_t>(le32(node, 0x6C)) << 32) | le32(node, 4));
    if (size <= 0 || size % 512 == 0) continue;
    const std::int64_t b = blockOf(node, (size - 1) / blockBytes_);
    if (b <= 0 || b >= blocks_ || !d_.read(v_ + (b * blockBytes_ + (size - 1) % blockBytes_) / 512, 1, last)) continue;
    const auto used = static_cast<std::size_t>((size - 1) % 512 + 1);
    // Empty space read in its place passes for a tail too: the file's own bytes must be there.
    const bool ok = !isZero(last.data(), used) && isZero(last.data() + used, kSectorBytes - used);
    ++tails;
    ends += ok;
    s_.check(ok, 1);
  }
  if (tails > 0) s_.evidence.push_back("ext file ends " + std::to_string(ends) + "/" + std::to_string(tails));
}

void ExtVolume::sayChecksums() {
  if (!summedInodes_.empty())
    s_.evidence.push_back("ext inode checksums " + std::to_string(sumsHeld_) + "/" + std::to_string(summedInodes_.size()));
}

// The resize inode's doubly indirect block lists the reserved descriptor blocks.
void ExtVolume::scoreResizeInode() {
  if ((le32(super_, 0x5C) & 0x10) == 0) return;
  std::vector<std::byte> in, list;
  const ByteSpan node = readInode(kResizeInode, in);
  const std::int64_t dind = node.size() >= 0x64 ? le32(node, 0x28 + kDoublyIndirect * 4) : 0;
  if (dind <= 0 || dind >= blocks_ || !d_.read(sectorOf(dind), blockSectorsRead(), list)) return;
  bool any = false, inside = true;
  for (std::size_t at = 0; at + 4 <= list.size(); at += 4) {
    const std::uint32_t e = le32(ByteSpan(list), at);
    any = any || e != 0;
    inside = inside && e < static_cast<std::uint64_t>(blocks_);
  }
  s_.check(any && inside, 2);
}

}  // namespace

void scoreExt(TrialDisk& d, std::int64_t v, ByteSpan super, Score& s) {
  ExtVolume e(d, v, super, s);
  if (!e.geometry() || !e.scoreBackupsAndDescriptors() || !e.inodes()) return;
  e.readReservedInodes();
  e.scoreFolders();
  e.scoreFileEnds();
  e.sayChecksums();
  e.scoreResizeInode();
}

}  // namespace quarnel::detect
