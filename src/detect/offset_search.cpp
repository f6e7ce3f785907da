#include "detect/offset_search.h"

#include <algorithm>

#include "storage/file_read_seek_raid.h"

namespace quarnel::detect {
namespace {

// Combinations of offsets tried at most: 8 members with 3 values each.
constexpr int kMostCombinations = 8192;

}  // namespace

void ParityFit::add(const Offsets& set, double share) {
  bestShare = std::max(bestShare, share);
  offsets.push_back(set);
}

OffsetSets offsetSetsToTry(const Members& members, const MemberStarts& starts) {
  const std::size_t count = members.count();
  OffsetSets sets;
  sets.push_back(Offsets(count, 0));
  FileReadSeekRaid probe;
  probe.stripeSectors = 1;
  Offsets priv(count, 0);
  bool any = false;
  for (std::size_t i = 0; i < count; ++i) {
    priv[i] = probe.probeMemberOffset(members.names[i]);
    any = any || priv[i] != 0;
  }
  if (any) sets.push_back(priv);
  for (std::size_t i = 0; i < count; ++i) {
    if (starts.anchorAt[i] <= 0) continue;
    sets.push_back(Offsets(count, starts.anchorAt[i]));
    Offsets own(starts.firstData);
    own[i] = starts.anchorAt[i];
    sets.push_back(own);
  }
  std::sort(sets.begin(), sets.end());
  sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
  return sets;
}

ParityFit fitParity(const Members& members, const MemberStarts& starts, const OffsetSets& sets, JobControl& job) {
  if (members.count() < 3 || members.givenMissing != 0) return {};
  const std::vector<CachedMember*> all = members.all();
  ParityFit fit = parityAmong(all, sets);
  // Members whose offsets differ: only when no simpler set lines them up, as it reads and
  // hashes each member's first 32 MiB.
  if (!fit.healthy()) fit = parityBySharedSectors(all, starts, job);
  if (!fit.healthy()) fit = parityByCombinations(all, starts, job);
  return fit;
}

ParityFit parityAmong(const std::vector<CachedMember*>& all, const OffsetSets& sets) {
  ParityFit fit;
  for (const auto& offsets : sets) {
    std::int64_t rows = 0;
    const double share = parityShare(all, offsets, rows);
    if (parityHolds(share, rows)) fit.add(offsets, share);
  }
  return fit;
}

// A sparse disk whose rows hold data in several units shows no shared sectors: each member at
// none, or where its own or another's data visibly begins, in every combination.
ParityFit parityByCombinations(const std::vector<CachedMember*>& all, const MemberStarts& starts, JobControl& job) {
  ParityFit fit;
  const std::size_t count = all.size();
  std::vector<std::int64_t> values{0};
  for (std::size_t i = 0; i < count; ++i) {
    values.push_back(starts.firstData[i]);
    if (starts.anchorAt[i] >= 0) values.push_back(starts.anchorAt[i]);
  }
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  std::vector<std::size_t> pick(count, 0);
  Offsets set(count);
  for (int tried = 0; tried < kMostCombinations && !job.shouldStop(); ++tried) {
    for (std::size_t i = 0; i < count; ++i) set[i] = values[pick[i]];
    if (parityHoldsAtStart(all, set)) {
      std::int64_t rows = 0;
      const double share = parityShare(all, set, rows);
      if (parityHolds(share, rows)) {
        fit.add(set, share);
        break;
      }
    }
    std::size_t i = 0;
    for (; i < count && ++pick[i] == values.size(); ++i) pick[i] = 0;
    if (i == count) break;
  }
  return fit;
}

}  // namespace quarnel::detect
