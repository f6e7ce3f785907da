// The entries of a master or extended boot record and the GUID partition table's header and
// entries, decoded from their bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"

namespace quarnel {

inline constexpr std::size_t kMbrEntries = 4;
inline constexpr std::uint8_t kGptProtectiveType = 0xEE;

// Entry index (0 to 3) of the table in sector.
struct MbrEntry {
  std::uint8_t bootFlag = 0;  // 0x00 or 0x80 where a partitioning tool wrote it
  std::uint8_t type = 0;      // 0: unused
  std::uint32_t lba = 0;      // first sector, from the table's base
  std::uint32_t sectors = 0;

  static MbrEntry decode(ByteSpan sector, std::size_t index);
  bool isExtended() const { return type == 0x05 || type == 0x0F; }
};

struct GptHeader {
  bool signature = false;  // "EFI PART"
  std::uint64_t entryLba = 0;
  std::uint32_t entryCount = 0;
  std::uint32_t entrySize = 0;

  static GptHeader decode(ByteSpan sector);
};

struct GptEntry {
  bool unused = true;  // an all-zero type GUID
  std::uint64_t firstLba = 0;
  std::uint64_t lastLba = 0;  // inclusive

  static GptEntry decode(ByteSpan entry);
};

}  // namespace quarnel
