// A trial's score: sector 0, the volumes it leads to and what each shows; and, for trials
// the structures cannot tell apart, how content runs on across the stripe boundaries.
#include <algorithm>
#include <map>

#include "detect/anchors.h"
#include "detect/evidence.h"
#include "fs/hfsplus/hfs_volume_header.h"

namespace quarnel::detect {
namespace {

// Volumes read in depth per trial; the rest are only named by their boot sectors.
constexpr int kDeepVolumes = 8;
// A table at sector 0 weighs most: the rest of the disk is found through it.
constexpr double kTableWeight = 4;
// A known boot sector where a volume should begin.
constexpr double kBootWeight = 2;
// Continuity is measured over the disk's first 64 MiB, at about this many boundaries.
constexpr std::int64_t kContinuitySpan = std::int64_t{1} << 17;
constexpr std::int64_t kContinuityBoundaries = 1024;

// Reads the volume at v and scores what it holds; deep: its structures too.
std::string scoreVolume(TrialDisk& d, std::int64_t v, Score& s, bool deep) {
  std::vector<std::byte> head;
  if (!d.read(v, 4, head)) {
    s.check(false, kBootWeight);
    return "?";
  }
  const ByteSpan boot(head.data(), kSectorBytes), third(head.data() + 2 * kSectorBytes, kSectorBytes);
  std::string kind = "?";
  if (isNtfsBoot(boot)) kind = "NTFS";
  else if (isExfatBoot(boot)) kind = "exFAT";
  else if (isFatBoot(boot)) kind = "FAT";
  else if (isExtSuperblock(third)) kind = "ext";
  else if (hfs::VolumeHeader::decode(third).knownSignature()) kind = "HFS+";
  s.check(kind != "?", kBootWeight);
  if (!deep) return kind;
  if (kind == "NTFS") scoreNtfs(d, v, boot, s);
  else if (kind == "FAT" || kind == "exFAT") scoreFat(d, v, boot, kind == "exFAT", s);
  else if (kind == "ext") scoreExt(d, v, ByteSpan(head.data() + 2 * kSectorBytes, 2 * kSectorBytes), s);
  return kind;
}

}  // namespace

Score scoreTrial(TrialDisk& d) {
  Score s;
  std::vector<std::byte> head;
  if (!d.read(0, 4, head)) {
    s.check(false, kTableWeight);
    return s;
  }
  const ByteSpan first(head.data(), kSectorBytes);
  std::vector<std::int64_t> starts;
  std::string table;
  if (isMbr(first)) {
    s.check(true, kTableWeight);
    starts = tableVolumes(d, first, s, table);
  } else {
    starts.push_back(0);
    s.possible += kBootWeight;  // the volume's own check says whether sector 0 holds something
  }
  std::map<std::string, int> kinds;
  int deep = 0;
  for (std::int64_t start : starts) {
    const std::string kind = scoreVolume(d, start, s, deep < kDeepVolumes);
    ++deep;
    ++kinds[kind];
  }
  std::string line;
  if (!table.empty()) line = table + " with " + std::to_string(starts.size()) + " volumes";
  std::string found;
  for (const auto& [kind, count] : kinds) {
    if (kind == "?") continue;
    found += (found.empty() ? "" : ", ") + (count > 1 ? std::to_string(count) + " " : std::string()) + kind;
  }
  if (!found.empty()) line += (line.empty() ? "" : " (") + found + (table.empty() ? " at sector 0" : ")");
  if (!line.empty()) s.evidence.insert(s.evidence.begin(), line);
  return s;
}

Continuity continuity(TrialDisk& d, std::int64_t stripe) {
  Sector before, after;
  int same = 0, seen = 0;
  std::int64_t equal = 0;
  const std::int64_t end = std::min(d.size(), kContinuitySpan);
  const std::int64_t step = std::max(stripe, end / kContinuityBoundaries / stripe * stripe);
  for (std::int64_t b = stripe; b < end; b += step) {
    if (!d.read(b - 1, before.data()) || !d.read(b, after.data())) break;
    const SectorKind x = sectorKind(before.data()), y = sectorKind(after.data());
    if (x == SectorKind::Empty && y == SectorKind::Empty) continue;
    ++seen;
    same += x == y;
    for (std::size_t i = 0; i < kSectorBytes; ++i) equal += before[i] == after[i];
  }
  if (seen == 0) return {0, 0};
  return {static_cast<double>(same) / seen, static_cast<double>(equal) / (512.0 * seen)};
}

}  // namespace quarnel::detect
