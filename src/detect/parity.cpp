#include "detect/parity.h"

#include <algorithm>

#include "storage/xor_spans.h"

namespace quarnel::detect {
namespace {

// Rows with data read from the start before judging.
constexpr int kStartRows = 64;
// Where the first data of a disk lies, mostly.
constexpr std::int64_t kStartSpan = 16384;
// Of the rows from the start, those that may fail: one in twenty.
constexpr int kStartFailShare = 20;
// Rows where three or more members hold data that must hold: see parityHoldsAtStart.
constexpr int kWideRows = 8;
// A window's rows: 8192 sampled rows over 64 windows.
constexpr std::int64_t kWindowRows = 8192 / 64;
// Rows with data after which the windows stop.
constexpr std::int64_t kEnoughRows = 1024;

}  // namespace

int xorRow(const std::vector<CachedMember*>& members, const Offsets& offsets, std::int64_t k, Sector& x) {
  x.fill(std::byte{0});
  int holding = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::byte* p = members[i]->sector(offsets[i] + k);
    holding += !isZero(p);
    xorInto(x, ByteSpan(p, kSectorBytes));
  }
  return holding;
}

// Rows where only two members hold data that agrees are no proof: on a sparse disk they are
// the rows with one data unit, whose parity copies it whatever the other members' offsets,
// and even with a member left out. Some rows with three or more must hold too.
bool parityHoldsAtStart(const std::vector<CachedMember*>& members, const Offsets& offsets) {
  std::int64_t rowsThere = kStartSpan;
  for (std::size_t i = 0; i < members.size(); ++i) rowsThere = std::min(rowsThere, members[i]->sectors() - offsets[i]);
  int rows = 0, failed = 0, wide = 0;
  Sector x;
  for (std::int64_t k = 0; k < rowsThere && rows < kStartRows; ++k) {
    if (k % kRunSectors == 0)
      for (std::size_t i = 0; i < members.size(); ++i) members[i]->prefetch(offsets[i] + k, kRunSectors);
    const int holding = xorRow(members, offsets, k, x);
    if (holding == 0) continue;
    ++rows;
    if (!isZero(x.data())) {
      if (++failed * kStartFailShare > kStartRows) return false;
    } else {
      wide += holding >= 3;
    }
  }
  return rows >= kFewestParityRows && failed * kStartFailShare <= rows && wide >= kWideRows;
}

double parityShare(const std::vector<CachedMember*>& members, const Offsets& offsets, std::int64_t& rows, int windows) {
  rows = 0;
  std::int64_t zero = 0;
  std::int64_t shortest = -1;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::int64_t have = members[i]->sectors() - offsets[i];
    if (shortest < 0 || have < shortest) shortest = have;
  }
  // Windows spread over the members: much of a disk is empty, and not always its end. They
  // are visited halving the gaps (0, 1/2, 1/4, 3/4, ...) until enough rows hold data.
  int bits = 0;
  while ((1 << bits) < windows) ++bits;
  Sector x;
  for (int visit = 0; visit < (1 << bits) && rows < kEnoughRows; ++visit) {
    int w = 0;
    for (int b = 0; b < bits; ++b) w |= ((visit >> b) & 1) << (bits - 1 - b);
    const std::int64_t start = shortest / (1 << bits) * w;
    for (std::size_t i = 0; i < members.size(); ++i)
      members[i]->prefetch(offsets[i] + start, std::min(kWindowRows, shortest - start));
    for (std::int64_t k = start; k < std::min(start + kWindowRows, shortest); ++k) {
      if (xorRow(members, offsets, k, x) == 0) continue;
      ++rows;
      zero += isZero(x.data());
    }
  }
  return rows > 0 ? static_cast<double>(zero) / static_cast<double>(rows) : 0;
}

}  // namespace quarnel::detect
