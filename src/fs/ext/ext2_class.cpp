#include "fs/ext/ext2_class.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "fs/ext/ext_content.h"
#include "fs/ext/ext_directory.h"
#include "fs/record_volume.h"

namespace quarnel {
namespace {

constexpr std::uint64_t kFirstSuperblock = 1024;
constexpr std::uint64_t kSearchStep = 512;
constexpr std::uint64_t kSearchChunk = 1 << 20;
constexpr std::uint64_t kTableChunk = 4 << 20;
constexpr std::uint64_t kInodeWindow = 64 << 10;
constexpr std::uint32_t kRootInode = 2;
constexpr std::size_t kInlineParentWord = 4;
constexpr std::size_t kBlockAreaStart = 40;  // where an inode's block map begins

// The format's two %lld filled in; a status per inode makes snprintf show in a listing's time.
std::string printed(std::string_view format, long long a, long long b) {
  std::string out;
  out.reserve(format.size() + 24);
  const long long values[2] = {a, b};
  for (long long v : values) {
    const std::size_t at = format.find("%lld");
    if (at == std::string_view::npos) break;
    out.append(format.substr(0, at));
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr);
    format.remove_prefix(at + 4);
  }
  out.append(format);
  return out;
}

}  // namespace

class ext2Class::Reader : public ext::BlockReader {
 public:
  explicit Reader(ext2Class& p) : p_(p) {}
  bool readBlocks(std::uint64_t first, MutableByteSpan out) override {
    return p_.readVolume(first * p_.blockSize_, out);
  }

 private:
  ext2Class& p_;
};

ext2Class::ext2Class(readWriteInterface& disk, const VolumeRecord& record, Reporter& reporter)
    : volume_(volumeReaderFor(disk, record)), record_(record), reporter_(reporter) {}

bool ext2Class::takeStop() { return job_->shouldStop(); }

bool ext2Class::readVolume(std::uint64_t position, MutableByteSpan out) const {
  return volume_.read(position, out).complete();
}

bool ext2Class::attachSource() { return volume_.size() != 0; }

bool ext2Class::findSuperblock() {
  std::vector<std::byte> chunk(kSearchChunk + ext::kSuperblockSize);
  const std::uint64_t volumeBytes = volume_.size();
  for (std::uint64_t start = kFirstSuperblock; start + kSearchStep < volumeBytes; start += kSearchChunk) {
    if (takeStop()) break;
    readVolume(start, chunk);
    for (std::uint64_t at = 0; at < kSearchChunk && start + at + kSearchStep < volumeBytes; at += kSearchStep) {
      ext::Superblock sb = ext::Superblock::decode(ByteSpan(chunk).subspan(at, ext::kSuperblockSize));
      if (!sb.plausible() || !sb.belongsAt(start + at)) continue;
      sb_ = sb;
      sbPosition_ = start + at;
      blockSize_ = sb.blockSize();
      const std::string_view message = ext::versionMessage(sb.featureRoCompat);
      if (!message.empty()) reporter_.warning(WarningKind::Notice, message);
      return true;
    }
  }
  return false;
}

bool ext2Class::readGroupDescriptors() {
  if (blockSize_ == 0) return false;
  // Damaged counts are bounded by what the volume can hold.
  const std::uint64_t volumeBytes = volume_.size();
  const std::uint64_t volumeBlocks = volumeBytes / blockSize_;
  groupCount_ = std::min(sb_.groupCount(), volumeBlocks / sb_.blocksPerGroup + 1);
  const std::uint64_t position = (sbPosition_ / blockSize_ + 1) * blockSize_;
  const std::uint64_t length = groupCount_ * sb_.descriptorSize();
  if (position >= volumeBytes || length > volumeBytes - position) return false;
  descriptors_.assign(length, std::byte{0});
  return readVolume(position, descriptors_);
}

