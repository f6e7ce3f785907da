/*
 * Decodes the four MBR or EBR entries and the GPT header and entry fields straight from sector
 * bytes at fixed offsets; each decode only reads fields and judges nothing beyond the signature
 * text and the all-zero type GUID.
 */
#include "volumes/table_entries.h"

namespace quarnel {
namespace {

constexpr std::size_t kEntryTable = 0x1BE;  // four 16-byte entries
constexpr std::size_t kEntryLength = 16;
constexpr std::size_t kEntryBootFlag = 0;
constexpr std::size_t kEntryType = 4;
constexpr std::size_t kEntryLba = 8;       // u32
constexpr std::size_t kEntrySectors = 12;  // u32

constexpr std::size_t kHeaderEntryLba = 0x48;    // u64
constexpr std::size_t kHeaderEntryCount = 0x50;  // u32
constexpr std::size_t kHeaderEntrySize = 0x54;   // u32

constexpr std::size_t kTypeGuidLength = 16;
constexpr std::size_t kFirstLba = 0x20;  // u64
constexpr std::size_t kLastLba = 0x28;   // u64

}  // namespace

MbrEntry MbrEntry::decode(ByteSpan sector, std::size_t index) {
  // Entries lie 16 bytes apart from 0x1BE: index 2 starts at 0x1BE + 32 = 0x1DE, and its first
  // sector is read at 0x1E6.
  const std::size_t at = kEntryTable + index * kEntryLength;
  return {u8(sector, at + kEntryBootFlag), u8(sector, at + kEntryType), le32(sector, at + kEntryLba),
          le32(sector, at + kEntrySectors)};
}

GptHeader GptHeader::decode(ByteSpan s) {
  return {hasText(s, 0, "EFI PART"), le64(s, kHeaderEntryLba), le32(s, kHeaderEntryCount), le32(s, kHeaderEntrySize)};
}

GptEntry GptEntry::decode(ByteSpan e) {
  GptEntry g;
  // unused starts true and stays true only while each of the 16 type GUID bytes is zero; one
  // nonzero byte marks the slot in use.
  for (std::size_t i = 0; i < kTypeGuidLength; ++i) g.unused = g.unused && u8(e, i) == 0;
  g.firstLba = le64(e, kFirstLba);
  g.lastLba = le64(e, kLastLba);
  return g;
}

}  // namespace quarnel
