// ext2Class: one ext2, ext3 or ext4 volume read through the sector source. It finds the
// superblock, keeps a brief of every inode slot in use, names the inodes from the directory
// blocks (and from the deleted entries in their slack), keeps one compact record per name,
// links them under the synthetic folder "ROOT" and writes a file's content with its holes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/ext/ext_block_map.h"
#include "fs/ext/ext_inode.h"
#include "fs/ext/ext_slot_index.h"
#include "fs/ext/ext_superblock.h"
#include "platform/byte_sink.h"
#include "platform/job.h"
#include "platform/reporter.h"
#include "storage/extent_stream.h"
#include "storage/read_write_interface.h"
#include "storage/volume_reader.h"
#include "volumes/volume_record.h"

namespace quarnel {

using ExtKey = std::int64_t;
inline constexpr ExtKey kExtRootKey = 2;  // ROOT, under which the root folder's entries hang

// A named entry, kept compactly: its name lies in the parser's arena, and the inode is read
// again from its table when the content is wanted.
struct ExtEntryRecord {
  ExtKey key = -1;
  ExtKey parent = -1;
  ExtKey firstChild = -1;
  ExtKey nextSibling = -1;
  std::uint64_t size = 0;
  std::uint64_t nameOffset = 0;  // into the parser's name arena
  std::uint32_t nameLength = 0;
  std::uint32_t index = 0;       // inode number - 1 (2 for ROOT)
  ext::RawTime accessed, changed, modified;
  std::uint16_t mode = 0;        // replaced by 0x4000 or 0x8000 from a directory entry's type
  std::uint16_t inodeMode = 0;   // as the inode holds it, for the permission letters
  bool deleted = false;          // named by an entry found in a directory block's slack
  bool slotRead = false;         // its table slot held something (else it reads as zeros)
};

struct ExtTimes {
  Instant created, accessed, written;  // change, access and modification times
};

class ext2Class {
 public:
  // Reads the volume the record names, and nothing else of the disk.
  ext2Class(readWriteInterface& disk, const VolumeRecord& record, Reporter& reporter);

  // Whether the volume has any bytes to read.
  bool attachSource();
  bool findSuperblock();
  bool readGroupDescriptors();
  bool collectInodes();
  bool walkDirectories();
  bool buildEntryMap();
  bool linkEntries();
  void fillTreeRoots();
  // All of the above in the browse page's order; false when nothing could be listed.
  bool parse(std::string& error);

  ext::BlockMap blockList(const ext::Inode& inode, std::uint64_t fileBytes);
  // The record's inode, read again from its table slot.
  ext::Inode readInode(const ExtEntryRecord& record);
  // Where the record's inode lies in the volume, in bytes.
  std::uint64_t inodePosition(const ExtEntryRecord& record) const;
  std::string_view name(const ExtEntryRecord& record) const {
    return std::string_view(names_).substr(record.nameOffset, record.nameLength);
  }
  // Streams the record's content; false when some of it could not be read or written.
  bool saveFile(const ExtEntryRecord& record, ByteSink& out);
  ExtTimes inodeTimes(const ExtEntryRecord& record) const;
  // Change (shown as creation), access and modification texts, and the permission letters.
  std::vector<std::string> entryTimeTexts(const ExtEntryRecord& record) const;
  std::string sizeText(const ExtEntryRecord& record) const;

  // The job that drives the parse: its stop request ends the scans with what was found.
  void setJob(JobControl* job) { job_ = job ? job : &ownJob_; }
  void requestStop() { job_->requestStop(); }
  const ext::Superblock& superblock() const { return sb_; }
  std::uint64_t superblockPosition() const { return sbPosition_; }
  const ExtEntryRecord* find(ExtKey key) const {
    if (key < 0 || !keys_.taken(static_cast<std::uint64_t>(key))) return nullptr;
    return &entries_[keys_.place(static_cast<std::uint64_t>(key))];
  }
  std::size_t entryCount() const { return entries_.size(); }
  // The inode slots the tables hold, read or not.
  std::size_t recordCount() const { return slotCount_; }

 private:
  class Reader;
  // What is kept of every inode slot that is not all zeros, until the entries are built.
  struct Slot {
    std::uint64_t size;
    ext::RawTime accessed, changed, modified;
    std::uint16_t mode;
  };
  struct Folder {
    std::uint32_t index;  // inode number - 1
    ext::Inode inode;
  };
  // A name from a directory entry, in the arena.
  struct Naming {
    std::uint32_t inode;
    std::uint8_t fileType;
    std::uint32_t nameLength;
    std::uint64_t nameOffset;
    ExtKey parent;
  };

  bool takeStop();
  bool readVolume(std::uint64_t position, MutableByteSpan out) const;
  void walkDirectory(const Folder& dir, bool live, bool& firstEntry);
  void addName(std::vector<Naming>& to, std::uint32_t inode, std::uint8_t fileType, const std::string& name,
               ExtKey parent);
  ExtEntryRecord entryFor(std::uint32_t index) const;
  std::uint64_t slotPosition(std::uint64_t index) const;
  VolumeReader volume_;
  VolumeRecord record_;
  Reporter& reporter_;
  UnstoppableJob ownJob_;
  JobControl* job_ = &ownJob_;

  ext::Superblock sb_;
  std::uint64_t sbPosition_ = 0;
  std::uint32_t blockSize_ = 0;
  std::uint64_t groupCount_ = 0;
  std::vector<std::byte> descriptors_;
  std::size_t slotCount_ = 0;
  ext::SlotIndex used_;           // slots that are not all zeros
  std::vector<Slot> slots_;       // theirs, in slot order
  std::vector<Folder> folders_;   // directories with a block or inline data, in slot order
  std::vector<Naming> liveNames_, deletedNames_;
  std::string names_;             // the arena of every name found
  ext::SlotIndex keys_;           // the keys that hold an entry
  std::vector<ExtEntryRecord> entries_;  // in key order
  ReadWindow inodeWindow_;    // the inode table around the last inode read again
  ReadWindow contentWindow_;
};

}  // namespace quarnel