bool ext2Class::collectInodes() {
  const std::uint64_t inodeSize = sb_.inodeSize;
  std::uint64_t cap = std::min<std::uint64_t>(sb_.inodeCount, groupCount_ * sb_.inodesPerGroup);
  cap = std::min<std::uint64_t>(cap, volume_.size() / inodeSize);  // each inode takes its slot on disk
  slotCount_ = 0;
  slots_.clear();
  folders_.clear();
  used_.reset(cap);
  reporter_.progressRange(0, static_cast<std::int64_t>(groupCount_));
  const bool is64 = (sb_.featureIncompat & ext::kIncompat64Bit) != 0;
  const std::uint64_t volumeBlocks = volume_.size() / blockSize_;
  std::vector<std::byte> table;
  for (std::uint64_t g = 0; g < groupCount_ && slotCount_ < cap; ++g) {
    if (takeStop()) break;
    reporter_.status(printed("parsing group %lld  of %lld ", static_cast<long long>(g + 1),
                             static_cast<long long>(groupCount_)));
    reporter_.progressPosition(static_cast<std::int64_t>(g + 1));
    const std::uint64_t tableBlock = ext::inodeTableBlock(descriptors_, g * sb_.descriptorSize(), is64);
    const std::uint64_t perGroup = std::min<std::uint64_t>(sb_.inodesPerGroup, cap - slotCount_);
    const std::uint64_t perChunk = std::max<std::uint64_t>(1, kTableChunk / inodeSize);
    // An unreadable table still counts its slots, so later ones keep inode number - 1.
    const bool reachable = tableBlock > 0 && tableBlock < volumeBlocks;
    for (std::uint64_t first = 0; reachable && first < perGroup; first += perChunk) {
      const std::uint64_t count = std::min(perChunk, perGroup - first);
      table.assign(count * inodeSize, std::byte{0});
      readVolume(tableBlock * blockSize_ + first * inodeSize, table);
      for (std::uint64_t i = 0; i < count; ++i) {
        const ByteSpan slot = ByteSpan(table).subspan(i * inodeSize, inodeSize);
        if (std::all_of(slot.begin(), slot.end(), [](std::byte x) { return x == std::byte{0}; })) continue;
        const std::uint64_t index = slotCount_ + first + i;
        used_.take(index);
        const ext::InodeBrief b = ext::InodeBrief::decode(slot);
        slots_.push_back({b.size, b.accessed, b.changed, b.modified, b.mode});
        if ((b.mode & ext::kModeTypeMask) == ext::kModeDirectory && le32(slot, kBlockAreaStart) != 0)
          folders_.push_back({static_cast<std::uint32_t>(index), ext::Inode::decode(slot)});
      }
    }
    slotCount_ += perGroup;
  }
  used_.seal();
  slots_.shrink_to_fit();
  return slotCount_ != 0;
}

void ext2Class::addName(std::vector<Naming>& to, std::uint32_t inode, std::uint8_t fileType,
                        const std::string& name, ExtKey parent) {
  to.push_back({inode, fileType, static_cast<std::uint32_t>(name.size()), names_.size(), parent});
  names_ += name;
}

void ext2Class::walkDirectory(const Folder& dir, bool live, bool& firstEntry) {
  const std::uint32_t self = dir.index + 1;
  const ExtKey current = self == kRootInode ? kExtRootKey : dir.index;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(slotCount_, UINT32_MAX));
  ext::DirBlockOptions options{sb_.fileTypeInEntries(), n, true};

  auto take = [&](const std::vector<ext::DirEntry>& entries) {
    for (const ext::DirEntry& e : entries) {
      if (e.inode == 0 || e.inode > n) continue;
      if (e.name == "." || e.name == "..") {
        // The root's own record is named "." under ROOT, as the tree shows it.
        if (firstEntry && live && self == kRootInode && e.name == ".")
          addName(liveNames_, e.inode, e.fileType, e.name, current);
        firstEntry = false;
        continue;
      }
      firstEntry = false;
      addName(live && !e.deleted ? liveNames_ : deletedNames_, e.inode, e.fileType, e.name, current);
    }
  };
  if (dir.inode.hasInlineData()) {
    // The parent's number, then entries over the rest of the block area and the attribute.
    take(ext::parseDirectoryBlock(ByteSpan(dir.inode.blockArea).subspan(kInlineParentWord), options));
    take(ext::parseDirectoryBlock(dir.inode.inlineTail, options));
    return;
  }
  const ext::BlockMap map = blockList(dir.inode, dir.inode.size);
  std::vector<std::byte> buf;
  bool firstBlock = true;
  Reader reader(*this);
  for (const ext::BlockRun& run : map.runs) {
    if (run.zeroed) continue;
    const std::uint64_t perChunk = std::max<std::uint64_t>(1, kSearchChunk / blockSize_);
    for (std::uint64_t done = 0; done < run.count; done += perChunk) {
      const std::uint64_t blocks = std::min(perChunk, run.count - done);
      buf.assign(blocks * blockSize_, std::byte{0});
      const bool read = reader.readBlocks(run.physical + done, buf);
      for (std::uint64_t b = 0; b < blocks; ++b) {
        ByteSpan block = ByteSpan(buf).subspan(b * blockSize_, blockSize_);
        const bool leading = firstBlock && run.logical == 0 && done + b == 0;
        firstBlock = false;
        if (!read && std::all_of(block.begin(), block.end(), [](std::byte x) { return x == std::byte{0}; }))
          continue;
        // A deleted folder's blocks may since belong to another: its first one must still
        // name it as ".".
        if (!live && leading) {
          auto head = ext::parseDirectoryBlock(block, {options.fileType, n, false});
          if (head.empty() || head.front().name != "." || head.front().inode != self) return;
        }
        // Behind ".." of a hash-tree root lies the index, not old names.
        options.slack = !(leading && (dir.inode.flags & ext::kFlagIndexedDirectory));
        take(ext::parseDirectoryBlock(block, options));
      }
    }
  }
}

