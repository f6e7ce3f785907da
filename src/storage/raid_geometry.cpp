/*
 * Maps each sector of an array's virtual disk to the member, and the sector on that member, that
 * holds it, for RAID-0, 1, 5, 6, 10 and linear arrays. For RAID-5 and RAID-6 it also names the
 * parity members, and for RAID-10 every copy. The row arithmetic follows md's placement rules.
 * Around mapSector sit helpers that count data members and tolerated losses, name layouts, convert
 * md's layout numbers to the ones used here, and size a RAID-10 array.
 */
#include "storage/raid_geometry.h"

#include <algorithm>
#include <limits>

namespace quarnel {
namespace {

// A run length that callers treat as unbounded; it is divided by four so that adding it to a
// sector number cannot overflow.
constexpr std::int64_t kEndless = std::numeric_limits<std::int64_t>::max() / 4;

bool ddfOrder(std::int32_t layout) {
  return layout == kDdfZeroRestart || layout == kDdfNRestart || layout == kDdfNContinue;
}

// md's raid5_compute_sector for RAID-6: P, Q and the member of data unit d of row r.
void raid6Place(std::int32_t layout, std::int64_t n, std::int64_t r, std::int64_t d, std::int64_t& p,
                std::int64_t& q, std::int64_t& m) {
  // Asymmetric rows: Q follows P; data skips both, and when P is last Q wraps to member 0.
  auto asymmetric = [&](std::int64_t parity) {
    // For n=5 under left-asymmetric: in row 0, P is member 4, Q wraps to 0 and data units 0..2 sit
    // on members 1..3. In row 1, P is 3 and Q is 4, so data sits on members 0..2.
    p = parity;
    q = p + 1;
    if (p == n - 1) {
      m = d + 1;
      q = 0;
    } else {
      m = d >= p ? d + 2 : d;
    }
  };
  switch (layout) {
    case kLeftAsymmetric: asymmetric(n - 1 - r % n); break;
    case kRightAsymmetric:
    case kDdfZeroRestart: asymmetric(r % n); break;
    case kDdfNRestart: asymmetric(n - 1 - (r + 1) % n); break;
    // In the symmetric layouts, data starts just after Q and wraps around: with n=5,
    // left-symmetric row 0 has P on 4, Q on 0 and data on 1, 2 and 3.
    case kRightSymmetric: p = r % n; q = (p + 1) % n; m = (p + 2 + d) % n; break;
    case kParityFirst: p = 0; q = 1; m = d + 2; break;
    case kParityLast: p = n - 2; q = n - 1; m = d; break;
    case kDdfNContinue: p = n - 1 - r % n; q = (p + n - 1) % n; m = (p + 1 + d) % n; break;
    // The "-6" layouts keep Q on the last member and rotate P and data over the first n-1.
    case kLeftAsymmetric6: p = n - 2 - r % (n - 1); q = n - 1; m = d >= p ? d + 1 : d; break;
    case kRightAsymmetric6: p = r % (n - 1); q = n - 1; m = d >= p ? d + 1 : d; break;
    case kLeftSymmetric6: p = n - 2 - r % (n - 1); q = n - 1; m = (p + 1 + d) % (n - 1); break;
    case kRightSymmetric6: p = r % (n - 1); q = n - 1; m = (p + 1 + d) % (n - 1); break;
    case kParityFirst6: p = 0; q = n - 1; m = d + 1; break;
    case kLeftSymmetric:
    default: p = n - 1 - r % n; q = (p + 1) % n; m = (p + 2 + d) % n; break;
  }
}

// The data unit's place in md's syndrome: DDF orders by member; md walks from the member after
// Q, counting data members only.
std::int32_t qSlotOf(std::int32_t layout, std::int64_t n, std::int64_t p, std::int64_t q, std::int64_t m) {
  if (ddfOrder(layout)) return static_cast<std::int32_t>(m);
  // The walk starts after Q, at member 0 when Q is last. For n=5 with P on 3, Q on 4 and data
  // member 2, the walk passes members 0 and 1, so the slot is 2.
  const std::int64_t d0 = q == n - 1 ? 0 : q + 1;
  std::int32_t slot = 0;
  for (std::int64_t i = d0; i != m; i = (i + 1) % n)
    if (i != p && i != q) ++slot;
  return slot;
}

void raid10Place(const RaidGeometry& g, std::int64_t k, std::int64_t w, SectorLocation& loc) {
  const std::int64_t n = g.members, s = g.stripeSectors;
  const std::int64_t nc = std::max(1, nearCopies(g)), fc = std::max(1, farCopies(g));
  std::int64_t setSize = n;
  // Bits 17-18 of the layout word set how many members form one set within which far copies
  // rotate; every other value uses the whole array.
  switch (g.layout >> 17 & 3) {
    case 1: setSize = std::max<std::int64_t>(1, n / fc); break;
    case 2: setSize = std::min(n, fc * nc); break;
    default: break;
  }
  // When n does not divide evenly, the last set takes the remainder; for example, n=5 with sets of
  // 2 has a last set of 3 that starts at member 2.
  const std::int64_t lastSetStart = (n / setSize - 1) * setSize;
  const std::int64_t lastSetSize = setSize + n % setSize;
  std::int64_t stride = s;
  if (!offsetCopies(g)) {
    // Far copies that are not offset copies sit a fixed number of chunks apart. With 1024 member
    // sectors, 128-sector chunks, n=4, nc=1 and fc=2, the array has 16 chunks, 8 chunks are used
    // per member, and the stride is 4 chunks, or 512 sectors.
    const std::int64_t arrayChunks = g.memberSectors / s / fc * n / nc;
    const std::int64_t used = (arrayChunks * nc * fc + n - 1) / n;
    stride = used / fc * s;
  }
  // Chunk k occupies nc consecutive members starting at k*nc mod n. With n=4 and nc=2, chunk 3
  // lands on members 2 and 3 in stripe 1.
  std::int64_t stripe = k * nc / n;
  std::int64_t dev = k * nc % n;
  if (offsetCopies(g)) stripe *= fc;
  std::int64_t sector = stripe * s + w;
  loc.copyCount = 0;
  for (std::int64_t i = 0; i < nc; ++i) {
    std::int64_t d = dev, at = sector;
    auto add = [&] {
      if (loc.copyCount >= kMaxCopies) return;
      loc.copyMember[static_cast<std::size_t>(loc.copyCount)] = static_cast<std::int32_t>(d);
      loc.copySector[static_cast<std::size_t>(loc.copyCount)] = at;
      ++loc.copyCount;
    };
    add();
    for (std::int64_t f = 1; f < fc; ++f) {
      const std::int64_t set = d / setSize;
      d += nc;
      // Each far copy moves nc members on, wrapping within its own set rather than across the
      // array.
      if (n % setSize != 0 && d > lastSetStart) {
        d = (d - lastSetStart) % lastSetSize + lastSetStart;
      } else {
        d = d % setSize + setSize * set;
      }
      at += stride;
      add();
    }
    // A near copy that passes the last member wraps to member 0 in the next stripe.
    if (++dev >= n) {
      dev = 0;
      sector += s;
    }
  }
  // The first copy found is the primary location.
  loc.member = loc.copyMember[0];
  loc.memberSector = loc.copySector[0];
}

}  // namespace

std::int32_t dataMembers(const RaidGeometry& g) {
  switch (g.level) {
    case 5: return g.members - 1;
    case 6: return g.members - 2;
    case 1: return 1;
    // RAID-10 counts one data member per group of near copies; far copies do not reduce the count.
    case 10: return std::max(1, g.members / std::max(1, nearCopies(g)));
    default: return g.members;
  }
}

int tolerance(const RaidGeometry& g) {
  switch (g.level) {
    case 5: return 1;
    case 6: return 2;
    case 1: return g.members - 1;
    // RAID-10 survives the loss of all copies but one, so it tolerates nc*fc-1 lost members;
    // RAID-0 and linear tolerate none.
    case 10: return std::max(1, nearCopies(g)) * std::max(1, farCopies(g)) - 1;
    default: return 0;
  }
}

std::string layoutText(std::int32_t level, std::int32_t layout) {
  static const char* const names[] = {"",
                                      "right-asymmetric",
                                      "left-asymmetric",
                                      "left-symmetric",
                                      "right-symmetric",
                                      "parity-first",
                                      "parity-last",
                                      "ddf-zero-restart",
                                      "ddf-N-restart",
                                      "ddf-N-continue",
                                      "left-asymmetric-6",
                                      "right-asymmetric-6",
                                      "left-symmetric-6",
                                      "right-symmetric-6",
                                      "parity-first-6"};
  if (level == 10) {
    RaidGeometry g;
    g.layout = layout;
    // Only plain near, far or offset layouts get short names, such as "n2" for two near copies or
    // "o2" for two offset copies; any other value is shown as the raw number.
    if ((layout >> 17) == 0 && nearCopies(g) >= 1 && farCopies(g) == 1 && !offsetCopies(g))
      return "n" + std::to_string(nearCopies(g));
    if ((layout >> 17) == 0 && nearCopies(g) == 1 && farCopies(g) > 1)
      return (offsetCopies(g) ? "o" : "f") + std::to_string(farCopies(g));
    return "layout " + std::to_string(layout);
  }
  // RAID-5 accepts names only up to right-symmetric and RAID-6 up to parity-first-6; any other
  // level gets "unknown".
  const std::int32_t last = level == 6 ? kParityFirst6 : level == 5 ? kRightSymmetric : 0;
  return layout >= 1 && layout <= last ? names[layout] : "unknown";
}

std::int32_t layoutFromMd(std::int32_t level, std::uint32_t md) {
  if (level == 10) {
    RaidGeometry g;
    g.layout = static_cast<std::int32_t>(md & 0x7FFFF);
    // Only bits 17-18 values 0 and 2 are accepted, and the result keeps the low 19 bits.
    const bool known = (md >> 17) == 0 || (md >> 17) == 2;
    return known && md <= 0x5FFFF && nearCopies(g) >= 1 && farCopies(g) >= 1 ? g.layout : 0;
  }
  switch (md) {
    case 0: return kLeftAsymmetric;
    case 1: return kRightAsymmetric;
    case 2: return kLeftSymmetric;
    case 3: return kRightSymmetric;
    default: break;
  }
  // md numbers 4 and above are RAID-6 only. 0 is returned for anything unrecognised, and
  // layoutText gives 0 no name.
  if (level != 6) return 0;
  switch (md) {
    case 4: return kParityFirst;
    case 5: return kParityLast;
    case 8: return kDdfZeroRestart;
    case 9: return kDdfNRestart;
    case 10: return kDdfNContinue;
    case 16: return kLeftAsymmetric6;
    case 17: return kRightAsymmetric6;
    case 18: return kLeftSymmetric6;
    case 19: return kRightSymmetric6;
    case 20: return kParityFirst6;
    default: return 0;
  }
}

std::int64_t raid10ArraySectors(const RaidGeometry& g, std::int64_t memberSectors) {
  const std::int64_t s = g.stripeSectors;
  const std::int64_t nc = std::max(1, nearCopies(g)), fc = std::max(1, farCopies(g));
  // With 1024 member sectors, 128-sector chunks, fc=2, n=4 and nc=1, this is 1024/128/2*4/1*128 =
  // 2048 sectors; whole chunks are counted before any multiplying.
  return memberSectors / s / fc * g.members / nc * s;
}

SectorLocation mapSector(const RaidGeometry& g, std::int64_t virtualSector) {
  const std::int64_t n = g.members;
  const std::int64_t s = g.stripeSectors;
  const std::int64_t k = virtualSector / s;
  const std::int64_t w = virtualSector % s;
  SectorLocation loc;
  // A read can continue on the same member only to the end of the current chunk.
  loc.runSectors = s - w;
  switch (g.level) {
    // RAID-5 leaves the switch and is placed by the code after it.
    case 5: break;
    case 6: {
      const std::int64_t row = k / (n - 2);
      std::int64_t p = 0, q = 0, m = 0;
      raid6Place(g.layout, n, row, k % (n - 2), p, q, m);
      loc.member = static_cast<std::int32_t>(m);
      loc.parityMember = static_cast<std::int32_t>(p);
      loc.qMember = static_cast<std::int32_t>(q);
      loc.qSlot = qSlotOf(g.layout, n, p, q, m);
      loc.memberSector = row * s + w;
      return loc;
    }
    case 10:
      raid10Place(g, k, w, loc);
      return loc;
    case 1:
      // Every member holds the whole disk at the same sector, so there is no run limit, and all
      // members, up to kMaxCopies, are listed as copies.
      loc.memberSector = virtualSector;
      loc.runSectors = kEndless;
      loc.copyCount = static_cast<std::int32_t>(std::min<std::int64_t>(n, kMaxCopies));
      for (std::int32_t i = 0; i < loc.copyCount; ++i) {
        loc.copyMember[static_cast<std::size_t>(i)] = i;
        loc.copySector[static_cast<std::size_t>(i)] = virtualSector;
      }
      return loc;
    case kLevelLinear: {
      std::int64_t start = 0;
      const auto count = static_cast<std::int32_t>(g.linearSectors.size());
      for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t size = g.linearSectors[static_cast<std::size_t>(i)];
        // A sector past the total size still maps to the last member, and its run is at least one
        // sector.
        if (virtualSector < start + size || i == count - 1) {
          loc.member = i;
          loc.memberSector = virtualSector - start;
          loc.runSectors = std::max<std::int64_t>(1, start + size - virtualSector);
          return loc;
        }
        start += size;
      }
      loc.memberSector = virtualSector;
      return loc;
    }
    default:
      // RAID-0 deals chunks round-robin over the members: chunk k goes to member k mod n, in row
      // k/n.
      loc.member = static_cast<std::int32_t>(k % n);
      loc.memberSector = (k / n) * s + w;
      return loc;
  }
  // With n=4, left-symmetric and 128-sector chunks, sector 1000 is chunk 7 at offset 104. That
  // gives row 2 and data index 1, so P is member 1, the data is on member 3, and the member sector
  // is 360.
  const std::int64_t row = k / (n - 1);
  const std::int64_t d = k % (n - 1);
  std::int64_t p = 0;
  std::int64_t m = 0;
  switch (g.layout) {
    case kRightAsymmetric: p = row % n; m = d < p ? d : d + 1; break;
    case kLeftAsymmetric: p = n - 1 - row % n; m = d < p ? d : d + 1; break;
    case kRightSymmetric: p = row % n; m = (p + 1 + d) % n; break;
    case kLeftSymmetric:
    default: p = n - 1 - row % n; m = (p + 1 + d) % n; break;
  }
  loc.member = static_cast<std::int32_t>(m);
  loc.parityMember = static_cast<std::int32_t>(p);
  loc.memberSector = row * s + w;
  return loc;
}

}  // namespace quarnel
