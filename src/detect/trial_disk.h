// One candidate's virtual disk over the cached members, read through the same address map
// as the real array (storage's mapSector); a lost member's sector is the XOR of its row.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/cached_member.h"
#include "storage/raid_geometry.h"

namespace quarnel::detect {

class TrialDisk {
 public:
  // slots in array order, null for the lost member; offsets per slot.
  TrialDisk(std::vector<CachedMember*> slots, RaidGeometry g, std::vector<std::int64_t> offsets);
  // Whole rows that every present member reaches, in sectors.
  std::int64_t size() const { return size_; }

  // Sector v into out (512 bytes); false past the end.
  bool read(std::int64_t v, std::byte* out);
  // count sectors from v on into out, resized to fit; false when any lies past the end.
  bool read(std::int64_t v, std::size_t count, std::vector<std::byte>& out);

 private:
  std::vector<CachedMember*> slots_;
  RaidGeometry g_;
  std::vector<std::int64_t> offsets_;
  std::int64_t size_ = 0;
  std::vector<const std::byte*> row_;  // the sectors a lost one is rebuilt from
};

}  // namespace quarnel::detect
