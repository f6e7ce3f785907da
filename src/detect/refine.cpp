// Offsets that differ between members, found from the best candidates: a member whose data
// opens with empty units shows only where its first data lies, and its offset may be that
// less some whole units; sectors a candidate looked for in vain, found elsewhere on their
// member, show its offset also where its first data lies inside a unit.
#include <algorithm>
#include <map>
#include <tuple>

#include "detect/candidates.h"
#include "storage/member_info.h"

namespace quarnel::detect {
namespace {

// Candidates refined per shape (level and member count).
constexpr int kRefinedPerShape = 48;
// Whole units before a member's first data tried as its offset.
constexpr std::int64_t kUnitsBeforeData = 64;
// The best candidates whose lost sectors are searched for, and at most with the tied ones.
constexpr std::size_t kSeekers = 48;
constexpr std::size_t kMostSeekers = 96;
// Rounds of placing: each member placed may let the checks reach the next.
constexpr int kPlacingRounds = 4;
// Lost sectors searched for per member and round, and offsets tried of those found.
constexpr std::size_t kSoughtPerMember = 4;
constexpr std::size_t kOffsetsTried = 4;

// A member that opens with a table or a boot sector where its offset says is aligned.
bool anchoredThere(const Members& members, const MemberStarts& starts, const std::string& name, std::int64_t offset) {
  const std::size_t m = members.indexOf(name);
  return m < members.count() && starts.anchorAt[m] >= 0 && starts.anchorAt[m] == offset;
}

// The best few, and of those tied with the best, those that missed most: a candidate that
// reaches further into the volume misses more where an offset is wrong, and its share of
// checks passed is lower for it.
std::vector<std::size_t> seekersOf(const std::vector<Trial>& trials) {
  std::vector<std::size_t> seekers;
  for (std::size_t i = 0; i < trials.size(); ++i)
    if (i < kSeekers || (trials[i].points == trials.front().points && trials[i].lost > 0)) seekers.push_back(i);
  std::stable_sort(seekers.begin() + static_cast<std::ptrdiff_t>(std::min(seekers.size(), kSeekers)), seekers.end(),
                   [&](std::size_t a, std::size_t b) { return trials[a].lost > trials[b].lost; });
  if (seekers.size() > kMostSeekers) seekers.resize(kMostSeekers);
  return seekers;
}

// A lost sector on its member: what is looked for, and where on the member the candidate looked.
using Wanted = std::vector<std::pair<const Score::Lost*, std::int64_t>>;

struct LostSearch {
  const Members& members;
  const MemberStarts& starts;
  const TrialScorer& scorer;
  // Per member, thing looked for, where on the disk and where on the member the candidate
  // looked: the offsets it was found at. Candidates that share a member share its searches.
  std::map<std::tuple<std::string, std::uint64_t, std::int64_t, std::int64_t>, std::vector<std::int64_t>> found;

  // The lost sectors of the candidate per slot, on members that are not anchored where
  // their offsets say.
  std::map<std::size_t, Wanted> bySlot(const DetectCandidate& c, const std::vector<Score::Lost>& lost) const {
    const RaidGeometry g = geometryOf(c);
    std::map<std::size_t, Wanted> out;
    for (const auto& l : lost) {
      const SectorLocation loc = mapSector(g, l.at);
      const auto slot = static_cast<std::size_t>(loc.member);
      if (slot >= c.members.size() || namesMissingMember(c.members[slot])) continue;
      if (anchoredThere(members, starts, c.members[slot], c.offsets[slot])) continue;
      out[slot].push_back({&l, loc.memberSector});
    }
    return out;
  }

