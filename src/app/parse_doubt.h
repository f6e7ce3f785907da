// Whether a parsed volume looks like what wrong array settings give: names no file system
// writes and files larger than the volume that holds them. A wrong stripe size or member order
// still parses, into a listing of garbage that says nothing of why; this says what to check.
#pragma once

#include <cstdint>
#include <string>

#include "recovery/entry_view.h"
#include "storage/read_write_interface.h"
#include "volumes/volume_record.h"

namespace quarnel::app {

struct ParseDoubt {
  std::int64_t entries = 0;       // looked at
  std::int64_t strangeNames = 0;  // control characters, U+FFFD, invalid UTF-8, "/" in a name
  std::int64_t oversized = 0;     // files larger than the volume
  // One warning with what to check; empty when the listing looks right.
  std::string warning;
};

// Walks the whole tree (an in-memory store: quick). volumeBytes 0: no size check.
ParseDoubt judgeParse(const EntryView& view, std::uint64_t volumeBytes);
// The same for the volume the record names on disk, of the size its parser reads.
ParseDoubt judgeParse(const EntryView& view, readWriteInterface& disk, const VolumeRecord& record);

}  // namespace quarnel::app
