/*
 * Builds an UpcaseTable from raw $UpCase bytes: exactly 65,536 little-endian units, accepted only
 * when a through z map to A through Z.
 */
#include "fs/ntfs/ntfs_upcase.h"

#include <vector>

namespace quarnel {

std::optional<UpcaseTable> decodeNtfsUpcase(ByteSpan bytes) {
  if (bytes.size() != kNtfsUpcaseBytes) return std::nullopt;
  std::vector<char16_t> upper(kNtfsUpcaseBytes / 2);
  for (std::size_t u = 0; u < upper.size(); ++u) upper[u] = static_cast<char16_t>(le16(bytes, 2 * u));
  for (char16_t c = u'a'; c <= u'z'; ++c)
    if (upper[c] != c - u'a' + u'A') return std::nullopt;
  return UpcaseTable(std::move(upper));
}

}  // namespace quarnel