bool ext2Class::walkDirectories() {
  const std::size_t n = slotCount_;
  reporter_.progressRange(0, static_cast<std::int64_t>(n));
  bool firstEntry = true;
  const std::size_t step = std::max<std::size_t>(1, sb_.inodesPerGroup);
  bool stopped = false;
  // Live folders first, so that leftovers in deleted ones never rename a live entry.
  for (int pass = 0; pass < 2 && !stopped; ++pass) {
    std::size_t checked = 0;  // the next group start to stop and report at
    // Stops and reports at every group start up to slot a, as a walk over every slot would.
    auto reachSlot = [&](std::size_t a) {
      for (; checked <= a && checked < n; checked += step) {
        if (takeStop()) return false;
        if (pass == 0) {
          reporter_.status(printed("parsing inode entry %lld  of %lld ", static_cast<long long>(checked + 1),
                                   static_cast<long long>(n)));
          reporter_.progressPosition(static_cast<std::int64_t>(checked + 1));
        }
      }
      return true;
    };
    for (const Folder& f : folders_) {
      if (!reachSlot(f.index)) {
        stopped = true;
        break;
      }
      if (f.inode.live() != (pass == 0)) continue;
      // Each folder read is a check point too: one group may hold every folder.
      if (takeStop()) {
        stopped = true;
        break;
      }
      walkDirectory(f, pass == 0, firstEntry);
    }
    if (!stopped && !reachSlot(n)) stopped = true;
  }
  folders_ = std::vector<Folder>();
  reporter_.status(printed("parsed inode entry %lld  of %lld ", static_cast<long long>(n),
                           static_cast<long long>(n)));
  reporter_.progressPosition(static_cast<std::int64_t>(n));
  return n != 0;
}

ExtEntryRecord ext2Class::entryFor(std::uint32_t index) const {
  ExtEntryRecord r;
  r.index = index;
  r.slotRead = used_.taken(index);
  if (r.slotRead) {
    const Slot& s = slots_[used_.place(index)];
    r.size = s.size;
    r.accessed = s.accessed;
    r.changed = s.changed;
    r.modified = s.modified;
    r.inodeMode = s.mode;
  }
  r.mode = r.inodeMode;
  return r;
}

