// The offsets to try for each member, and the searches for the set of them at which RAID-5
// parity holds: among the plain sets, along the sectors members share, or by combinations of
// where their data begins.
#pragma once

#include <vector>

#include "detect/members.h"
#include "detect/parity.h"
#include "platform/job.h"

namespace quarnel::detect {

using OffsetSets = std::vector<Offsets>;

// None for all, a dynamic-disk private header's, and where a member's data visibly begins (a
// table or boot sector, or the end of a run of zeros in front); sorted, each once.
OffsetSets offsetSetsToTry(const Members& members, const MemberStarts& starts);

struct ParityFit {
  OffsetSets offsets;     // the sets parity holds for
  double bestShare = 0;   // the best share of rows it holds on

  bool healthy() const { return !offsets.empty(); }
  void add(const Offsets& set, double share);
};

// Parity across all present members of a RAID-5 with none missing: first among the sets to
// try, then by the shared sectors, then by combinations. Empty where it does not hold.
ParityFit fitParity(const Members& members, const MemberStarts& starts, const OffsetSets& sets, JobControl& job);

// The three searches, in the order fitParity tries them. Parity holds for any shift shared by
// all members, so every set it holds for is kept.
ParityFit parityAmong(const std::vector<CachedMember*>& all, const OffsetSets& sets);
ParityFit parityBySharedSectors(const std::vector<CachedMember*>& all, const MemberStarts& starts, JobControl& job);
ParityFit parityByCombinations(const std::vector<CachedMember*>& all, const MemberStarts& starts, JobControl& job);

}  // namespace quarnel::detect
