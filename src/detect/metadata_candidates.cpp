#include "detect/metadata_candidates.h"

#include <algorithm>
#include <map>

#include "storage/raid_geometry.h"

namespace quarnel::detect {
namespace {

// More members than any array this reads: a larger count is a damaged field.
constexpr int kMostRaidDisks = 64;
// The stripe where the metadata gives none.
constexpr std::int64_t kDefaultStripe = 128;

}  // namespace

std::vector<DetectCandidate> metadataCandidates(const std::vector<DetectedMember>& members,
                                                std::vector<std::string>& notes) {
  struct Entry {
    const DetectedMember* member;
    const MemberMetadata* md;
  };
  std::map<std::string, std::vector<Entry>> arrays;
  std::vector<std::string> orderSeen;
  for (const auto& m : members) {
    if (!m.metadata.found()) continue;
    std::vector<const MemberMetadata*> all{&m.metadata};
    for (const auto& more : m.metadata.more) all.push_back(&more);
    for (const MemberMetadata* md : all) {
      if (!arrays.count(md->arrayId)) orderSeen.push_back(md->arrayId);
      arrays[md->arrayId].push_back({&m, md});
    }
  }
  std::vector<DetectCandidate> out;
  for (const auto& id : orderSeen) {
    const auto& entries = arrays[id];
    const MemberMetadata& ref = *entries.front().md;
    if (ref.level < 0) {
      notes.push_back("the " + ref.kind + " describes level " + std::to_string(ref.rawLevel) +
                      ", which is neither RAID-0 nor RAID-5");
      continue;
    }
    if (ref.raidDisks < 1 || ref.raidDisks > kMostRaidDisks) continue;
    std::uint64_t newest = 0;
    for (const auto& e : entries) newest = std::max(newest, e.md->events);
    DetectCandidate c;
    c.fromMetadata = true;
    c.level = ref.level;
    c.layout = ref.level == 5 && ref.layout ? ref.layout : kLeftSymmetric;
    c.stripe = ref.chunkSectors > 0 ? ref.chunkSectors : kDefaultStripe;
    c.arraySectors = ref.arraySectors;
    c.members.assign(static_cast<std::size_t>(ref.raidDisks), "missing");
    c.offsets.assign(static_cast<std::size_t>(ref.raidDisks), 0);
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
    }
    const auto lost = std::count(c.members.begin(), c.members.end(), "missing");
    if (lost > (c.level == 5 ? 1 : 0)) {
      notes.push_back(std::to_string(lost) + " of the " + std::to_string(ref.raidDisks) + " members its " + ref.kind +
                      " names are not here: that array cannot be read whole");
      continue;
    }
    c.evidence = ref.kind;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace quarnel::detect