bool ext2Class::buildEntryMap() {
  reporter_.status("clearing vector....");
  // An inode's names in walk order; each name's type makes it a folder or a file in turn.
  std::stable_sort(liveNames_.begin(), liveNames_.end(),
                   [](const Naming& a, const Naming& b) { return a.inode < b.inode; });
  auto liveMode = [&](std::size_t first, std::size_t end, std::uint16_t mode) {
    for (std::size_t i = first; i < end; ++i) {
      if (liveNames_[i].fileType == ext::kEntryTypeDirectory) mode = ext::kModeDirectory;
      else if (liveNames_[i].fileType == ext::kEntryTypeRegular) mode = ext::kModeRegular;
    }
    return mode;
  };
  auto named = [&](ExtEntryRecord r, const Naming& n) {
    r.nameOffset = n.nameOffset;
    r.nameLength = n.nameLength;
    r.parent = n.parent;
    return r;
  };
  entries_.clear();
  entries_.reserve(liveNames_.size() + 1 + deletedNames_.size());
  // A hard-linked file is listed under every name: the first takes the inode's key, the
  // others keys past every inode. A folder has one name (a second one is damage: its
  // children hang under one key only), and there the last holds.
  std::vector<ExtEntryRecord> moreNames;
  for (std::size_t i = 0; i < liveNames_.size();) {
    std::size_t end = i;
    while (end < liveNames_.size() && liveNames_[end].inode == liveNames_[i].inode) ++end;
    ExtEntryRecord r = entryFor(liveNames_[i].inode - 1);
    r.key = r.index;
    r.mode = liveMode(i, end, r.mode);
    const bool folder = (r.mode & ext::kModeTypeMask) == ext::kModeDirectory;
    if (r.key != kExtRootKey) {
      entries_.push_back(named(r, liveNames_[folder ? end - 1 : i]));
      if (!folder)
        for (std::size_t k = i + 1; k < end; ++k) moreNames.push_back(named(r, liveNames_[k]));
    }
    i = end;
  }
  ExtEntryRecord root = entryFor(kRootInode - 1);
  root.key = root.index = kExtRootKey;
  root.mode = ext::kModeDirectory;
  root.nameOffset = names_.size();
  root.nameLength = 4;
  names_ += "ROOT";
  entries_.insert(std::lower_bound(entries_.begin(), entries_.end(), root,
                                   [](const ExtEntryRecord& a, const ExtEntryRecord& b) { return a.key < b.key; }),
                  root);

  // Deleted names take their inode's own key when no live name holds it, so the entries
  // of a deleted folder still find it; otherwise a key past every inode.
  const ExtKey slots = static_cast<ExtKey>(slotCount_);
  ExtKey nextKey = slots + 1;
  keys_.reset(static_cast<std::uint64_t>(nextKey) + moreNames.size() + deletedNames_.size());
  for (const ExtEntryRecord& r : entries_) keys_.take(static_cast<std::uint64_t>(r.key));
  for (ExtEntryRecord& r : moreNames) {
    r.key = nextKey++;
    keys_.take(static_cast<std::uint64_t>(r.key));
    entries_.push_back(r);
  }
  const std::size_t liveCount = entries_.size();
  for (const Naming& d : deletedNames_) {
    const ExtKey index = static_cast<ExtKey>(d.inode) - 1;
    ExtEntryRecord r = entryFor(d.inode - 1);
    auto named = std::lower_bound(liveNames_.begin(), liveNames_.end(), d.inode,
                                  [](const Naming& a, std::uint32_t inode) { return a.inode < inode; });
    std::size_t end = static_cast<std::size_t>(named - liveNames_.begin());
    while (end < liveNames_.size() && liveNames_[end].inode == d.inode) ++end;
    r.mode = liveMode(static_cast<std::size_t>(named - liveNames_.begin()), end, r.mode);
    r.deleted = true;
    r.nameOffset = d.nameOffset;
    r.nameLength = d.nameLength;
    r.parent = d.parent;
    if (d.fileType == ext::kEntryTypeDirectory) r.mode = ext::kModeDirectory;
    else if (d.fileType == ext::kEntryTypeRegular) r.mode = ext::kModeRegular;
    else if (d.fileType == 0) r.mode = r.inodeMode;
    const bool ownKey = index != kExtRootKey && index != kRootInode - 1 && !keys_.taken(static_cast<std::uint64_t>(index));
    r.key = ownKey ? index : nextKey++;
    if (keys_.taken(static_cast<std::uint64_t>(r.key))) continue;  // only where the volume has no inodes
    keys_.take(static_cast<std::uint64_t>(r.key));
    entries_.push_back(r);
  }
  // The deleted ones that took their own keys go among the live ones.
  std::stable_sort(entries_.begin() + static_cast<std::ptrdiff_t>(liveCount), entries_.end(),
                   [](const ExtEntryRecord& a, const ExtEntryRecord& b) { return a.key < b.key; });
  std::inplace_merge(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(liveCount), entries_.end(),
                     [](const ExtEntryRecord& a, const ExtEntryRecord& b) { return a.key < b.key; });
  keys_.seal();
  names_.shrink_to_fit();
  slots_ = std::vector<Slot>();
  used_ = ext::SlotIndex();
  liveNames_ = std::vector<Naming>();
  deletedNames_ = std::vector<Naming>();
  return true;
}

