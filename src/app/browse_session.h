// What the browse page shows beside the tree, without Qt: a summary of the parsed volume,
// and a preview of a file read through the browsing view (nothing written to disk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recovery/entry_store.h"
#include "storage/volume_reader.h"

namespace quarnel::app {

struct VolumeSummary {
  std::int64_t folders = 0, files = 0, deleted = 0;
  std::uint64_t bytes = 0;  // of the files
};
// Entries named "." and ".." are not counted.
VolumeSummary summarize(const EntryStore& store);
// "3 folders, 12 files (2 deleted), 1.50 MB"
std::string summaryText(const VolumeSummary& s);

inline constexpr std::size_t kPreviewBytes = 64 * 1024;

// The first bytes of a file (at most limit), read as Save would read them.
std::vector<std::byte> previewBytes(EntryView& view, EntryId file, std::size_t limit = kPreviewBytes);

// The first bytes of a carved find (length bytes from byte start of the volume, at most limit).
std::vector<std::byte> previewFound(const VolumeReader& volume, std::int64_t start, std::int64_t length,
                                    std::size_t limit = kPreviewBytes);

// Text when the bytes read as UTF-8 or Latin-1 text (tabs and line ends allowed, no other
// control characters); the text then in UTF-8. Empty optional-like: ok false for binary.
struct PreviewText {
  bool ok = false;
  std::string utf8;
};
PreviewText previewText(const std::vector<std::byte>& bytes);

// "00000000  25 50 44 46 2d 31 2e 34  0a 25 c7 ec 8f a2 0a 35  |%PDF-1.4.%.....5|"
std::string hexDump(const std::vector<std::byte>& bytes);

}  // namespace quarnel::app
