// The search for offsets along the sectors members share: from a member that opens with a
// table or a boot sector, each other member's offsets are reached along the shifts; members
// no shift reaches are placed together by XOR; parity decides among the sets they make.
#include "detect/shared_sectors.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "detect/offset_search.h"
#include "storage/xor_spans.h"

namespace quarnel::detect {
namespace {

// A shift counts once this many shared sectors show it.
constexpr int kFewestVotes = 4;
// Shifts kept per pair of members.
constexpr std::size_t kShiftsPerPair = 4;
// Offsets a member may take, reached along the shifts.
constexpr std::size_t kOffsetsPerMember = 6;
// Sets made of them at most, and of those, the ones parity is tried for.
constexpr std::size_t kMostSets = 4096;
constexpr std::size_t kSetsTried = 16;
// The quick parity test first samples this few windows: most sets fail at once.
constexpr int kQuickWindows = 8;

// How far the shared sectors agree with a set: the pairs whose shift they show, then by how
// many sectors.
std::pair<int, int> votesFor(const Shifts& shifts, const Offsets& set) {
  int pairs = 0, votes = 0;
  for (std::size_t i = 0; i < set.size(); ++i)
    for (std::size_t j = i + 1; j < set.size(); ++j)
      for (const Shift& t : shifts[i][j])
        if (t.by == set[j] - set[i]) {
          ++pairs;
          votes += t.votes;
        }
  return {pairs, votes};
}

// The offsets each member may have, reached from member a at its anchor along the shifts,
// through other members where needed.
std::vector<Offsets> reachFrom(const Shifts& shifts, std::size_t a, std::int64_t anchor) {
  const std::size_t count = shifts.size();
  std::vector<Offsets> may(count);
  may[a] = {anchor};
  for (std::size_t round = 0; round < count; ++round)
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t j = 0; j < count; ++j) {
        if (j == a || j == i) continue;
        for (std::size_t x = 0; x < may[i].size(); ++x)
          for (const Shift& t : shifts[i][j]) {
            const std::int64_t o = may[i][x] + t.by;
            if (o >= 0 && may[j].size() < kOffsetsPerMember && std::find(may[j].begin(), may[j].end(), o) == may[j].end())
              may[j].push_back(o);
          }
      }
  return may;
}

// Members the shared sectors do not reach (a sparse disk has few rows with one data unit):
// where they hang together, their XOR equals that of the members reached, row by row, and
// places them as one. False where they cannot be placed.
bool placeByXor(const std::vector<CachedMember*>& all, const Shifts& shifts, std::vector<Offsets>& may, JobControl& job) {
  const std::size_t count = all.size();
  std::vector<std::size_t> reached, rest;
  for (std::size_t j = 0; j < count; ++j) (may[j].empty() ? rest : reached).push_back(j);
  if (rest.empty()) return true;
  std::vector<std::optional<std::int64_t>> rel(count);
  rel[rest.front()] = 0;
  for (bool grew = true; grew;) {
    grew = false;
    for (const std::size_t i : rest)
      for (const std::size_t j : rest)
        if (rel[i] && !rel[j] && !shifts[i][j].empty()) {
          rel[j] = *rel[i] + shifts[i][j].front().by;
          grew = true;
        }
  }
  if (std::any_of(rest.begin(), rest.end(), [&](std::size_t j) { return !rel[j]; })) return false;
  std::vector<CachedMember*> knownMembers, restMembers;
  Offsets knownAt, restAt;
  for (const std::size_t j : reached) {
    knownMembers.push_back(all[j]);
    knownAt.push_back(may[j].front());
  }
  for (const std::size_t j : rest) {
    restMembers.push_back(all[j]);
    restAt.push_back(*rel[j]);
  }
  const auto held = xorSectorsHeldOnce(knownMembers, knownAt, job);
  const auto other = xorSectorsHeldOnce(restMembers, restAt, job);
  std::map<std::int64_t, int> votes;
  for (const auto& [h, k] : held) {
    auto it = other.find(h);
    if (it != other.end()) ++votes[it->second - k];
  }
  const auto best = std::max_element(votes.begin(), votes.end(),
                                     [](const auto& x, const auto& y) { return x.second < y.second; });
  // One sector held once by both is already telling; parity checks the set after.
  if (best == votes.end()) return false;
  for (const std::size_t j : rest)
    if (best->first + *rel[j] >= 0) may[j] = {best->first + *rel[j]};
  return true;
}

// Every set the offsets make, those most shared sectors agree with first.
OffsetSets setsByVotes(const Shifts& shifts, const std::vector<Offsets>& may) {
  const std::size_t count = may.size();
  std::vector<std::pair<std::pair<int, int>, Offsets>> sets;
  std::vector<std::size_t> pick(count, 0);
  for (bool more = true; more && sets.size() < kMostSets;) {
    Offsets set(count);
    for (std::size_t i = 0; i < count; ++i) set[i] = may[i][pick[i]];
    sets.emplace_back(votesFor(shifts, set), std::move(set));
    more = false;
    for (std::size_t i = 0; i < count && !more; ++i) {
      if (++pick[i] < may[i].size()) more = true;
      else pick[i] = 0;
    }
  }
  std::stable_sort(sets.begin(), sets.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  OffsetSets out;
  for (auto& s : sets) out.push_back(std::move(s.second));
  return out;
}

}  // namespace

std::unordered_map<std::uint64_t, std::int64_t> xorSectorsHeldOnce(const std::vector<CachedMember*>& members,
                                                                   const Offsets& offsets, JobControl& job) {
  std::unordered_map<std::uint64_t, std::int64_t> at;
  std::unordered_map<std::uint64_t, int> seen;
  // Read in runs past the cache, as it reads 32 MiB of each.
  std::vector<std::byte> run(static_cast<std::size_t>(kRunSectors) * kSectorBytes), x(run.size());
  for (std::int64_t first = 0; first < kSharedSpan && !job.shouldStop(); first += kRunSectors) {
    std::fill(x.begin(), x.end(), std::byte{0});
    for (std::size_t m = 0; m < members.size(); ++m) {
      members[m]->readUncached(offsets[m] + first, run);
      xorInto(x, run);
    }
    for (std::int64_t k = 0; k < kRunSectors; ++k) {
      const std::byte* p = x.data() + static_cast<std::size_t>(k) * kSectorBytes;
      if (isZero(p)) continue;
      const std::uint64_t h = sectorHash(p);
      if (++seen[h] == 1) at[h] = first + k;
    }
  }
  std::erase_if(at, [&](const auto& e) { return seen[e.first] != 1; });  // repeated patterns say nothing
  return at;
}

Shifts copyShifts(const std::vector<CachedMember*>& members, JobControl& job) {
  const std::size_t n = members.size();
  // Per member: the sectors whose content it holds once, by hash.
  std::vector<std::unordered_map<std::uint64_t, std::int64_t>> once(n);
  for (std::size_t m = 0; m < n; ++m) once[m] = xorSectorsHeldOnce({members[m]}, {0}, job);
  Shifts shifts(n, std::vector<std::vector<Shift>>(n));
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b) {
      std::unordered_map<std::int64_t, int> votes;
      for (const auto& [h, k] : once[a]) {
        auto it = once[b].find(h);
        if (it != once[b].end()) ++votes[it->second - k];
      }
      std::vector<Shift> seen;
      for (const auto& [by, v] : votes)
        if (v >= kFewestVotes) seen.push_back({by, v});
      std::sort(seen.begin(), seen.end(), [](const Shift& x, const Shift& y) {
        return x.votes != y.votes ? x.votes > y.votes : x.by < y.by;
      });
      if (seen.size() > kShiftsPerPair) seen.resize(kShiftsPerPair);
      for (const Shift& t : seen) {
        shifts[a][b].push_back(t);
        shifts[b][a].push_back({-t.by, t.votes});
      }
    }
  return shifts;
}

