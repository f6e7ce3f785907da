/*
 * Turns a volume choice into a record and parse options. It checks a search range, lists volumes
 * by partition tables or by a boot-sector search, and picks one by index or builds one from a
 * start sector and file system. The mode checks reuse RecoveryModeChoice from the pages, so the
 * command line and the window offer the same modes.
 */
#include "app/volume_choice.h"

#include "app/volume_pages.h"
#include "fs/kinds.h"

namespace quarnel::app {

bool checkDiscovery(const DiscoverySettings& d, std::string& error) {
  if (d.from < 0 || d.to < 0) {
    error = "sector numbers are not negative";
    return false;
  }
  // An end of 0 means the disk's end and skips the order test: from 500 to 0 passes, from 500 to
  // 100 fails.
  if (d.to != 0 && d.to < d.from) {
    error = "the search ends at sector " + std::to_string(d.to) + ", before it starts at sector " +
            std::to_string(d.from);
    return false;
  }
  return true;
}

std::vector<VolumeRecord> listVolumes(readWriteInterface& disk, const DiscoverySettings& d,
                                      VolumeReporter& reporter, JobControl* job) {
  std::vector<VolumeRecord> list;
  Partition partition;
  partition.volumeList = &list;
  partition.reporter = &reporter;
  if (job) partition.job = job;
  // Partition takes integer flags: gpt becomes 1 or 0, and skipping by volume size is on unless
  // noSkip is set.
  partition.gptMode = d.gpt ? 1 : 0;
  if (d.scan) {
    partition.skipVolumeSize = d.noSkip ? 0 : 1;
    partition.scanStartSector = d.from;
    partition.scanEndSector = d.to;
    scanForBootSectors(partition, disk);
  } else {
    readPartitionTables(disk, partition);
  }
  // Indexes are renumbered by list position after either walk, so they match --volume N.
  for (std::size_t i = 0; i < list.size(); ++i) list[i].volumeIndex = std::to_string(i);
  return list;
}

Status resolveVolume(readWriteInterface& disk, const VolumeChoice& o, VolumeReporter& reporter,
                     VolumeRecord& record, JobControl* job) {
  const std::int64_t total = disk.sizeSectors();
  // A start sector marks a volume described by hand, and naming --volume as well is refused before
  // anything else is checked.
  if (o.start >= 0) {
    if (o.volume >= 0) return Status::badRequest("give either --volume or --start, not both");
    setKind(record, kindFromOption(o.fs));
    if (record.kind == FsKind::Unknown) return Status::badRequest("--start needs --fs ntfs|fat16|fat32|exfat|ext|hfs+|raw");
    if (o.start >= total)
      return Status::notFound("--start " + std::to_string(o.start) + " lies past the end of the disk (" +
                              std::to_string(total) + " sectors)");
    // Without a size the volume runs to the disk's end in whole MiB: a total of 4,196,352 sectors
    // starting at 2048 gives 4,194,304 / 2048 = 2048 MiB.
    const std::int64_t rest = (total - o.start) / 2048;
    setSizeMiB(record, o.sizeMiB > 0 ? o.sizeMiB : rest);
    record.startSector = o.start;
    record.volumeIndex = "0";
    return Status::done();
  }
  if (o.volume < 0) return Status::badRequest("name a volume with --volume N (see `quarnel volumes`) or --start S --fs T");
  std::vector<VolumeRecord> list = listVolumes(disk, o.discovery, reporter, job);
  // A stopped listing returns here, before the index is checked against a partial list.
  if (job && job->stopRequested()) return Status::stopped("stopped");
  if (static_cast<std::size_t>(o.volume) >= list.size())
    return Status::notFound("there is no volume " + std::to_string(o.volume) + ": the disk lists " +
                            std::to_string(list.size()) + " (see `quarnel volumes`)");
  record = list[static_cast<std::size_t>(o.volume)];
  return Status::done();
}

bool parseOptionsFor(const VolumeChoice& o, ParseOptions& p, std::string& error) {
  // Any mode text other than deep or advanced reads as standard.
  p.mode = o.mode == "deep"       ? RecoveryMode::Deep
           : o.mode == "advanced" ? RecoveryMode::Advanced
                                  : RecoveryMode::Standard;
  p.candidate = o.candidate;
  p.clusterSectors = o.clusterSectors;
  p.heap = o.heap;
  p.formatted = o.formatted;
  if (p.mode == RecoveryMode::Advanced && p.candidate < 0) {
    error = "advanced mode needs --candidate K (see `quarnel candidates`)";
    return false;
  }
  return true;
}

bool modeApplies(const VolumeRecord& record, const VolumeChoice& c, std::string& error) {
  const RecoveryModeChoice offered(record.kind);
  const std::string fs = record.fileSystem;
  if (c.mode == "deep" && !offered.deepOffered()) {
    error = "--mode deep reads NTFS and HFS+ volumes, not " + fs;
    return false;
  }
  if (c.mode == "advanced" && !offered.advancedOffered()) {
    error = "--mode advanced reads NTFS, FAT and exFAT volumes, not " + fs;
    return false;
  }
  // Advanced-only options given with another mode are refused rather than ignored.
  if (c.mode != "advanced" && (c.candidate >= 0 || c.clusterSectors != 0 || c.heap != 0 || c.formatted)) {
    error = "--candidate, --cluster-sectors, --heap and --formatted belong to --mode advanced";
    return false;
  }
  if (c.formatted) {
    // formattedShown is true only in advanced mode, so a copy is switched to advanced to ask
    // whether this kind offers the formatted box.
    RecoveryModeChoice fat(record.kind);
    fat.chooseAdvanced();
    if (!fat.formattedShown()) {
      error = "--formatted is for FAT and exFAT volumes, not " + fs;
      return false;
    }
  }
  return true;
}

}  // namespace quarnel::app
