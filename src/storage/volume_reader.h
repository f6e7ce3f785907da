// One volume of a sector source: where it starts on the source and how long it is. Every
// parser, the carver and raw recovery read their volume through one, so the volume's end has
// one rule: what lies past it reads as zeros, and the read says so. Reads are positional and
// const, so any number of threads may read one volume at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bytes.h"
#include "storage/extent_stream.h"
#include "storage/read_write_interface.h"

namespace quarnel {

// What one read of a volume found. The bytes past `inside` lay past the volume's end; the
// source gives zeros for what it could not read of the rest.
struct VolumeRead {
  std::size_t requested = 0;
  std::size_t inside = 0;  // the leading bytes of the request that lie inside the volume
  bool readable = true;    // false: the source could not read some of those

  bool pastEnd() const { return inside < requested; }
  bool complete() const { return readable && !pastEnd(); }
  explicit operator bool() const { return complete(); }
};

class VolumeReader {
 public:
  VolumeReader() = default;  // a volume of no bytes
  VolumeReader(readWriteInterface& source, std::uint64_t firstByte, std::uint64_t length)
      : source_(&source), first_(firstByte), length_(length) {}

  // Fills out from offset of the volume; everything the read could not give is zeros.
  VolumeRead read(std::uint64_t offset, MutableByteSpan out) const;

  std::uint64_t size() const { return length_; }
  // Why the source's last read failed.
  std::string lastError() const { return source_ ? source_->lastError() : std::string(); }
  // The first length bytes of this volume (never more than it has).
  VolumeReader first(std::uint64_t length) const;
  // The volume as the content streamer reads it; window, when given, serves small pieces.
  VolumeBytes bytes(ReadWindow* window = nullptr) const { return {source_, first_, length_, window}; }

 private:
  readWriteInterface* source_ = nullptr;
  std::uint64_t first_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace quarnel
