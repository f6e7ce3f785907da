// What a member says of the array it belongs to, where the array's own metadata survives:
// Linux md superblocks (0.90, 1.0, 1.1, 1.2), an SNIA DDF anchor (hardware controllers and
// mdadm's DDF containers) and the dynamic-disk private header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/read_write_interface.h"

namespace quarnel::detect {

struct MemberMetadata {
  std::string kind;          // "md 1.2 superblock", "md 0.90 superblock", "DDF", "dynamic disk"; empty: none
  std::string arrayId;       // the array's identity (hex), to tell arrays apart
  int level = -1;            // 0, 1, 5, 6, 10 or kLevelLinear; -2 for a level this program does not read
  int rawLevel = -1;         // as the metadata writes it
  int layout = 0;            // our RAID-5/6 layout, RAID-10's layout word; 0 when none or unknown
  std::int64_t chunkSectors = 0;
  int raidDisks = 0;
  int role = -1;             // position in the array; -1 for a spare, a failed member or unknown
  std::int64_t dataOffset = 0;   // sectors before the array's data on this member
  std::int64_t dataSectors = 0;  // sectors of array data on this member
  std::int64_t usedSectors = 0;  // of those, what the array uses (md's used device size)
  std::int64_t arraySectors = 0; // the array's size
  std::uint64_t events = 0;      // update count: lower than the others' means stale
  bool faulty = false;           // the member itself is marked failed
  // A DDF container that gives this member no virtual disk: the array fields stay unset.
  // virtualDisks counts the container's configuration records, whichever disks they use.
  bool noVirtualDisk = false;
  int virtualDisks = 0;
  // Further arrays on the same member (the other virtual disks of a DDF container).
  std::vector<MemberMetadata> more;

  bool found() const { return !kind.empty(); }
};

// Reads the member's metadata; kind empty when it holds none.
MemberMetadata readMemberMetadata(readWriteInterface& member);

// "md 1.2 superblock, role 1 of 3, RAID-5 left-symmetric, chunk 128 sectors, data at 2048, array 12345 sectors"
std::string metadataText(const MemberMetadata& m);

}  // namespace quarnel::detect
