// Where a sector of the virtual disk lives on the members: a pure function of the array's
// shape, kept apart from all I/O so it can be checked by table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel {

// RAID-5 parity layouts, and RAID-6 layouts with P where these put it and Q beside it. P is
// the parity member of row R, n the member count, D the data unit within the row.
enum ParityLayout : std::int32_t {
  kRightAsymmetric = 1,  // P = R mod n,           data D on D (D < P) or D + 1
  kLeftAsymmetric = 2,   // P = n - 1 - (R mod n), data D on D (D < P) or D + 1
  kLeftSymmetric = 3,    // P = n - 1 - (R mod n), data D on (P + 1 + D) mod n
  kRightSymmetric = 4,   // P = R mod n,           data D on (P + 1 + D) mod n
  // RAID-6 only, in the order of md's algorithms.
  kParityFirst = 5,       // P on member 0, Q on 1
  kParityLast = 6,        // P on n - 2, Q on n - 1
  kDdfZeroRestart = 7,    // DDF rotating parity 0 with data restart
  kDdfNRestart = 8,       // DDF rotating parity N with data restart
  kDdfNContinue = 9,      // DDF rotating parity N with data continuation (mdadm's DDF RAID-6)
  kLeftAsymmetric6 = 10,  // a RAID-5 layout over the first n - 1 members, Q on the last
  kRightAsymmetric6 = 11,
  kLeftSymmetric6 = 12,
  kRightSymmetric6 = 13,
  kParityFirst6 = 14,
};

inline constexpr std::int32_t kLevelLinear = 99;  // md linear, JBOD, spanned volumes

// RAID-10's layout is md's word: near copies in bits 0-7, far copies in bits 8-15, bit 16
// for the offset layout, bits 17-18 the far-set rule (0: all members one set).
inline constexpr std::int32_t raid10Layout(int nearCopies, int farCopies, bool offset) {
  return nearCopies | farCopies << 8 | (offset ? 1 << 16 : 0);
}

struct RaidGeometry {
  constexpr RaidGeometry() = default;
  constexpr RaidGeometry(std::int32_t level, std::int32_t members, std::int32_t layout = kLeftSymmetric,
               std::int64_t stripeSectors = 128, std::int64_t memberSectors = 0)
      : level(level), members(members), layout(layout), stripeSectors(stripeSectors), memberSectors(memberSectors) {}

  std::int32_t level = 0;          // 0, 1, 5, 6, 10 or kLevelLinear
  std::int32_t members = 1;        // n
  std::int32_t layout = kLeftSymmetric;
  std::int64_t stripeSectors = 128;
  // RAID-10 far layout: sectors of each member's data area the array uses, which sets how far
  // apart the copies lie. Linear: each member's data sectors, in order.
  std::int64_t memberSectors = 0;
  std::vector<std::int64_t> linearSectors;
};

inline constexpr int kMaxCopies = 32;

struct SectorLocation {
  std::int32_t member = 0;
  std::int64_t memberSector = 0;   // counted from the member's data offset
  std::int32_t parityMember = -1;  // RAID-5 and RAID-6: P
  std::int32_t qMember = -1;       // RAID-6: Q
  std::int32_t qSlot = -1;         // RAID-6: this unit's coefficient in Q is {02} to this power
  std::int64_t runSectors = 0;     // sectors from here on that follow on the same member
  // RAID-1 and RAID-10: every copy of the sector, the first being member/memberSector.
  std::int32_t copyCount = 0;
  std::array<std::int32_t, kMaxCopies> copyMember{};
  std::array<std::int64_t, kMaxCopies> copySector{};
};

// Requires members >= 1 (>= 3 for RAID-5, >= 4 for RAID-6), stripeSectors >= 1 and
// virtualSector >= 0; RAID-10 at most kMaxCopies copies, within the members; linear
// linearSectors of the member count, each >= 1, and virtualSector below their sum.
SectorLocation mapSector(const RaidGeometry& g, std::int64_t virtualSector);

// Data units per row: n for RAID-0, n - 1 for RAID-5, n - 2 for RAID-6, 1 for RAID-1, for
// RAID-10 n over the near copies (whole rows only when they divide n), n for linear.
std::int32_t dataMembers(const RaidGeometry& g);

// RAID-10's parts of its layout word.
inline int nearCopies(const RaidGeometry& g) { return g.layout & 0xFF; }
inline int farCopies(const RaidGeometry& g) { return g.layout >> 8 & 0xFF; }
inline bool offsetCopies(const RaidGeometry& g) { return (g.layout >> 16 & 1) != 0; }
// Members that lose no data when missing together: one less than the copies for RAID-1 and
// RAID-10 (at least; which ones matters), 1 for RAID-5, 2 for RAID-6, 0 otherwise.
int tolerance(const RaidGeometry& g);

// md's name of a RAID-5, RAID-6 or RAID-10 layout ("left-symmetric-6", "ddf-N-continue", "o2");
// "unknown" when it has none.
std::string layoutText(std::int32_t level, std::int32_t layout);
// Our layout from md's algorithm number (RAID-5, RAID-6) or layout word (RAID-10); 0 when
// unknown or damaged.
std::int32_t layoutFromMd(std::int32_t level, std::uint32_t md);

// The RAID-10 array's size in sectors for members of memberSectors each, as md sizes it.
std::int64_t raid10ArraySectors(const RaidGeometry& g, std::int64_t memberSectors);

}  // namespace quarnel