bool ext2Class::linkEntries() {
  reporter_.status("Maintaining Parent Child....");
  const auto total = static_cast<long long>(entries_.size());
  reporter_.progressRange(0, total);
  long long k = 0;
  // Each new child goes to the head of its parent's chain: children run from the highest
  // key down.
  // In memory and quick: it runs after a stop too, so what was found is linked.
  for (ExtEntryRecord& entry : entries_) {
    if (k % kStatusEvery == 0 || k + 1 == total) {
      reporter_.status(printed("Maintaining Parent Child for record %lld of %lld....", k + 1, total));
      reporter_.progressPosition(k + 2);
    }
    ++k;
    if (entry.parent <= 0) continue;
    const ExtEntryRecord* found = find(entry.parent);
    if (!found || found->index == entry.index) continue;
    ExtEntryRecord& parent = entries_[static_cast<std::size_t>(found - entries_.data())];
    entry.nextSibling = parent.firstChild;
    parent.firstChild = entry.key;
  }
  return true;
}

// The tree the window shows is built from the entry store over the view, so the parser
// only says the step.
void ext2Class::fillTreeRoots() { reporter_.status("filling root entries in  tree...."); }

bool ext2Class::parse(std::string& error) {
  if (!attachSource()) {
    error = "the volume has no size";
    return false;
  }
  if (!findSuperblock()) {
    error = "no ext superblock at sector " + std::to_string(record_.startSector);
    return false;
  }
  if (!readGroupDescriptors()) {
    error = "the block group descriptors cannot be read";
    return false;
  }
  collectInodes();
  if (!walkDirectories()) {
    error = "no inode could be read";
    return false;
  }
  buildEntryMap();
  linkEntries();
  fillTreeRoots();
  return true;
}

ext::BlockMap ext2Class::blockList(const ext::Inode& inode, std::uint64_t fileBytes) {
  ext::MapLimits limits;
  limits.blockSize = blockSize_;
  limits.fileSystemBlocks = sb_.blockCount;
  limits.fileBlocks = blockSize_ ? (fileBytes + blockSize_ - 1) / blockSize_ : 0;
  Reader reader(*this);
  return ext::mapBlocks(inode, limits, reader);
}

std::uint64_t ext2Class::slotPosition(std::uint64_t index) const {
  const std::uint64_t perGroup = std::max<std::uint32_t>(sb_.inodesPerGroup, 1);
  const bool is64 = (sb_.featureIncompat & ext::kIncompat64Bit) != 0;
  const std::uint64_t tableBlock =
      ext::inodeTableBlock(descriptors_, index / perGroup * sb_.descriptorSize(), is64);
  return tableBlock * blockSize_ + index % perGroup * sb_.inodeSize;
}

std::uint64_t ext2Class::inodePosition(const ExtEntryRecord& record) const { return slotPosition(record.index); }

ext::Inode ext2Class::readInode(const ExtEntryRecord& record) {
  const std::uint64_t size = sb_.inodeSize;
  // A slot that held only zeros when the tables were read, or lay out of reach, stays so.
  if (!record.slotRead) return ext::Inode::decode(std::vector<std::byte>(size, std::byte{0}));
  const std::uint64_t at = slotPosition(record.index);
  std::vector<std::byte> slot(size, std::byte{0});
  // A save takes a folder's files in turn, and their inodes mostly lie side by side.
  if (!readThroughWindow(volume_.bytes(), inodeWindow_, at, slot, kInodeWindow)) readVolume(at, slot);
  return ext::Inode::decode(slot);
}

bool ext2Class::saveFile(const ExtEntryRecord& record, ByteSink& out) {
  const ext::Inode inode = readInode(record);
  if (inode.hasInlineData() || inode.isFastSymlink()) return ext::writeInlineContent(inode, out);
  const ext::BlockMap map = blockList(inode, record.size);
  // A deleted inode whose map the driver emptied holds nothing to save.
  if (record.deleted && map.runs.empty()) return true;
  if (blockSize_ == 0) return false;
  ContentMap content;
  content.size = record.size;  // holes run to the end
  for (const ext::BlockRun& run : map.runs)
    content.add(run.logical * blockSize_, run.count * blockSize_, run.physical * blockSize_, run.zeroed);
  const ContentReport r = streamContent(volume_.bytes(&contentWindow_), content, out);
  return r.complete() && map.complete;
}

ExtTimes ext2Class::inodeTimes(const ExtEntryRecord& record) const {
  return {record.changed.instant(), record.accessed.instant(), record.modified.instant()};
}

std::vector<std::string> ext2Class::entryTimeTexts(const ExtEntryRecord& record) const {
  return {dateText(record.changed.instant()), dateText(record.accessed.instant()),
          dateText(record.modified.instant()), ext::permissionLetters(record.inodeMode)};
}

std::string ext2Class::sizeText(const ExtEntryRecord& record) const { return quarnel::sizeText(record.size); }

}  // namespace quarnel
