#include "detect/metadata_candidates.h"

#include <algorithm>
#include <map>
#include <optional>

#include "storage/raid_geometry.h"

namespace quarnel::detect {
namespace {

// More members than any array this reads: a larger count is a damaged field.
constexpr int kMostRaidDisks = 64;
// The stripe where the metadata gives none.
constexpr std::int64_t kDefaultStripe = 128;

// How many of the members the candidate may lose and still be read whole.
long readableLosses(const DetectCandidate& c) {
  RaidGeometry g(c.level, static_cast<std::int32_t>(c.members.size()), c.layout, c.stripe,
                 c.sizes.empty() ? 0 : c.sizes.front());
  if (c.level != 10) return c.level == 1 ? static_cast<long>(c.members.size()) - 1 : tolerance(g);
  // RAID-10: whole only where every unit keeps a copy; the pattern repeats within 4 rows of units.
  for (std::int64_t unit = 0; unit < 4LL * g.members; ++unit) {
    const SectorLocation l = mapSector(g, unit * g.stripeSectors);
    bool kept = false;
    for (int i = 0; i < l.copyCount; ++i) kept = kept || c.members[static_cast<std::size_t>(l.copyMember[static_cast<std::size_t>(i)])] != "missing";
    if (!kept) return 0;
  }
  return static_cast<long>(c.members.size());
}

struct Entry {
  const DetectedMember* member;
  const MemberMetadata* md;
};

// The members' metadata grouped by the array it names, arrays in the order first named.
std::vector<std::vector<Entry>> byArray(const std::vector<DetectedMember>& members) {
  std::map<std::string, std::size_t> index;
  std::vector<std::vector<Entry>> arrays;
  for (const auto& m : members) {
    if (!m.metadata.found()) continue;
    std::vector<const MemberMetadata*> all{&m.metadata};
    for (const auto& more : m.metadata.more) all.push_back(&more);
    for (const MemberMetadata* md : all) {
      const auto [it, added] = index.try_emplace(md->arrayId, arrays.size());
      if (added) arrays.emplace_back();
      arrays[it->second].push_back({&m, md});
    }
  }
  return arrays;
}

// One array's candidate, its members in the roles they have; none with a note where it cannot
// be read whole.
std::optional<DetectCandidate> candidateOf(const std::vector<Entry>& entries, std::vector<std::string>& notes) {
  const MemberMetadata& ref = *entries.front().md;
  if (ref.noVirtualDisk) {
    // Grouped by the container's own identity: these members share one container.
    std::string names;
    for (const auto& e : entries) names += (names.empty() ? "" : ", ") + e.member->name;
    notes.push_back(ref.virtualDisks == 0
                        ? "the " + ref.kind + " container on " + names + " holds no array"
                        : names + (entries.size() == 1 ? " belongs" : " belong") + " to none of the arrays of its " +
                              ref.kind + " container");
    return std::nullopt;
  }
  if (ref.level < 0) {
    notes.push_back("the " + ref.kind + " describes level " + std::to_string(ref.rawLevel) +
                    ", which this program does not read");
    return std::nullopt;
  }
  if (ref.raidDisks < 1 || ref.raidDisks > kMostRaidDisks) return std::nullopt;
  std::uint64_t newest = 0;
  for (const auto& e : entries) newest = std::max(newest, e.md->events);
  DetectCandidate c;
  c.fromMetadata = true;
  c.level = ref.level;
  c.layout = (ref.level == 5 || ref.level == 6 || ref.level == 10) && ref.layout ? ref.layout : kLeftSymmetric;
  if (ref.level == 10 && !ref.layout) {
    notes.push_back("the " + ref.kind + " gives a RAID-10 layout this program does not read");
    return std::nullopt;
  }
  c.stripe = ref.chunkSectors > 0 ? ref.chunkSectors : kDefaultStripe;
  c.arraySectors = ref.arraySectors;
  c.members.assign(static_cast<std::size_t>(ref.raidDisks), "missing");
  c.offsets.assign(static_cast<std::size_t>(ref.raidDisks), 0);
  // Copies and linear arrays need the size each member gives; a lost linear member's is unknown.
  const bool sized = ref.level == 1 || ref.level == 10 || ref.level == kLevelLinear;
  if (sized) c.sizes.assign(static_cast<std::size_t>(ref.raidDisks), 0);
  for (const auto& e : entries) {
    const MemberMetadata& md = *e.md;
    const std::string& name = e.member->name;
    if (md.role < 0 || md.role >= ref.raidDisks) {
      notes.push_back(name + " is " + (md.faulty ? "marked failed" : "a spare") + " in its " + md.kind);
      continue;
    }
    if (md.events < newest) {
      notes.push_back(name + " is stale: its " + md.kind + " counts " + std::to_string(md.events) +
                      " events, the others " + std::to_string(newest) + "; it is left out as missing");
      continue;
    }
    const auto role = static_cast<std::size_t>(md.role);
    c.members[role] = name;
    c.offsets[role] = md.dataOffset;
    if (sized) c.sizes[role] = md.usedSectors;
  }
  const auto lost = std::count(c.members.begin(), c.members.end(), "missing");
  if (sized && lost > 0 && ref.level != kLevelLinear) {
    // Every member of an md array uses the same size: the present ones tell the lost one's.
    const std::int64_t size = *std::max_element(c.sizes.begin(), c.sizes.end());
    for (auto& s : c.sizes) s = s > 0 ? s : size;
  }
  if (lost > readableLosses(c)) {
    notes.push_back(std::to_string(lost) + " of the " + std::to_string(ref.raidDisks) + " members its " + ref.kind +
                    " names are not here: that array cannot be read whole");
    return std::nullopt;
  }
  c.evidence = ref.kind;
  return c;
}

}  // namespace

std::vector<DetectCandidate> metadataCandidates(const std::vector<DetectedMember>& members,
                                                std::vector<std::string>& notes) {
  std::vector<DetectCandidate> out;
  for (const auto& entries : byArray(members))
    if (auto c = candidateOf(entries, notes)) out.push_back(std::move(*c));
  return out;
}

}  // namespace quarnel::detect