// Relative to a member that opens with a table or a boot sector, the sectors members share
// give the sets to try parity with.
ParityFit parityBySharedSectors(const std::vector<CachedMember*>& all, const MemberStarts& starts, JobControl& job) {
  ParityFit fit;
  const Shifts shifts = copyShifts(all, job);
  for (std::size_t a = 0; a < all.size(); ++a) {
    if (starts.anchorAt[a] < 0) continue;
    std::vector<Offsets> may = reachFrom(shifts, a, starts.anchorAt[a]);
    if (!placeByXor(all, shifts, may, job)) continue;
    if (std::any_of(may.begin(), may.end(), [](const auto& m) { return m.empty(); })) continue;
    const OffsetSets sets = setsByVotes(shifts, may);
    for (std::size_t k = 0; k < sets.size() && k < kSetsTried; ++k) {
      const Offsets& set = sets[k];
      if (std::find(fit.offsets.begin(), fit.offsets.end(), set) != fit.offsets.end()) break;
      std::int64_t rows = 0;
      if (parityShare(all, set, rows, kQuickWindows) < kParityHolds && rows >= kFewestParityRows) continue;
      const double share = parityShare(all, set, rows);
      if (!parityHolds(share, rows)) continue;
      fit.add(set, share);
      break;
    }
  }
  return fit;
}

}  // namespace quarnel::detect
