// The sectors members share. In a RAID-5 a row with one data unit empty holds that unit's
// bytes twice: in the other data unit and in the parity unit, on two members and shifted by
// the difference of their offsets. The volumes' own copies (a second FAT, a mirror of the
// MFT) are shared too, shifted by whole rows more.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "detect/parity.h"
#include "platform/job.h"

namespace quarnel::detect {

// How far the members are read for shared sectors: 32 MiB.
inline constexpr std::int64_t kSharedSpan = 65536;

// The sectors the XOR of some members, each read at its own offset, holds once, by hash, with
// where they lie. A healthy RAID-5's members XOR to zero row by row, so the XOR of some of
// them equals the XOR of the rest; of one member alone, these are the sectors it holds once.
std::unordered_map<std::uint64_t, std::int64_t> xorSectorsHeldOnce(const std::vector<CachedMember*>& members,
                                                                   const Offsets& offsets, JobControl& job);

// A shift between the sectors of two members, and how many shared sectors show it.
struct Shift {
  std::int64_t by = 0;
  int votes = 0;
};
// [a][b]: the shifts from member a to member b seen often enough, most seen first.
using Shifts = std::vector<std::vector<std::vector<Shift>>>;
Shifts copyShifts(const std::vector<CachedMember*>& members, JobControl& job);

}  // namespace quarnel::detect
