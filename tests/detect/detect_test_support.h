// What the detection tests share: members in memory (reads counted), a disk cut into RAID
// members through the storage geometry, and small disks whose sectors say where they belong.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detect/cached_member.h"
#include "storage/raid_geometry.h"
#include "support/test_support.h"

namespace quarnel::test {

using Bytes = std::vector<std::byte>;

// A member in memory; past its end it reads zeros. Reads are counted.
class MemoryMember : public readWriteInterface {
 public:
  explicit MemoryMember(Bytes bytes) : bytes_(std::move(bytes)) {}
  bool open(const std::string&) override { return true; }
  bool readAt(std::int64_t offset, MutableByteSpan out) override;
  std::int64_t sizeSectors() const override { return static_cast<std::int64_t>(bytes_.size() / 512); }
  int reads = 0;

 private:
  Bytes bytes_;
};

// The member read through detection's cache; reads, when given, counts the member's reads.
std::unique_ptr<detect::CachedMember> cachedMember(Bytes bytes, int** reads = nullptr);
std::vector<std::unique_ptr<detect::CachedMember>> cachedMembers(const std::vector<Bytes>& members);
std::vector<detect::CachedMember*> pointers(const std::vector<std::unique_ptr<detect::CachedMember>>& members);

// sectors sectors, each opening with its own number (8 bytes) and then bytes of its own.
Bytes stampedDisk(std::int64_t sectors, std::uint32_t seed = 1);
std::int64_t stampOf(const std::byte* sector);

// The disk cut into members as the array writes it (parity for RAID-5), each member with
// offsets[m] sectors of its own in front (filled with filler) and whole rows after.
std::vector<Bytes> splitDisk(const Bytes& disk, const RaidGeometry& g, const std::vector<std::int64_t>& offsets = {},
                             std::byte filler = std::byte{0});

// A small MBR disk with one FAT16 volume of nested folders and files of a few clusters each:
// what detection scores, in a few hundred KiB.
Bytes smallFatDisk();

// The members written as files m0.img, m1.img ... in dir; their paths in that order.
std::vector<std::string> writeMembers(const ScratchDir& dir, const std::vector<Bytes>& members);

}  // namespace quarnel::test
