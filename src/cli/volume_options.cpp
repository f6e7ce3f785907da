/*
 * Registers the CLI11 options through which commands choose a volume, and wraps the app layer's
 * listing and resolving of volumes. Each wrapper runs its work under the command job, so Ctrl-C or
 * SIGTERM stops it, and then ends the reporter's progress line so that the caller's output starts
 * on a line of its own. addVolumeOptions adds the discovery options after its own, so a volume
 * index is found with the same --gpt and --scan settings the `volumes` listing used.
 */
#include "cli/volume_options.h"

namespace quarnel::cli {

void addDiscoveryOptions(CLI::App& command, DiscoveryOptions& d) {
  command.add_flag("--gpt", d.gpt, "read the GUID partition table even without a protective MBR (one with a type 0xEE entry is read as its GPT anyway)");
  auto* scan = command.add_flag("--scan", d.scan, "search the disk for boot sectors instead of reading tables");
  // needs(scan) makes CLI11 reject --from without --scan; NonNegativeNumber rejects a negative
  // sector when the options are parsed.
  command.add_option("--from", d.from, "first sector of the search")->needs(scan)->check(CLI::NonNegativeNumber);
  command.add_option("--to", d.to, "last block start of the search")->needs(scan)->check(CLI::NonNegativeNumber);
  command.add_flag("--no-skip", d.noSkip, "also search inside volumes already found")->needs(scan);
}

void addVolumeOptions(CLI::App& command, VolumeOptions& o) {
  command.add_option("-v,--volume", o.volume, "index as printed by `volumes` with the same --gpt/--scan options")
      ->check(CLI::NonNegativeNumber)
      ->group("VOLUME");
  // The option is kept so --fs and --size can require it: they describe only a custom volume.
  auto* start = command.add_option("--start", o.start, "a custom volume: its start sector")
                    ->check(CLI::NonNegativeNumber)
                    ->group("VOLUME");
  command.add_option("--fs", o.fs, "the custom volume's file system: ntfs|fat16|fat32|exfat|ext|hfs+|raw")
      ->needs(start)
      ->group("VOLUME");
  command.add_option("--size", o.sizeMiB, "the custom volume's size in MiB (default: the rest of the disk)")
      ->needs(start)
      ->check(CLI::PositiveNumber)
      ->group("VOLUME");
  // capture_default_str shows the field's starting value in the help; IsMember accepts only these
  // three names.
  command.add_option("--mode", o.mode, "recovery mode")
      ->check(CLI::IsMember({"standard", "advanced", "deep"}))
      ->capture_default_str()
      ->group("VOLUME");
  command.add_option("--candidate", o.candidate, "advanced mode: the candidate to parse from (see `candidates`)")
      ->check(CLI::NonNegativeNumber)
      ->group("VOLUME");
  command.add_option("--cluster-sectors", o.clusterSectors, "advanced mode: the cluster size to use")
      ->check(CLI::PositiveNumber)
      ->group("VOLUME");
  command.add_option("--heap", o.heap, "advanced mode on exFAT: the cluster-heap candidate to use (see `candidates`)")
      ->check(CLI::NonNegativeNumber)
      ->group("VOLUME");
  command.add_flag("--formatted", o.formatted, "the volume was formatted (FAT family, advanced mode)")
      ->group("VOLUME");
  // The discovery options join the VOLUME ones, so every command that picks a volume accepts them
  // too.
  addDiscoveryOptions(command, o.discovery);
}

std::vector<VolumeRecord> listVolumes(readWriteInterface& disk, const DiscoveryOptions& options,
                                      TerminalReporter& reporter) {
  std::vector<VolumeRecord> list = app::listVolumes(disk, options, reporter, &commandJob());
  // finish is called once the search ends, so a printed list does not start on the bar's line.
  reporter.finish();
  return list;
}

Status resolveVolume(readWriteInterface& disk, const VolumeOptions& options, TerminalReporter& reporter,
                     VolumeRecord& record) {
  std::string error;
  // A bad combination of discovery settings is refused before the disk is read, as a bad request
  // (exit status 2).
  if (!app::checkDiscovery(options.discovery, error)) return Status::badRequest(error);
  const Status s = app::resolveVolume(disk, options, reporter, record, &commandJob());
  // finish runs whatever s is, so an error line printed after it starts on its own line.
  reporter.finish();
  return s;
}

}  // namespace quarnel::cli
