// One libFuzzer harness per input kind, chosen when it is built (FUZZ_KIND): the input is a
// whole volume, disk, VHD file, signature definitions file, LZNT1 unit or array member, read the way the
// command line reads it (a member file opened read-only). Volumes are listed in every mode
// the kind has, every file's content is read into a bounded sink, and the standard mode's
// save is written into a scratch folder and removed. ASan and UBSan do the judging.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "detect/detect.h"
#include "fs/ntfs/lznt1.h"
#include "platform/byte_sink.h"
#include "raw/carver.h"
#include "raw/signature_file.h"
#include "recovery/entry_paths.h"
#include "recovery/open_volume.h"
#include "recovery/save_walk.h"
#include "storage/file_read_seek_raid.h"
#include "volumes/partition.h"
#include "fs/kinds.h"

namespace {

using namespace quarnel;

enum Kind { Ntfs, Fat, Exfat, Ext, Hfs, Partitions, BootScan, Vhd, Signatures, Lznt1, Metadata };

// The input as a file the engine opens by name, kept in memory.
class InputFile {
 public:
  explicit InputFile(const char* name) : fd_(memfd_create(name, 0)) {
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  const std::string& set(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0 || (size && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))) abort();
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

// Takes what a file gives up to a bound, then refuses more.
class BoundedSink : public ByteSink {
 public:
  bool write(ByteSpan data) override { return (taken_ += data.size()) < kLimit; }
  bool writeHole(std::uint64_t length) override { return (taken_ += length) < kLimit; }

 private:
  static constexpr std::uint64_t kLimit = 4 << 20;
  std::uint64_t taken_ = 0;
};

void readEverything(EntryView& view) {
  for (const ListedEntry& e : listFolder(view, view.root(), "", true)) {
    view.texts(e.entry);
    view.sizeText(e.entry);
    if (view.isFolder(e.entry)) continue;
    BoundedSink sink;
    view.writeContent(e.entry, sink);
  }
}

void saveEverything(EntryView& view) {
  static const std::string out = "/tmp/quarnel-fuzz-" + std::to_string(getpid());
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  SaveResult result;
  UnstoppableJob job;
  saveFolderContents(view, view.root(), out, silentReporter(), job, result);
  std::filesystem::remove_all(out);
}

void parseIn(readWriteInterface& disk, const char* fileSystem, RecoveryMode mode, bool save) {
  VolumeRecord record;
  record.kind = kindFromName(fileSystem);
  record.fileSystem = fileSystem;
  record.volumeIndex = "0";
  setSizeMiB(record, disk.sizeSectors() / 2048);
  ParseOptions options;
  options.mode = mode;
  if (mode == RecoveryMode::Advanced) {
    options.candidate = 0;
    options.clusterSectors = 8;
  }
  std::string error;
  UnstoppableJob job;
  auto volume = parseVolume(disk, record, options, silentReporter(), job, error);
  if (!volume) return;
  readEverything(volume->view());
  if (save) saveEverything(volume->view());
}

void listVolumes(readWriteInterface& disk, bool scan) {
  for (int flag = 0; flag < 2; ++flag) {
    std::vector<VolumeRecord> list;
    VolumeReporter quiet;
    Partition p;
    p.volumeList = &list;
    p.reporter = &quiet;
    if (scan) {
      p.skipVolumeSize = static_cast<std::uint8_t>(flag);
      scanForBootSectors(p, disk);
    } else {
      p.gptMode = static_cast<std::uint8_t>(flag);
      readPartitionTables(disk, p);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static InputFile input("quarnel-fuzz");
  const Kind kind = static_cast<Kind>(FUZZ_KIND);
  if (kind == Lznt1) {
    std::vector<std::byte> out(65536);
    lznt1Decompress(ByteSpan(reinterpret_cast<const std::byte*>(data), size), out);
    return 0;
  }
  const std::string& path = input.set(data, size);
  if (kind == Metadata) {
    // The member's md or DDF metadata, and detection over two copies of it.
    detect::DetectRequest request;
    request.members = {path, path};
    UnstoppableJob job;
    detect::detectArray(request, job);
    return 0;
  }
  if (kind == Signatures) {
    myJpg carver;
    for (auto variant : {SignatureFileVariant::Default, SignatureFileVariant::Chosen}) {
      SignatureFileLoad load = loadSignatureFile(path, variant);
      if (load.status == LoadStatus::Loaded) carver.addRecords(load.records);
    }
    // The definitions carve their own file: starts and ends are found in it.
    FileReadSeekRaid disk;
    disk.memberNames = {path};
    disk.memberOffsets = {0};
    disk.raidLevel = 0;
    if (!disk.open("fuzz")) return 0;
    NullCarveTreeSink tree;
    UnstoppableJob job;
    carver.carveVolume(VolumeReader(disk, 0, static_cast<std::uint64_t>(disk.sizeSectors()) * 512), silentReporter(), tree,
                       job);
    return 0;
  }
  FileReadSeekRaid disk;
  disk.memberNames = {path};
  disk.memberOffsets = {0};
  disk.raidLevel = 0;
  disk.vhdMembers = kind == Vhd ? 1 : 0;
  if (!disk.open("fuzz")) return 0;
  switch (kind) {
    case Ntfs:
      parseIn(disk, "NTFS", RecoveryMode::Standard, true);
      parseIn(disk, "NTFS", RecoveryMode::Deep, false);
      parseIn(disk, "NTFS", RecoveryMode::Advanced, false);
      break;
    case Fat:
      for (const char* fs : {"FAT16", "FAT32"}) {
        parseIn(disk, fs, RecoveryMode::Standard, true);
        parseIn(disk, fs, RecoveryMode::Advanced, false);
      }
      break;
    case Exfat:
      parseIn(disk, "FAT64", RecoveryMode::Standard, true);
      parseIn(disk, "FAT64", RecoveryMode::Advanced, false);
      break;
    case Ext: parseIn(disk, "extX", RecoveryMode::Standard, true); break;
    case Hfs:
      parseIn(disk, "HFS+", RecoveryMode::Standard, true);
      parseIn(disk, "HFS+", RecoveryMode::Deep, false);
      break;
    case Partitions: listVolumes(disk, false); break;
    case BootScan: listVolumes(disk, true); break;
    case Vhd: {
      // Every sector of the disk the VHD holds, in large reads, bounded.
      std::vector<std::byte> buffer(1 << 20);
      const std::int64_t bytes = std::min<std::int64_t>(disk.sizeSectors() * 512, 64 << 20);
      for (std::int64_t at = 0; at < bytes; at += static_cast<std::int64_t>(buffer.size())) disk.readAt(at, buffer);
      break;
    }
    default: break;
  }
  return 0;
}
