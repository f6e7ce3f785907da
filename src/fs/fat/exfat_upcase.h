// exFAT's up-case table: the root folder's entry that places it, and the table itself.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/bytes.h"
#include "platform/text.h"

namespace quarnel {

inline constexpr std::uint8_t kExfatUpcase = 0x82;
// The table in full is 65,536 units; stored compressed it is shorter. A longer one is damage.
inline constexpr std::uint64_t kExfatUpcaseMaxBytes = 65536 * 2;

struct ExfatUpcaseEntry {
  std::uint32_t checksum = 0;
  std::uint32_t firstCluster = 0;
  std::uint64_t length = 0;  // bytes

  // The 32-byte directory entry; none unless it is an up-case table entry.
  static std::optional<ExfatUpcaseEntry> decode(ByteSpan entry);
};

// The stored table: little-endian units, where 0xFFFF followed by n stands for n units that
// are their own upper case. None when its checksum fails or it raises no ASCII letter.
std::optional<UpcaseTable> decodeExfatUpcase(ByteSpan bytes, std::uint32_t checksum);

}  // namespace quarnel
