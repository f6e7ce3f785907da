/*
 * Builds and ranks the arrangements of RAID members that detection proposes. shapesToTry picks the
 * levels and slot counts to try. For each shape, tryShapes visits every order of the members, set
 * of offsets, layout and stripe size, drops trials whose sector-0 member has an anchor elsewhere,
 * and keeps those TrialScorer scores above zero. Metadata candidates are scored too, but get
 * points that rank them above every trial. measureContinuity fills the continuity that better
 * compares, for the tied leaders of a ranked list, and bestCandidates takes the first distinct
 * proposals.
 */
#include "detect/candidates.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "storage/member_info.h"

namespace quarnel::detect {
namespace {

// A metadata candidate's score at least: the array's own word.
constexpr double kMetadataScore = 0.99;
// Points that rank metadata candidates above any trial, in the order found.
constexpr double kMetadataPoints = 1e9;
// The RAID-5 layouts in the order tried: the common ones first.
constexpr int kLayoutsTried[] = {kLeftSymmetric, kLeftAsymmetric, kRightAsymmetric, kRightSymmetric};
// Candidates tied at the top whose continuity is measured at most.
constexpr std::size_t kMostTiedMeasured = 400;

// Preference among candidates that score alike: the common layout first.
int layoutRank(int layout) {
  // Right symmetric and any layout not named share the last rank, 3.
  switch (layout) {
    case kLeftSymmetric: return 0;
    case kLeftAsymmetric: return 1;
    case kRightAsymmetric: return 2;
    default: return 3;
  }
}

std::string percent(double share) {
  char buf[32];
  // A share of 0.4567 prints as "45.7 %".
  std::snprintf(buf, sizeof buf, "%.1f %%", share * 100);
  return buf;
}

// The number of orders of the slots, slots!: 4 slots give 24.
std::int64_t permutations(int slots) {
  std::int64_t perms = 1;
  for (int k = 2; k <= slots; ++k) perms *= k;
  return perms;
}

// Every trial the shapes make, for the progress shown.
std::int64_t plannedTrials(const std::vector<Shape>& shapes, std::size_t sets) {
  std::int64_t planned = 0;
  // One RAID-5 shape of 4 slots with 2 offset sets plans 24 × size(kStripes) × 4 layouts × 2
  // trials.
  for (const auto& shape : shapes)
    planned += permutations(shape.slots) * static_cast<std::int64_t>(std::size(kStripes)) *
               (shape.level == 5 ? static_cast<std::int64_t>(std::size(kLayoutsTried)) : 1) *
               static_cast<std::int64_t>(sets);
  return planned;
}

// The first order of a shape's slots, sorted for next_permutation: member indexes, and -1
// for a lost member not named.
std::vector<int> firstOrder(const Shape& shape, int present) {
  std::vector<int> order;
  // With 3 members present and 4 slots, the order is {-1, 0, 1, 2}. Starting sorted lets
  // next_permutation visit all 24 orders, and with -1 among them the lost member takes every slot
  // in turn.
  for (int i = 0; i < shape.slots - (shape.slots > present ? 1 : 0); ++i) order.push_back(i);
  if (shape.slots > present) order.push_back(-1);
  std::sort(order.begin(), order.end());
  return order;
}

DetectCandidate candidateOf(const Shape& shape, const std::vector<int>& order, const Offsets& offsets, int layout,
                            std::int64_t stripe, const Members& members) {
  DetectCandidate c;
  c.level = shape.level;
  c.layout = layout;
  c.stripe = stripe;
  for (int slot : order) {
    // The lost slot is named "missing" and gets offset 0.
    c.members.push_back(slot < 0 ? "missing" : members.names[static_cast<std::size_t>(slot)]);
    c.offsets.push_back(slot < 0 ? 0 : offsets[static_cast<std::size_t>(slot)]);
  }
  return c;
}

// Sector 0 first: the member that would hold it must open with a table or a boot sector
// where it has one, or the rest is not worth reading.
bool sectorZeroFits(const DetectCandidate& c, const std::vector<int>& order, const Offsets& offsets,
                    const MemberStarts& starts) {
  // mapSector names the slot that holds array sector 0; order turns the slot into a member index.
  // A lost member cannot be checked, so it passes.
  const int first = order[static_cast<std::size_t>(mapSector(geometryOf(c), 0).member)];
  if (first < 0) return true;
  const auto f = static_cast<std::size_t>(first);
  // A member with no anchor found (anchorAt below 0) puts no limit on the trial; otherwise its
  // offset must be where its anchor lies.
  return starts.anchorAt[f] < 0 || starts.anchorAt[f] == offsets[f];
}

}  // namespace

bool better(const Trial& a, const Trial& b) {
  // The order is points, then continuity's kinds and closeness, then ratio. After those come the
  // lower level, the more common layout, and the stripe nearer kCommonStripe; a full tie returns
  // false, as std::sort needs.
  if (a.points != b.points) return a.points > b.points;
  if (a.continuity.kinds != b.continuity.kinds) return a.continuity.kinds > b.continuity.kinds;
  if (a.continuity.closeness != b.continuity.closeness) return a.continuity.closeness > b.continuity.closeness;
  if (a.ratio != b.ratio) return a.ratio > b.ratio;
  if (a.candidate.level != b.candidate.level) return a.candidate.level < b.candidate.level;
  if (layoutRank(a.candidate.layout) != layoutRank(b.candidate.layout))
    return layoutRank(a.candidate.layout) < layoutRank(b.candidate.layout);
  return std::llabs(a.candidate.stripe - kCommonStripe) < std::llabs(b.candidate.stripe - kCommonStripe);
}

void rank(std::vector<Trial>& trials) { std::sort(trials.begin(), trials.end(), better); }

RaidGeometry geometryOf(const DetectCandidate& c) {
  return RaidGeometry{c.level, static_cast<std::int32_t>(c.members.size()), c.layout, c.stripe};
}

TrialDisk TrialScorer::disk(const DetectCandidate& c) const {
  std::vector<CachedMember*> slots;
  for (const auto& m : c.members) slots.push_back(members_.byName(m));
  return TrialDisk(std::move(slots), geometryOf(c), c.offsets);
}

Trial TrialScorer::score(DetectCandidate c, const std::string& extra) const {
  TrialDisk d = disk(c);
  const Score s = scoreTrial(d);
  Trial t;
  t.points = s.points;
  t.lost = s.lost.size();
  // ratio is 0 when nothing was possible, so there is no division by zero.
  t.ratio = s.possible > 0 ? s.points / s.possible : 0;
  std::string evidence = c.evidence;
  // The trial's evidence joins the candidate's own with "; ", and extra comes last.
  for (const auto& e : s.evidence) evidence += (evidence.empty() ? "" : "; ") + e;
  if (!extra.empty()) evidence += (evidence.empty() ? "" : "; ") + extra;
  c.evidence = evidence;
  c.score = t.ratio;
  t.candidate = std::move(c);
  return t;
}

std::vector<Score::Lost> TrialScorer::lost(const DetectCandidate& c) const {
  TrialDisk d = disk(c);
  return scoreTrial(d).lost;
}

Continuity TrialScorer::continuityOf(const DetectCandidate& c) const {
  TrialDisk d = disk(c);
  return continuity(d, c.stripe);
}

std::vector<Trial> metadataTrials(const std::vector<DetectCandidate>& fromMetadata, const TrialScorer& scorer) {
  std::vector<Trial> trials;
  for (std::size_t i = 0; i < fromMetadata.size(); ++i) {
    Trial t = scorer.score(fromMetadata[i], "");
    t.candidate.score = std::max(t.candidate.score, kMetadataScore);
    // 1e9 - i keeps the metadata's own order: the first candidate gets the most points.
    t.points = kMetadataPoints - static_cast<double>(i);
    trials.push_back(std::move(t));
  }
  return trials;
}

std::vector<Shape> shapesToTry(int requestedLevel, const Members& members, bool healthyRaid5) {
  std::vector<Shape> shapes;
  const int n = static_cast<int>(members.count());
  const auto allow = [&](int level) { return requestedLevel < 0 || requestedLevel == level; };
  // A member named as missing allows only RAID-5 with one more slot than members; healthy parity
  // allows RAID-5 over the members alone.
  if (members.givenMissing == 1) {
    if (allow(5)) shapes.push_back({5, n + 1});
  } else if (healthyRaid5) {
    if (allow(5)) shapes.push_back({5, n});
  } else {
    // Parity may not show in the sample (empty rows, a stale member): every shape is tried.
    if (allow(0)) shapes.push_back({0, n});
    // RAID-5 over the members alone needs at least 3 of them, and with one lost member at least 2,
    // which also makes 3 slots.
    if (allow(5) && n >= 3) shapes.push_back({5, n});
    if (allow(5) && n >= 2) shapes.push_back({5, n + 1});  // one member lost and not named
  }
  return shapes;
}

std::vector<Trial> tryShapes(const std::vector<Shape>& shapes, const Members& members, const MemberStarts& starts,
                             const OffsetSets& sets, const ParityFit& parity, const TrialScorer& scorer,
                             JobControl& job, std::vector<std::string>& notes) {
  const std::vector<int> raid5Layouts(std::begin(kLayoutsTried), std::end(kLayoutsTried));
  job.beginPhase(1, plannedTrials(shapes, sets.size()));
  std::int64_t done = 0;
  std::vector<Trial> trials;
  // The parity share is added to the evidence only when parity looks healthy.
  const std::string extra = parity.healthy() ? "XOR parity " + percent(parity.bestShare) : "";
  for (const auto& shape : shapes) {
    // Such a shape is still counted in the planned trials, so the progress may not reach its end.
    if (shape.slots > kMostSlots) {
      notes.push_back("more than 8 members: only the metadata is read");
      continue;
    }
    std::vector<int> order = firstOrder(shape, static_cast<int>(members.count()));
    const std::vector<int> layouts = shape.level == 5 ? raid5Layouts : std::vector<int>{kLeftSymmetric};
    do {
      for (const auto& offsets : sets) {
        for (int layout : layouts) {
          for (std::int64_t stripe : kStripes) {
            // A stop leaves only the stripe loop; the outer loops end as each inner one stops at
            // once, and the do-while test ends the orders.
            if (job.shouldStop()) break;
            // done counts every trial visited, those dropped just after included.
            job.setDone(++done);
            DetectCandidate c = candidateOf(shape, order, offsets, layout, stripe, members);
            if (!sectorZeroFits(c, order, offsets, starts)) continue;
            Trial t = scorer.score(std::move(c), extra);
            // A trial with no points supports nothing, so it is not kept.
            if (t.points <= 0) continue;
            trials.push_back(std::move(t));
          }
        }
      }
    } while (std::next_permutation(order.begin(), order.end()) && !job.shouldStop());
  }
  return trials;
}

void measureContinuity(std::vector<Trial>& trials, const TrialScorer& scorer) {
  // trials must be ranked already: the loop stops at the first trial with fewer points than the
  // first one, or after 400 trials.
  for (std::size_t i = 0; i < trials.size() && i < kMostTiedMeasured && trials[i].points == trials.front().points; ++i) {
    const DetectCandidate& c = trials[i].candidate;
    // Metadata candidates keep an empty continuity; their points already rank them.
    if (c.fromMetadata) continue;
    trials[i].continuity = scorer.continuityOf(c);
  }
}

std::vector<DetectCandidate> bestCandidates(std::vector<Trial>& trials, int max) {
  std::vector<DetectCandidate> out;
  for (auto& t : trials) {
    // max counts distinct proposals, not the trials read.
    if (static_cast<int>(out.size()) >= max) break;
    // A metadata candidate found again by trying is the same proposal.
    const auto same = [&](const DetectCandidate& c) {
      // Level 0 has no parity, so its layout does not tell two proposals apart.
      return c.members == t.candidate.members && c.level == t.candidate.level && c.stripe == t.candidate.stripe &&
             c.offsets == t.candidate.offsets && (c.level == 0 || c.layout == t.candidate.layout);
    };
    if (std::any_of(out.begin(), out.end(), same)) continue;
    // The candidate is moved out of its trial, so trials is left with emptied candidates.
    out.push_back(std::move(t.candidate));
  }
  return out;
}

}  // namespace quarnel::detect
