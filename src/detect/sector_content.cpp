#include "detect/sector_content.h"

#include <algorithm>

#include "storage/xor_spans.h"

namespace quarnel::detect {
namespace {

// A sector where one byte value fills three quarters is sparse: a table, padding.
constexpr int kSparseTop = 384;
// Printable bytes in all but 32 of 512 make text.
constexpr int kTextBytes = 480;
// Compressed or random data uses most byte values; written structures fewer.
constexpr int kDenseDistinct = 160;

constexpr std::uint64_t kFnvBasis = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

}  // namespace

bool isZero(const std::byte* p, std::size_t n) { return allZero(ByteSpan(p, n)); }

std::uint64_t sectorHash(const std::byte* p) {
  std::uint64_t h = kFnvBasis;
  for (std::size_t i = 0; i < kSectorBytes; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * kFnvPrime;
  return h;
}

SectorKind sectorKind(const std::byte* p) {
  if (isZero(p)) return SectorKind::Empty;
  std::array<int, 256> counts{};
  int text = 0;
  for (std::size_t i = 0; i < kSectorBytes; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    ++counts[b];
    text += (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t';
  }
  const int top = *std::max_element(counts.begin(), counts.end());
  if (top >= kSparseTop) return SectorKind::Sparse;
  if (text >= kTextBytes) return SectorKind::Text;
  int distinct = 0;
  for (int c : counts) distinct += c > 0;
  return distinct >= kDenseDistinct ? SectorKind::Dense : SectorKind::Mixed;
}

}  // namespace quarnel::detect
