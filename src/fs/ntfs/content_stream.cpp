/*
 * Turns a stream's run list into bytes for a ByteSink without holding a file whole. writeClusters
 * builds a ContentMap of logical-to-physical extents and hands it to streamContent with the
 * volume's windowed reader. writeUnits walks the same runs one compression unit at a time, into
 * fixed buffers the size of one unit, and writes each unit as zeros, as stored or
 * LZNT1-decompressed. Both append one sparse run so the runs reach padTo clusters. Byte offsets
 * saturate at UINT64_MAX instead of wrapping.
 */
#include "fs/ntfs/content_stream.h"

#include <algorithm>
#include <limits>

#include "fs/ntfs/lznt1.h"

namespace quarnel {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A hostile cluster number yields an offset past any volume end rather than a wrapped small one.
std::uint64_t mulSat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? kMax : r;
}

std::uint64_t addSat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? kMax : r;
}

// The runs followed by one sparse run that pads them to padTo clusters.
std::vector<MftRun> padded(const std::vector<MftRun>& runs, std::uint64_t padTo) {
  std::vector<MftRun> all = runs;
  const std::uint64_t total = totalClusters(runs);
  // Runs of 10 clusters with padTo 16 gain a 6-cluster sparse run; a padTo of 0, or one no larger
  // than the total, adds nothing.
  if (padTo > total) all.push_back({0, padTo - total, true});
  return all;
}

}  // namespace

ClusterStreamer::ClusterStreamer(const VolumeReader& volume, std::uint64_t clusterSize, JobControl* job)
    : volume_(volume), clusterSize_(std::max<std::uint64_t>(clusterSize, 1)), job_(job) {}

bool ClusterStreamer::readClusters(std::uint64_t cluster, MutableByteSpan out) const {
  return volume_.read(mulSat(cluster, clusterSize_), out).complete();
}

StreamOutcome ClusterStreamer::writeClusters(const std::vector<MftRun>& runs, std::uint64_t padTo, std::uint64_t size,
                                             ByteSink& out, std::uint64_t validSize) {
  ContentMap map;
  map.size = size;
  map.validSize = validSize;
  std::uint64_t logical = 0;
  for (const MftRun& run : padded(runs, padTo)) {
    // The last extent kept is clipped to size - logical: with size 5000, 4096-byte clusters and
    // two 1-cluster runs, the extents are 4096 and 904 bytes.
    if (logical >= size) break;
    const std::uint64_t bytes = mulSat(run.clusterCount, clusterSize_);
    const std::uint64_t physical = run.sparse ? 0 : mulSat(static_cast<std::uint64_t>(run.startCluster), clusterSize_);
    map.add(logical, std::min(bytes, size - logical), physical, run.sparse);
    // logical grows by the whole run, not the clipped length, so logical < size afterwards means
    // the runs ran out before the size.
    logical = addSat(logical, bytes);
  }
  const ContentReport r = streamContent(volume_.bytes(window_), map, out, job_);
  if (!r.written) return StreamOutcome::Failed;
  // Runs that end before the size (extension records lost) leave the rest unknown: zeros
  // in place, said to be unread.
  if (logical < size) out.unreadable(logical, size - logical);
  return r.unreadable != 0 || logical < size ? StreamOutcome::Partial : StreamOutcome::Complete;
}

StreamOutcome ClusterStreamer::writeUnits(const std::vector<MftRun>& runs, std::uint64_t padTo,
                                          std::uint64_t unitClusters, std::uint64_t size, ByteSink& out) {
  const std::vector<MftRun> all = padded(runs, padTo);
  // Integer division drops a trailing partial unit: 40 clusters in 16-cluster units make 2 units,
  // and the last 8 clusters are not written.
  const std::uint64_t units = totalClusters(all) / unitClusters;
  const std::uint64_t unitBytes = unitClusters * clusterSize_;
  std::vector<std::byte> packed(unitBytes), unpacked(unitBytes);
  bool partial = false;
  std::uint64_t remaining = size;
  std::size_t run = 0;
  std::uint64_t inRun = 0;  // clusters of all[run] already taken
  for (std::uint64_t k = 0; k < units && remaining > 0; ++k) {
    if (job_ && job_->shouldStop()) return StreamOutcome::Failed;
    std::fill(packed.begin(), packed.end(), std::byte{0});
    std::uint64_t filled = 0, allocated = 0;
    bool unitPartial = false;
    while (filled < unitClusters && run < all.size()) {
      const MftRun& r = all[run];
      // n takes as many clusters as both the unit and the current run still have; inRun carries a
      // run's rest into the next unit.
      const std::uint64_t n = std::min(unitClusters - filled, r.clusterCount - inRun);
      if (!r.sparse && n > 0) {
        const std::uint64_t first = static_cast<std::uint64_t>(r.startCluster) + inRun;
        if (!readClusters(first, MutableByteSpan(packed).subspan(filled * clusterSize_, n * clusterSize_)))
          unitPartial = true;
        // allocated ends at the last allocated piece of the unit, so the sparse tail after it is
        // left out of what is decompressed.
        allocated = filled + n;
      }
      filled += n;
      inRun += n;
      if (inRun == r.clusterCount) {
        ++run;
        inRun = 0;
      }
    }
    ByteSpan bytes;
    if (allocated == 0) {
      std::fill(unpacked.begin(), unpacked.end(), std::byte{0});
      bytes = unpacked;
    } else if (allocated == unitClusters) {
      bytes = packed;
    } else {
      // The decompressed length can be shorter than the unit, and only what was produced is
      // written.
      const std::size_t produced = lznt1Decompress(ByteSpan(packed).first(allocated * clusterSize_), unpacked);
      bytes = ByteSpan(unpacked).first(produced);
    }
    const std::uint64_t n = std::min<std::uint64_t>(bytes.size(), remaining);
    if (!out.write(bytes.first(n))) return StreamOutcome::Failed;
    // A unit is decoded whole, so the whole unit is what could not be read in full.
    if (unitPartial) {
      partial = true;
      // The unreadable range starts at the unit's logical offset, size - remaining, and spans the
      // n bytes just written.
      out.unreadable(size - remaining, n);
    }
    remaining -= n;
  }
  return partial ? StreamOutcome::Partial : StreamOutcome::Complete;
}

}  // namespace quarnel