  // The offsets the member's lost sectors are found at, most often found first, but not the
  // one it has.
  std::vector<std::int64_t> offsetsFound(const std::string& name, const Wanted& wanted, std::int64_t current) {
    CachedMember* member = members.byName(name);
    std::map<std::int64_t, int> votes;
    for (std::size_t w = 0; w < wanted.size() && w < kSoughtPerMember; ++w) {
      const auto [l, at] = wanted[w];
      const auto entry = found.try_emplace({name, l->id, l->at, at});
      std::vector<std::int64_t>& foundAt = entry.first->second;
      // The offsets a member's data may begin at: as far as its first data is looked for.
      if (entry.second)
        member->scan(at, kFirstDataSearchSectors, [&foundAt, l = l, at = at](std::int64_t k, ByteSpan x) {
          if (l->is(x)) foundAt.push_back(k - at);
        });
      for (const std::int64_t o : foundAt) ++votes[o];
    }
    std::vector<std::pair<int, std::int64_t>> ranked;
    for (const auto& [o, n] : votes)
      if (o != current) ranked.emplace_back(n, o);
    std::sort(ranked.rbegin(), ranked.rend());
    std::vector<std::int64_t> out;
    for (std::size_t r = 0; r < ranked.size() && r < kOffsetsTried; ++r) out.push_back(ranked[r].second);
    return out;
  }

  // Each slot's member tried at the offsets its lost sectors show; false when none scored
  // better than best.
  bool placeOnce(Trial& best) {
    const DetectCandidate base = best.candidate;
    const std::vector<Score::Lost> lost = scorer.lost(base);
    bool improved = false;
    for (const auto& [slot, wanted] : bySlot(base, lost))
      for (const std::int64_t o : offsetsFound(base.members[slot], wanted, base.offsets[slot])) {
        DetectCandidate c = base;
        c.offsets[slot] = o;
        c.evidence.clear();
        Trial t = scorer.score(std::move(c), "");
        if (t.points > best.points) {
          best = std::move(t);
          improved = true;
        }
      }
    return improved;
  }
};

}  // namespace

void refineOffsets(std::vector<Trial>& trials, const Members& members, const MemberStarts& starts,
                   const TrialScorer& scorer) {
  std::map<std::pair<int, std::size_t>, int> refined;  // per shape: level, members
  std::vector<Trial> variants;  // kept beside the trials they came from
  for (std::size_t i = 0; i < trials.size(); ++i) {
    if (trials[i].candidate.fromMetadata) continue;
    if (++refined[{trials[i].candidate.level, trials[i].candidate.members.size()}] > kRefinedPerShape) continue;
    Trial best = trials[i];
    for (std::size_t slot = 0; slot < best.candidate.members.size(); ++slot) {
      const std::string name = best.candidate.members[slot];
      if (namesMissingMember(name)) continue;
      const std::size_t m = members.indexOf(name);
      if (m >= members.count() || starts.firstData[m] <= 0) continue;
      if (starts.anchorAt[m] >= 0 && starts.anchorAt[m] == best.candidate.offsets[slot]) continue;
      const std::int64_t stripe = best.candidate.stripe;
      // Or, as often, none at all, or where another member's data begins.
      Offsets tries{0};
      for (const std::int64_t o : best.candidate.offsets) tries.push_back(o);
      for (std::int64_t k = 0; k <= kUnitsBeforeData && starts.firstData[m] - k * stripe >= 0; ++k)
        tries.push_back(starts.firstData[m] - k * stripe);
      std::sort(tries.begin(), tries.end());
      tries.erase(std::unique(tries.begin(), tries.end()), tries.end());
      for (const std::int64_t o : tries) {
        if (o == best.candidate.offsets[slot]) continue;
        DetectCandidate c = best.candidate;
        c.offsets[slot] = o;
        c.evidence.clear();
        Trial t = scorer.score(std::move(c), "");
        if (t.points > best.points) best = std::move(t);
      }
    }
    if (best.points > trials[i].points) variants.push_back(std::move(best));
  }
  for (auto& t : variants) trials.push_back(std::move(t));
}

void seekLostSectors(std::vector<Trial>& trials, const Members& members, const MemberStarts& starts,
                     const TrialScorer& scorer, JobControl& job) {
  LostSearch search{members, starts, scorer, {}};
  std::vector<Trial> placed;  // variants that score better, beside the trials they came from
  for (const std::size_t i : seekersOf(trials)) {
    if (trials[i].candidate.fromMetadata || trials[i].lost == 0) continue;
    Trial best = trials[i];
    for (int round = 0; round < kPlacingRounds && best.lost > 0 && !job.shouldStop(); ++round)
      if (!search.placeOnce(best)) break;
    if (best.points > trials[i].points) placed.push_back(std::move(best));
  }
  for (auto& t : placed) trials.push_back(std::move(t));
}

}  // namespace quarnel::detect
