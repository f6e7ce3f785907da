// Candidates: the shapes to try, every order, layout, stripe and offset set of them scored on
// its trial disk, the offsets refined for the best, and the ranking.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "detect/detect.h"
#include "detect/members.h"
#include "detect/offset_search.h"
#include "detect/score.h"

namespace quarnel::detect {

// The stripes tried, in sectors: 4 KiB to 512 KiB.
inline constexpr std::int64_t kStripes[] = {8, 16, 32, 64, 128, 256, 512, 1024};
// The stripe preferred among candidates that score alike.
inline constexpr std::int64_t kCommonStripe = 128;
// More members than this are not tried: their orders alone are 40320 and more.
inline constexpr int kMostSlots = 8;

struct Trial {
  DetectCandidate candidate;
  double points = 0, ratio = 0;
  std::size_t lost = 0;   // sectors looked for in vain (Score::lost)
  Continuity continuity;  // of the candidates tied at the top; -1 when not measured
};

// The order of the ranking: points, then continuity, the share of checks passed, the lower
// level, the common layout and stripe.
bool better(const Trial& a, const Trial& b);
void rank(std::vector<Trial>& trials);

RaidGeometry geometryOf(const DetectCandidate& c);

// Scores candidates on their trial disks over the members.
class TrialScorer {
 public:
  explicit TrialScorer(const Members& members) : members_(members) {}
  // The candidate scored; its evidence gets what the disk showed, then extra.
  Trial score(DetectCandidate c, const std::string& extra) const;
  // What the candidate's disk looked for in vain: trials keep only how many.
  std::vector<Score::Lost> lost(const DetectCandidate& c) const;
  Continuity continuityOf(const DetectCandidate& c) const;

 private:
  TrialDisk disk(const DetectCandidate& c) const;
  const Members& members_;
};

// The metadata's own candidates, first whatever the trials score: the content check only
// says how much of it the disk shows.
std::vector<Trial> metadataTrials(const std::vector<DetectCandidate>& fromMetadata, const TrialScorer& scorer);

struct Shape {
  int level;
  int slots;  // members in the array, the lost one counted
};

// The shapes the members may make: with a member named missing only RAID-5 with it; where
// parity holds RAID-5 of the members alone; else every shape, one lost and not named too.
std::vector<Shape> shapesToTry(int requestedLevel, const Members& members, bool healthyRaid5);

// Every order, offset set, layout and stripe of each shape, scored; those whose sector 0
// would lie where a member's anchor says it cannot are left out. notes: shapes not tried.
std::vector<Trial> tryShapes(const std::vector<Shape>& shapes, const Members& members, const MemberStarts& starts,
                             const OffsetSets& sets, const ParityFit& parity, const TrialScorer& scorer,
                             JobControl& job, std::vector<std::string>& notes);

// For the best candidates, each unanchored member's offset tried where its first data
// suggests; the better variants are added to trials.
void refineOffsets(std::vector<Trial>& trials, const Members& members, const MemberStarts& starts,
                   const TrialScorer& scorer);

// For the best candidates, the sectors they looked for in vain searched for on their
// members; the offsets they are found at give better variants, added to trials.
void seekLostSectors(std::vector<Trial>& trials, const Members& members, const MemberStarts& starts,
                     const TrialScorer& scorer, JobControl& job);

// Where the structures cannot tell the best apart, how content runs on across the stripe
// boundaries is measured for them.
void measureContinuity(std::vector<Trial>& trials, const TrialScorer& scorer);

// The best, each proposal once, at most max.
std::vector<DetectCandidate> bestCandidates(std::vector<Trial>& trials, int max);

}  // namespace quarnel::detect
