/*
 * Records where each present member's data appears to begin. Members keeps cached readers and
 * their names in the same order. findStarts fills one entry per member: the first sector k where
 * sector k and sector k+2 form an anchor, and, when sector 0 is all zeros, the first non-zero
 * sector.
 */
#include "detect/members.h"

#include <algorithm>

#include "detect/anchors.h"
#include "storage/member_info.h"

namespace quarnel::detect {

std::vector<CachedMember*> Members::all() const {
  std::vector<CachedMember*> out;
  for (const auto& c : cached) out.push_back(c.get());
  return out;
}

CachedMember* Members::byName(const std::string& name) const {
  if (namesMissingMember(name)) return nullptr;
  // Searching from the back makes a duplicated name resolve to its last copy.
  for (std::size_t i = names.size(); i-- > 0;)
    if (names[i] == name) return cached[i].get();
  return nullptr;
}

std::size_t Members::indexOf(const std::string& name) const {
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

MemberStarts findStarts(Members& members) {
  const std::size_t count = members.count();
  MemberStarts s{std::vector<std::int64_t>(count, -1), std::vector<std::int64_t>(count, 0)};
  for (std::size_t i = 0; i < count; ++i) {
    CachedMember& m = *members.cached[i];
    // The bound keeps k+2 inside the member; a 10-sector member tests k from 0 to 7.
    for (std::int64_t k = 0; k <= std::min(kAnchorSearchSectors, m.sectors() - 3); ++k) {
      if (k % kRunSectors == kBlockSectors) m.prefetch(k, kRunSectors + 2);
      if (isAnchor(ByteSpan(m.sector(k), kSectorBytes), ByteSpan(m.sector(k + 2), kSectorBytes))) {
        s.anchorAt[i] = k;
        break;
      }
    }
    // firstData stays 0 when sector 0 holds data, and also when no data turns up within the search
    // span.
    if (isZero(m.sector(0)))
      for (std::int64_t k = 1; k < std::min(kFirstDataSearchSectors, m.sectors()); ++k) {
        if (k % kRunSectors == kBlockSectors) m.prefetch(k, kRunSectors);
        if (!isZero(m.sector(k))) {
          s.firstData[i] = k;
          break;
        }
      }
  }
  return s;
}

}  // namespace quarnel::detect
