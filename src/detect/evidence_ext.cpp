// ext2/3/4: superblock backups naming their group, group descriptors in order, folders whose
// first block names their own inode, file ends, inode checksums and the resize inode.
#include <algorithm>
#include <array>
#include <set>

#include "detect/evidence.h"
#include "fs/ext/ext_block_map.h"
#include "fs/ext/ext_directory.h"
#include "fs/ext/ext_inode.h"
#include "fs/ext/ext_superblock.h"
#include "platform/crc32c.h"
#include "volumes/boot_sectors.h"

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
// Extents the inode itself holds.
constexpr std::size_t kInodeExtents = 4;
// An inode's bytes as far as its block area, and as far as the high half of its size.
constexpr std::size_t kInodeFields = 0x64;
constexpr std::size_t kInodeFieldsWithSize = 0x70;
// Direct block pointers in an inode.
constexpr std::int64_t kDirectBlocks = 12;
// The resize inode's number, and the slot of its doubly indirect block.
constexpr std::int64_t kResizeInode = 7;
constexpr std::size_t kDoublyIndirect = 13;
constexpr std::int64_t kRootInode = 2;

// Where an inode keeps its checksum's halves and what the sum covers besides its bytes.
constexpr std::size_t kGeneration = 0x64;
constexpr std::size_t kChecksumLo = 0x7C;
constexpr std::size_t kExtraSize = 0x80;
constexpr std::size_t kChecksumHi = 0x82;

// Whether an ext4 inode's checksum holds: CRC-32C from the volume's seed over its number, its
// generation and its bytes with the checksum's own fields as zeros.
bool inodeSumHolds(ByteSpan node, std::uint32_t seed, std::int64_t inode) {
  if (node.size() < 128 || isZero(node.data(), node.size())) return false;
  std::array<std::byte, 4> number;
  for (std::size_t i = 0; i < 4; ++i) number[i] = static_cast<std::byte>((static_cast<std::uint32_t>(inode) >> (8 * i)) & 0xFF);
  std::vector<std::byte> copy(node.begin(), node.end());
  // The high half is there where the inode's extra fields reach it.
  const bool wide = node.size() >= kChecksumHi + 2 && le16(node, kExtraSize) >= kChecksumHi + 2 - kExtraSize;
  copy[kChecksumLo] = copy[kChecksumLo + 1] = std::byte{0};
  if (wide) copy[kChecksumHi] = copy[kChecksumHi + 1] = std::byte{0};
  std::uint32_t crc = crc32cUpdate(seed, ByteSpan(number));
  crc = crc32cUpdate(crc, node.subspan(kGeneration, 4));
  crc = crc32cUpdate(crc, ByteSpan(copy));
  const std::uint32_t stored =
      le16(node, kChecksumLo) | (wide ? static_cast<std::uint32_t>(le16(node, kChecksumHi)) << 16 : 0);
  return (wide ? crc : crc & 0xFFFF) == stored;
}

class ExtVolume {
 public:
  ExtVolume(TrialDisk& d, std::int64_t v, ByteSpan super, Score& s)
      : d_(d), v_(v), sb_(ext::Superblock::decode(super)), s_(s) {}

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
  std::int64_t blockOf(const ext::Inode& node, std::int64_t l) const;

