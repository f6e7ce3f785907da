// Detection as its list of phases: the members opened and sampled, the metadata's own word,
// where each member's data begins, the offsets parity holds for, every shape tried, offsets
// refined for the best, and the ranking.
#include "detect/detect.h"

#include "detect/candidates.h"
#include "detect/metadata_candidates.h"
#include "storage/file_read_seek_vhd.h"
#include "storage/member_info.h"

namespace quarnel::detect {
namespace {

const char* layoutWord(int layout) {
  switch (layout) {
    case kRightAsymmetric: return "right-asymmetric";
    case kLeftAsymmetric: return "left-asymmetric";
    case kLeftSymmetric: return "left-symmetric";
    case kRightSymmetric: return "right-symmetric";
    default: return "?";
  }
}

// Each present member opened once: its metadata, then its samples through a cache. False
// with result.error where one cannot be opened.
bool openMembers(const DetectRequest& request, Members& members, DetectResult& result) {
  for (const auto& name : request.members) {
    DetectedMember m;
    m.name = name;
    if (namesMissingMember(name)) {
      ++members.givenMissing;
      result.members.push_back(std::move(m));
      continue;
    }
    auto source = openMemberSource(name, request.vhd || hasVhdExtension(name), m.error);
    if (!source) {
      result.error = name + ": " + m.error;
      return false;
    }
    m.sectors = source->sizeSectors();
    m.metadata = readMemberMetadata(*source);
    members.cached.push_back(std::make_unique<CachedMember>(std::move(source), m.sectors));
    members.names.push_back(name);
    result.members.push_back(std::move(m));
  }
  return true;
}

// False with result.error where nothing can be tried.
bool enoughMembers(const Members& members, DetectResult& result) {
  if (members.count() == 0) result.error = "no member to read";
  else if (members.givenMissing > 1) result.error = "at most one member of a RAID-5 can be missing";
  return result.error.empty();
}

void append(std::vector<Trial>& trials, std::vector<Trial> more) {
  for (auto& t : more) trials.push_back(std::move(t));
}

}  // namespace

std::string DetectCandidate::arrayOptions() const {
  std::string s;
  for (const auto& m : members) s += (s.empty() ? "" : " ") + std::string("-m ") + m;
  s += " -l " + (level == kLevelLinear ? std::string("linear") : std::to_string(level));
  if (level == 5) s += " -p " + std::to_string(layout);
  if (level == 6 || level == 10) s += " -p " + layoutText(level, layout);
  s += " -s " + std::to_string(stripe) + " -o ";
  for (std::size_t i = 0; i < offsets.size(); ++i) s += (i ? "," : "") + std::to_string(offsets[i]);
  if (!sizes.empty()) s += " --sizes ";
  for (std::size_t i = 0; i < sizes.size(); ++i) s += (i ? "," : "") + std::to_string(sizes[i]);
  return s;
}

std::string DetectCandidate::shapeText() const {
  std::string s = level == kLevelLinear ? std::string("linear") : "RAID-" + std::to_string(level);
  if (level == 5) s += std::string(" ") + layoutWord(layout);
  if (level == 6 || level == 10) s += " " + layoutText(level, layout);
  return s + ", " + std::to_string(members.size()) + " members, stripe " + std::to_string(stripe) + " sectors";
}

std::vector<DetectedMember> describeMembers(const std::vector<std::string>& names, bool vhd) {
  std::vector<DetectedMember> out;
  for (const auto& name : names) {
    DetectedMember m;
    m.name = name;
    if (!namesMissingMember(name)) {
      auto source = openMemberSource(name, vhd || hasVhdExtension(name), m.error);
      if (source) {
        m.sectors = source->sizeSectors();
        m.metadata = readMemberMetadata(*source);
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

DetectResult detectArray(const DetectRequest& request, JobControl& job) {
  DetectResult result;
  Members members;
  if (!openMembers(request, members, result)) return result;
  const std::vector<DetectCandidate> fromMetadata = metadataCandidates(result.members, result.notes);
  if (!enoughMembers(members, result)) return result;
  const TrialScorer scorer(members);
  std::vector<Trial> trials = metadataTrials(fromMetadata, scorer);

  const MemberStarts starts = findStarts(members);
  OffsetSets sets = offsetSetsToTry(members, starts);
  const ParityFit parity = fitParity(members, starts, sets, job);
  if (parity.healthy()) sets = parity.offsets;

  const std::vector<Shape> shapes = shapesToTry(request.level, members, parity.healthy());
  append(trials, tryShapes(shapes, members, starts, sets, parity, scorer, job, result.notes));
  // Each phase after works from the best so far and adds its variants beside them; parity
  // that holds has aligned the members already.
  rank(trials);
  if (!parity.healthy()) refineOffsets(trials, members, starts, scorer);
  rank(trials);
  if (!parity.healthy()) seekLostSectors(trials, members, starts, scorer, job);
  rank(trials);
  measureContinuity(trials, scorer);
  rank(trials);
  result.candidates = bestCandidates(trials, request.maxResults);
  return result;
}

}  // namespace quarnel::detect
