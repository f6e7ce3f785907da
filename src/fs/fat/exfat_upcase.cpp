/*
 * Reads exFAT's up-case table: decode picks the location, checksum and length out of a 32-byte
 * up-case entry, and decodeExfatUpcase checks the stored bytes against that checksum before
 * expanding them into a full 65,536-unit mapping. The mapping starts as identity, stored units
 * overwrite it in order, and skip runs leave stretches unchanged.
 */
#include "fs/fat/exfat_upcase.h"

#include <vector>

namespace quarnel {

std::optional<ExfatUpcaseEntry> ExfatUpcaseEntry::decode(ByteSpan entry) {
  if (entry.size() < 32 || static_cast<std::uint8_t>(entry[0]) != kExfatUpcase) return std::nullopt;
  ExfatUpcaseEntry e;
  e.checksum = le32(entry, 4);
  e.firstCluster = le32(entry, 20);
  e.length = le64(entry, 24);
  return e;
}

std::optional<UpcaseTable> decodeExfatUpcase(ByteSpan bytes, std::uint32_t checksum) {
  if (bytes.empty() || bytes.size() > kExfatUpcaseMaxBytes) return std::nullopt;
  std::uint32_t sum = 0;
  // Rotates the sum right by one bit and then adds the byte, over every stored byte, compressed
  // form included.
  for (std::byte b : bytes) sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + static_cast<std::uint8_t>(b);
  if (sum != checksum) return std::nullopt;
  std::vector<char16_t> upper(65536);
  for (std::size_t u = 0; u < upper.size(); ++u) upper[u] = static_cast<char16_t>(u);
  std::size_t next = 0;  // the unit the table's next value is for
  for (std::size_t i = 0; i + 1 < bytes.size() && next < upper.size(); i += 2) {
    const std::uint16_t v = le16(bytes, i);
    // A 0xFFFF that is the last unit has no count after it, so it is stored as an ordinary value.
    // Otherwise, for units 0x0000, 0x0001, 0xFFFF, 0x0005, next goes from 2 to 7 and units 2 to 6
    // stay their own upper case.
    if (v == 0xFFFF && i + 3 < bytes.size()) {
      i += 2;
      next += le16(bytes, i);
      continue;
    }
    upper[next++] = static_cast<char16_t>(v);
  }
  // A table that leaves any of a to z unchanged is rejected as damage even when its checksum
  // matched.
  for (char16_t c = u'a'; c <= u'z'; ++c)
    if (upper[c] != c - u'a' + u'A') return std::nullopt;
  return UpcaseTable(std::move(upper));
}

}  // namespace quarnel