  TrialDisk& d_;
  std::int64_t v_;
  ext::Superblock sb_;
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
  blockBytes_ = sb_.blockSize();
  if (blockBytes_ == 0) return false;
  perGroup_ = sb_.blocksPerGroup;
  blocks_ = static_cast<std::int64_t>(sb_.blockCount);
  firstData_ = sb_.firstDataBlock;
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
    const auto names = [g](ByteSpan x) {
      const ExtSuperblock b = ExtSuperblock::decode(x);
      return b.magic == ext::kSuperblockMagic && b.groupNumber == g;
    };
    const bool ok = names(ByteSpan(b));
    if (!ok) s_.missed(at, Score::kExtBackup, static_cast<std::uint64_t>(g), names);
    found += ok;
    s_.check(ok, kStructureWeight);
  }
  const std::int64_t table = sectorOf(firstData_ + 1);
  const bool wide = (sb_.featureIncompat & ext::kIncompat64Bit) != 0;
  descSize_ = wide && sb_.descSize >= 64 ? sb_.descSize : 32;
  descCount_ = std::min(groups_, kMostDescriptors);
  const auto sectors = static_cast<std::size_t>((descCount_ * static_cast<std::int64_t>(descSize_) + 511) / 512);
  if (d_.read(table, sectors, desc_)) {
    std::uint64_t last = 0;
    int ordered = 0;
    for (std::int64_t g = 0; g < descCount_; ++g) {
      const std::uint64_t bitmap = ext::blockBitmapBlock(desc_, static_cast<std::size_t>(g) * descSize_, descSize_ >= 64);
      ordered += bitmap > last && bitmap < static_cast<std::uint64_t>(blocks_);
      last = bitmap;
    }
    s_.check(ordered == descCount_, kStructureWeight);
    s_.evidence.push_back("ext group descriptors " + std::to_string(ordered) + "/" + std::to_string(descCount_));
  }
  if (tried > 0) s_.evidence.push_back("ext backups " + std::to_string(found) + "/" + std::to_string(tried));
  return !desc_.empty();
}

bool ExtVolume::inodes() {
  perGroupInodes_ = sb_.inodesPerGroup;
  inodeSize_ = sb_.inodeSize;
  if (perGroupInodes_ <= 0 || inodeSize_ < 128 || inodeSize_ > 4096 || (inodeSize_ & (inodeSize_ - 1)) != 0)
    return false;
  // Where the volume keeps inode checksums, every inode read that is not empty is checked:
  // inodes are small, and a unit of another row lands in the table unseen by the rest.
  summed_ = (sb_.featureRoCompat & ext::kRoCompatMetadataChecksum) != 0;
  if (summed_)
    seed_ = (sb_.featureIncompat & ext::kIncompatChecksumSeed) != 0 ? sb_.checksumSeed : crc32cUpdate(~0u, ByteSpan(sb_.uuid));
  return true;
}

