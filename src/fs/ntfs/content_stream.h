// A file's clusters turned into its bytes, in bounded blocks: plain runs, sparse runs as
// zeros, and compression units decompressed one at a time, so no file is ever held whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "fs/ntfs/data_runs.h"
#include "platform/byte_sink.h"
#include "platform/job.h"
#include "storage/extent_stream.h"
#include "storage/volume_reader.h"

namespace quarnel {

enum class StreamOutcome {
  Complete,
  Partial,  // some clusters could not be reached and were skipped or zero-filled
  Failed,   // the sink refused the bytes, or a stop was requested
};


class ClusterStreamer {
 public:
  ClusterStreamer(const VolumeReader& volume, std::uint64_t clusterSize, JobControl* job = nullptr);
  // Small pieces are read through window, kept from one file to the next.
  void useWindow(ReadWindow* window) { window_ = window; }

  // The clusters of runs in order, then sparse clusters up to padTo clusters in all, cut
  // at size bytes, through the one content streamer: clusters that cannot be read, or lie
  // past the volume's end, are zeros in place. Bytes from validSize on (the
  // stream's initialised size) are zeros.
  StreamOutcome writeClusters(const std::vector<MftRun>& runs, std::uint64_t padTo, std::uint64_t size,
                              ByteSink& out, std::uint64_t validSize = UINT64_MAX);

  // Compression units of unitClusters clusters over the same sequence; a trailing partial
  // unit is not written. A unit with no allocated cluster is zeros, one whose last cluster
  // is allocated is stored as it is, any other is LZNT1 over its allocated clusters.
  StreamOutcome writeUnits(const std::vector<MftRun>& runs, std::uint64_t padTo, std::uint64_t unitClusters,
                           std::uint64_t size, ByteSink& out);

 private:
  // Fills out from cluster on; false when any of it could not be read or lies past the
  // volume's end (zeros in place).
  bool readClusters(std::uint64_t cluster, MutableByteSpan out) const;

  VolumeReader volume_;
  ReadWindow* window_ = nullptr;
  std::uint64_t clusterSize_;
  JobControl* job_;
};

}  // namespace quarnel
