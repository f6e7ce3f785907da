/*
 * Decodes the bytes of an inode slot. InodeBrief takes the mode, the size and three raw times, and
 * Inode::decode builds on it with the link count, sector count, flags, block area and, for
 * inline-data inodes, the value of the "system.data" attribute. Time fields in the extra area are
 * read only when the slot's stored extra size reaches them; otherwise their nanoseconds and epoch
 * bits are 0. permissionLetters turns the nine permission bits into text.
 */
#include "fs/ext/ext_inode.h"

#include <algorithm>

namespace quarnel::ext {
namespace {

constexpr std::size_t kMode = 0;
constexpr std::size_t kSizeLo = 4;
constexpr std::size_t kAccessTime = 8;
constexpr std::size_t kChangeTime = 12;
constexpr std::size_t kModifyTime = 16;
constexpr std::size_t kDeletionTime = 20;
constexpr std::size_t kLinkCount = 26;
constexpr std::size_t kSectorsLo = 28;
constexpr std::size_t kFlags = 32;
constexpr std::size_t kBlockArea = 40;
constexpr std::size_t kSizeHi = 108;
constexpr std::size_t kSectorsHi = 116;
constexpr std::size_t kGoodOldSize = 128;
constexpr std::size_t kExtraSize = 128;
constexpr std::size_t kChangeExtra = 0x84;
constexpr std::size_t kModifyExtra = 0x88;
constexpr std::size_t kAccessExtra = 0x8C;

// In-inode extended attributes: a magic word, then entries up to a zero word.
constexpr std::uint32_t kXattrMagic = 0xEA020000;
constexpr std::size_t kXattrEntryHeader = 16;
constexpr std::uint8_t kXattrIndexSystem = 7;

RawTime rawTime(ByteSpan slot, std::size_t at, std::size_t extraAt, bool haveExtra) {
  return {le32(slot, at), haveExtra ? le32(slot, extraAt) : 0};
}

std::size_t extraEnd(ByteSpan slot) {
  // The extra fields end at 128 plus the 16-bit size stored at offset 128. A size of 32 ends them
  // at 160, which covers all three extra time words, since the last ends at 144. A slot of 128
  // bytes or fewer has no extra area and gives 0.
  return slot.size() > kGoodOldSize ? kGoodOldSize + le16(slot, kExtraSize) : 0;
}

// The value of "system.data" among the attributes that follow the inode's extra fields.
std::vector<std::byte> inlineAttribute(ByteSpan slot, std::size_t start) {
  if (le32(slot, start) != kXattrMagic) return {};
  const std::size_t base = start + 4;  // value offsets count from the first entry
  std::size_t at = base;
  // The entry list ends at a zero word, or when no whole 16-byte entry header still fits in the
  // slot.
  while (fits(slot, at, kXattrEntryHeader) && le32(slot, at) != 0) {
    const std::uint8_t nameLen = u8(slot, at);
    const std::uint8_t index = u8(slot, at + 1);
    const std::uint16_t valueOffset = le16(slot, at + 2);
    const std::uint32_t valueSize = le32(slot, at + 8);
    // The one wanted has namespace index 7 and the 4-byte name "data".
    if (index == kXattrIndexSystem && hasText(slot, at + kXattrEntryHeader, "data") && nameLen == 4) {
      // A value reaching outside the slot gives nothing rather than a partial copy.
      if (!fits(slot, base + valueOffset, valueSize)) return {};
      auto v = slot.subspan(base + valueOffset, valueSize);
      return {v.begin(), v.end()};
    }
    // Each entry is its 16-byte header plus its name, padded to four bytes: a 4-byte name steps 20
    // bytes.
    at += (kXattrEntryHeader + nameLen + 3) & ~std::size_t{3};
  }
  return {};
}

}  // namespace

Instant RawTime::instant() const {
  // Seconds are signed 32-bit; the extra word holds two epoch bits and the nanoseconds.
  const std::int64_t s = static_cast<std::int32_t>(seconds) + (static_cast<std::int64_t>(extra & 3) << 32);
  // Example: seconds 0xFFFFFFFF with epoch bits 1 give -1 + 4294967296 = 4294967295. Nanoseconds
  // above 999999999 are capped there.
  return instantFromUnix(s, static_cast<std::int32_t>(std::min<std::uint32_t>(extra >> 2, 999999999)));
}

InodeBrief InodeBrief::decode(ByteSpan slot) {
  InodeBrief b;
  b.mode = le16(slot, kMode);
  // The size has 64 bits: the low half at offset 4 and the high half at offset 108.
  b.size = le32(slot, kSizeLo) | static_cast<std::uint64_t>(le32(slot, kSizeHi)) << 32;
  const std::size_t end = extraEnd(slot);
  b.accessed = rawTime(slot, kAccessTime, kAccessExtra, end >= kAccessExtra + 4);
  b.changed = rawTime(slot, kChangeTime, kChangeExtra, end >= kChangeExtra + 4);
  b.modified = rawTime(slot, kModifyTime, kModifyExtra, end >= kModifyExtra + 4);
  return b;
}

Inode Inode::decode(ByteSpan slot) {
  Inode n;
  const InodeBrief b = InodeBrief::decode(slot);
  n.mode = b.mode;
  n.size = b.size;
  n.accessed = b.accessed.instant();
  n.changed = b.changed.instant();
  n.modified = b.modified.instant();
  const std::size_t end = extraEnd(slot);
  n.deletionTime = le32(slot, kDeletionTime);
  n.linkCount = le16(slot, kLinkCount);
  // The sector count has 48 bits: the low 32 at offset 28 and the high 16 at offset 116.
  n.sectorCount = le32(slot, kSectorsLo) | static_cast<std::uint64_t>(le16(slot, kSectorsHi)) << 32;
  n.flags = le32(slot, kFlags);
  if (fits(slot, kBlockArea, kBlockAreaSize))
    std::copy_n(slot.begin() + kBlockArea, kBlockAreaSize, n.blockArea.begin());
  // Content beyond the block area lies in an attribute right after the extra fields, so it is
  // looked for only when those fields end inside the slot.
  if (n.hasInlineData() && end > kGoodOldSize && end < slot.size())
    n.inlineTail = inlineAttribute(slot, end);
  return n;
}

bool Inode::isFastSymlink() const {
  // As e2fsprogs decides it: a target shorter than the block area is kept there.
  return (mode & kModeTypeMask) == kModeSymlink && !hasInlineData() && size > 0 &&
         size < kBlockAreaSize;
}

std::string permissionLetters(std::uint16_t mode) {
  static constexpr const char* kLetters[] = {"-OE", "-OW", "-OR", "-GE", "-GW",
                                             "-GR", "-UE", "-UW", "-UR"};
  std::string out;
  // Each set bit appends its letters, from other-execute at bit 0 up to user-read at bit 8. Mode
  // 0644 gives "-OR-GR-UW-UR", and a mode with no permission bits gives an empty string.
  for (int bit = 0; bit < 9; ++bit)
    if (mode & (1u << bit)) out += kLetters[bit];
  return out;
}

}  // namespace quarnel::ext
