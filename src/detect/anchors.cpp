#include "detect/anchors.h"

namespace quarnel::detect {

bool hasBootSignature(ByteSpan s) { return le16(s, 510) == 0xAA55; }

bool isNtfsBoot(ByteSpan s) { return hasText(s, 3, "NTFS    ") && hasBootSignature(s); }
bool isExfatBoot(ByteSpan s) { return hasText(s, 3, "EXFAT   ") && hasBootSignature(s); }
bool isFatBoot(ByteSpan s) {
  if (!hasBootSignature(s)) return false;
  const std::uint16_t bps = le16(s, 11);
  const std::uint8_t spc = u8(s, 13);
  return (bps == 512 || bps == 1024 || bps == 2048 || bps == 4096) && spc != 0 && (spc & (spc - 1)) == 0 &&
         le16(s, 14) != 0 && u8(s, 16) >= 1 && u8(s, 16) <= 2 && (hasText(s, 0x36, "FAT") || hasText(s, 0x52, "FAT32"));
}

bool isMbr(ByteSpan s) {
  if (!hasBootSignature(s) || isNtfsBoot(s) || isExfatBoot(s) || isFatBoot(s)) return false;
  int used = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t e = 446 + 16 * static_cast<std::size_t>(k);
    const std::uint8_t status = u8(s, e), type = u8(s, e + 4);
    if (type == 0) continue;
    if (status != 0 && status != 0x80) return false;
    if (le32(s, e + 8) == 0 || le32(s, e + 12) == 0) return false;
    ++used;
  }
  return used > 0;
}

bool isExtSuperblock(ByteSpan third) { return le16(third, 0x38) == 0xEF53; }

bool isHfsPlusHeader(ByteSpan third) {
  return (hasText(third, 0, "H+") && be16(third, 2) == 4) || (hasText(third, 0, "HX") && be16(third, 2) == 5);
}

bool isAnchor(ByteSpan first, ByteSpan third) {
  return isMbr(first) || isNtfsBoot(first) || isExfatBoot(first) || isFatBoot(first) || isExtSuperblock(third) ||
         isHfsPlusHeader(third);
}

}  // namespace quarnel::detect
