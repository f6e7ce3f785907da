// What a trial's disk showed: points for each structure found where it should be, of the
// checks made, and the sectors looked for in vain that say where they belong.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "detect/trial_disk.h"
#include "platform/bytes.h"

namespace quarnel::detect {

// Sectors looked for in vain that a trial keeps: the search for them reads a member's first
// 32 MiB per sector, and a few place a member as well as many.
inline constexpr std::size_t kMostLost = 16;

struct Score {
  // A sector a check looked for in vain whose content says where it belongs: found elsewhere
  // on its member, it shows that member's offset.
  struct Lost {
    std::int64_t at = 0;   // on the virtual disk
    std::uint64_t id = 0;  // what is looked for: its kind and its number
    std::function<bool(ByteSpan)> is;
  };
  enum LostKind : std::uint64_t { kMftRecord = 1, kFatFolder, kFatLabel, kFatCopy, kExtBackup, kExtFolder, kExtInode };

  double points = 0, possible = 0;
  std::vector<std::string> evidence;
  std::vector<Lost> lost;

  void check(bool ok, double weight = 1) {
    possible += weight;
    if (ok) points += weight;
  }
  void missed(std::int64_t at, LostKind kind, std::uint64_t number, std::function<bool(ByteSpan)> is) {
    if (at >= 0 && lost.size() < kMostLost) lost.push_back({at, (std::uint64_t{kind} << 56) ^ number, std::move(is)});
  }
};

// Sector 0, the volumes it leads to, and the structures of the first few of them.
Score scoreTrial(TrialDisk& d);

// How content runs on across the stripe-unit boundaries where there is data, from the sectors
// on either side: across the boundaries of the right order it runs on, at a wrong one it breaks.
struct Continuity {
  double kinds = -1;      // how often both sectors are of one kind
  double closeness = -1;  // the share of byte places where both hold the same byte
};
Continuity continuity(TrialDisk& d, std::int64_t stripe);

}  // namespace quarnel::detect
