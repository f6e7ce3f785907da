/*
 * Copies a run of sectors from a source into an output file, chunk by chunk, reading around
 * unreadable sectors so the rest of each chunk is kept. It reports progress in sectors, stops
 * between chunks or during retries, and records where reading first failed and how many sectors
 * did.
 */
#include "storage/disk_export.h"

#include <algorithm>
#include <vector>

#include "storage/rescue_read.h"

namespace quarnel {
namespace {
constexpr std::int64_t kChunkSectors = kExportBlockSectors;
}

ExportResult exportSectors(readWriteInterface& source, std::int64_t firstSector,
                           std::int64_t count, OutputFile& out, Reporter& reporter,
                           JobControl* job) {
  ExportResult result;
  // One chunk at most: a count of 0 gives an empty buffer, skips the loop and only closes the
  // file.
  std::vector<std::byte> buf(static_cast<std::size_t>(std::min(count, kChunkSectors) * kSectorSize));
  reporter.progressRange(0, count);
  for (std::int64_t done = 0; done < count;) {
    if (job && job->shouldStop()) {
      result.stopped = true;
      result.error = "stopped";
      out.close();
      return result;
    }
    std::int64_t n = std::min(kChunkSectors, count - done);
    MutableByteSpan chunk(buf.data(), static_cast<std::size_t>(n * kSectorSize));
    // The unreadable sectors are found so the rest of the chunk is kept.
    readRescuing(source, (firstSector + done) * kSectorSize, chunk, [&](std::size_t at, std::size_t length) {
      if (result.firstUnreadSector < 0) {
        // The byte offset within the chunk becomes a sector of the source: at 1024 with done 0 and
        // firstSector 100 gives sector 102.
        result.firstUnreadSector = firstSector + done + static_cast<std::int64_t>(at) / kSectorSize;
        result.error = source.lastError();
      }
      result.unreadSectors += static_cast<std::int64_t>(length) / kSectorSize;
    }, [&] { return job && job->stopRequested(); });
    // A stop during the sector-by-sector retries left sectors that were never read.
    if (job && job->stopRequested()) {
      result.stopped = true;
      result.error = "stopped";
      out.close();
      return result;
    }
    // A failed write returns without closing, with the output's own error.
    if (!out.write(chunk)) {
      result.error = out.error();
      return result;
    }
    done += n;
    result.sectorsWritten = done;
    reporter.progressPosition(done);
  }
  if (!out.close()) {
    result.error = out.error();
    return result;
  }
  result.written = true;
  return result;
}

}  // namespace quarnel
