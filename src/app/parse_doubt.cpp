/*
 * Counts two things over every entry reachable from the root: names holding bytes no file system
 * writes, and files larger than the volume. It then builds one warning when either count passes
 * its threshold. The walk uses an explicit stack of folders and a seen flag per id, so links met
 * twice and loops are counted once.
 */
#include "app/parse_doubt.h"

#include <vector>

#include "fs/record_volume.h"

namespace quarnel::app {

namespace {

// A few of either can be damage any volume has; more than this share is the settings.
constexpr std::int64_t kFewStrange = 3;
// Strange names warn only when there are more than kFewStrange of them and they are more than one
// entry in twenty. So 10 of 150 warns (200 > 150), but 10 of 250 does not (200 < 250).
constexpr std::int64_t kStrangeShare = 20;  // one in twenty
constexpr std::int64_t kFewOversized = 1;

bool strangeName(const std::string& name) {
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    // Control bytes, DEL and '/' are strange; any other ASCII byte passes.
    if (c < 0x20 || c == 0x7F || c == '/') return true;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The length of a UTF-8 sequence, and whether it is one; U+FFFD stands for bytes lost.
    const std::size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A lead byte from 0x80 to 0xC1, a sequence cut off by the end of the name, or a following
    // byte not of the form 10xxxxxx marks the name strange.
    if (len == 0 || i + len > n) return true;
    for (std::size_t k = 1; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return true;
    if (len == 3 && c == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD) return true;
    i += len;
  }
  return false;
}

}  // namespace

ParseDoubt judgeParse(const EntryView& view, std::uint64_t volumeBytes) {
  ParseDoubt d;
  std::vector<EntryId> pending{view.root()};
  std::vector<bool> seen;
  while (!pending.empty()) {
    const EntryId folder = pending.back();
    pending.pop_back();
    for (EntryId e : view.children(folder)) {
      if (e < 0) continue;
      // seen grows on demand up to the largest id met. The root itself is never counted.
      if (static_cast<std::size_t>(e) >= seen.size()) seen.resize(static_cast<std::size_t>(e) + 1);
      if (seen[static_cast<std::size_t>(e)]) continue;  // a link met twice, or a loop
      seen[static_cast<std::size_t>(e)] = true;
      ++d.entries;
      if (strangeName(view.name(e))) ++d.strangeNames;
      if (view.isFolder(e)) {
        pending.push_back(e);
      } else if (volumeBytes > 0 && view.size(e) > volumeBytes) {
        ++d.oversized;
      }
    }
  }
  const bool strange = d.strangeNames > kFewStrange && d.strangeNames * kStrangeShare > d.entries;
  // At least two oversized files are needed to warn, since a single one may be ordinary damage.
  const bool oversized = d.oversized > kFewOversized;
  if (!strange && !oversized) return d;
  std::string what;
  if (strange)
    what = std::to_string(d.strangeNames) + " of " + std::to_string(d.entries) + " names hold characters no file system writes";
  if (oversized)
    what += (what.empty() ? "" : ", and ") + std::to_string(d.oversized) + " files are larger than the volume";
  d.warning = "this listing looks like wrong array settings: " + what +
              ". Check the member order, the stripe size, the parity layout and each member's offset "
              "(Detect on the array setup page can find them).";
  return d;
}

ParseDoubt judgeParse(const EntryView& view, readWriteInterface& disk, const VolumeRecord& record) {
  return judgeParse(view, volumeReaderFor(disk, record).size());
}

}  // namespace quarnel::app