std::int64_t ExtVolume::inodeTable(std::int64_t g) const {
  if (g >= descCount_) return -1;
  return static_cast<std::int64_t>(ext::inodeTableBlock(desc_, static_cast<std::size_t>(g) * descSize_, descSize_ >= 64));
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
      (!isZero(node.data(), node.size()) || inode == kRootInode)) {
    const bool ok = inodeSumHolds(node, seed_, inode);
    sumsHeld_ += ok;
    s_.check(ok, kItemWeight);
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
// level) or its direct blocks; -1 when that takes more reading, or for an extent not written
// yet (it reads as zeros).
std::int64_t ExtVolume::blockOf(const ext::Inode& node, std::int64_t l) const {
  const ByteSpan area(node.blockArea);
  const ext::ExtentHeader h = ext::ExtentHeader::decode(area);
  if (h.valid()) {
    if (h.depth != 0) return -1;
    for (std::size_t i = 0; i < std::min<std::size_t>(h.entries, kInodeExtents); ++i) {
      const ext::Extent e = ext::Extent::decode(area, i);
      if (!e.initialized()) return -1;
      if (l >= e.logical && l < std::int64_t{e.logical} + e.length) return static_cast<std::int64_t>(e.start) + (l - e.logical);
    }
    return -1;
  }
  return l < kDirectBlocks ? le32(area, 4 * static_cast<std::size_t>(l)) : -1;
}

// Each folder's first block opens with "." naming its own inode.
void ExtVolume::scoreFolders() {
  std::vector<std::int64_t> folders{kRootInode};
  int dirs = 0, dotted = 0;
  std::vector<std::byte> block;
  for (std::size_t f = 0; f < folders.size() && dirs < kMostFolders; ++f) {
    std::vector<std::byte> in;
    const ByteSpan slot = readInode(folders[f], in);
    if (slot.size() < kInodeFields) continue;
    const ext::Inode node = ext::Inode::decode(slot);
    if (!node.isDirectory()) continue;
    const std::int64_t span = std::clamp<std::int64_t>(static_cast<std::int64_t>(node.size) / blockBytes_, 1, kFolderBlocks);
    for (std::int64_t l = 0; l < span; ++l) {
      const std::int64_t b = blockOf(node, l);
      if (b <= 0 || b >= blocks_) break;
      if (!d_.read(sectorOf(b), blockSectorsRead(), block)) break;
      const ByteSpan e(block);
      if (l == 0) {
        const auto names = [inode = static_cast<std::uint32_t>(folders[f])](ByteSpan x) {
          const ext::DirRecord r = ext::DirRecord::decode(x, 0);
          return r.inode == inode && r.nameLength == 1 && hasText(x, ext::DirRecord::kHeaderSize, ".");
        };
        const bool ok = names(e);
        if (!ok) s_.missed(sectorOf(b), Score::kExtFolder, static_cast<std::uint64_t>(folders[f]), names);
        ++dirs;
        dotted += ok;
        s_.check(ok, kItemWeight);
        if (!ok) break;
      }
      for (std::size_t at = 0; at + ext::DirRecord::kHeaderSize <= e.size();) {
        const ext::DirRecord r = ext::DirRecord::decode(e, at);
        if (r.recordLength < ext::DirRecord::kHeaderSize || at + r.recordLength > e.size()) break;
        const std::size_t name = at + ext::DirRecord::kHeaderSize;
        const bool dots = (r.nameLength == 1 && hasText(e, name, ".")) || (r.nameLength == 2 && hasText(e, name, ".."));
        if (r.inode != 0 && r.fileType == ext::kEntryTypeDirectory && !dots) folders.push_back(r.inode);
        if (r.inode != 0 && r.fileType == ext::kEntryTypeRegular && files_.size() < kMostFiles) files_.push_back(r.inode);
        at += r.recordLength;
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
    const ByteSpan slot = readInode(inode, in);
    if (slot.size() < kInodeFieldsWithSize) continue;
    const ext::Inode node = ext::Inode::decode(slot);
    if ((node.mode & ext::kModeTypeMask) != ext::kModeRegular || node.hasInlineData()) continue;
    const auto size = static_cast<std::int64_t>(node.size);
    if (size <= 0 || size % 512 == 0) continue;
    const std::int64_t b = blockOf(node, (size - 1) / blockBytes_);
    if (b <= 0 || b >= blocks_ || !d_.read(v_ + (b * blockBytes_ + (size - 1) % blockBytes_) / 512, 1, last)) continue;
    const auto used = static_cast<std::size_t>((size - 1) % 512 + 1);
    // Empty space read in its place passes for a tail too: the file's own bytes must be there.
    const bool ok = !isZero(last.data(), used) && isZero(last.data() + used, kSectorBytes - used);
    ++tails;
    ends += ok;
    s_.check(ok, kItemWeight);
  }
  if (tails > 0) s_.evidence.push_back("ext file ends " + std::to_string(ends) + "/" + std::to_string(tails));
}

void ExtVolume::sayChecksums() {
  if (!summedInodes_.empty())
    s_.evidence.push_back("ext inode checksums " + std::to_string(sumsHeld_) + "/" + std::to_string(summedInodes_.size()));
}

// The resize inode's doubly indirect block lists the reserved descriptor blocks.
void ExtVolume::scoreResizeInode() {
  if ((sb_.featureCompat & ext::kCompatResizeInode) == 0) return;
  std::vector<std::byte> in, list;
  const ByteSpan slot = readInode(kResizeInode, in);
  const std::int64_t dind = slot.size() >= kInodeFields ? le32(ext::Inode::decode(slot).blockArea, kDoublyIndirect * 4) : 0;
  if (dind <= 0 || dind >= blocks_ || !d_.read(sectorOf(dind), blockSectorsRead(), list)) return;
  bool any = false, inside = true;
  for (std::size_t at = 0; at + 4 <= list.size(); at += 4) {
    const std::uint32_t e = le32(ByteSpan(list), at);
    any = any || e != 0;
    inside = inside && e < static_cast<std::uint64_t>(blocks_);
  }
  s_.check(any && inside, kStructureWeight);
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
