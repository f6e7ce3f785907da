#include "storage/xor_spans.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quarnel {
namespace {

// Sources taken in one pass: more would spill the registers the compiler widens words into.
constexpr std::size_t kSourcesPerPass = 3;

std::uint64_t word(const std::byte* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// dst = the XOR of Count sources (zeros for none), or dst ^= it with Into: one pass of
// whole words that the compiler widens.
template <std::size_t Count, bool Into>
void xorPass(std::byte* __restrict dst, const std::byte* const* src, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w = Into ? word(dst + i) : 0;
    for (std::size_t k = 0; k < Count; ++k) w ^= word(src[k] + i);
    std::memcpy(dst + i, &w, 8);
  }
  for (; i < n; ++i) {
    std::byte b = Into ? dst[i] : std::byte{0};
    for (std::size_t k = 0; k < Count; ++k) b ^= src[k][i];
    dst[i] = b;
  }
}

template <bool Into>
void xorPass(std::byte* dst, const std::byte* const* src, std::size_t count, std::size_t n) {
  switch (count) {
    case 0: xorPass<0, Into>(dst, src, n); break;
    case 1: xorPass<1, Into>(dst, src, n); break;
    case 2: xorPass<2, Into>(dst, src, n); break;
    default: xorPass<kSourcesPerPass, Into>(dst, src, n); break;
  }
}

void xorRest(MutableByteSpan dst, std::span<const std::byte* const> sources, std::size_t from) {
  for (std::size_t k = from; k < sources.size(); k += kSourcesPerPass)
    xorPass<true>(dst.data(), sources.data() + k, std::min(sources.size() - k, kSourcesPerPass), dst.size());
}

}  // namespace

void xorOf(MutableByteSpan dst, std::span<const std::byte* const> sources) {
  const std::size_t first = std::min(sources.size(), kSourcesPerPass);
  xorPass<false>(dst.data(), sources.data(), first, dst.size());
  xorRest(dst, sources, first);
}

void xorInto(MutableByteSpan dst, std::span<const std::byte* const> sources) { xorRest(dst, sources, 0); }

bool allZero(ByteSpan bytes) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  // A cache line at a time: most sectors that hold data say so in their first.
  for (; i + 64 <= bytes.size(); i += 64) {
    for (std::size_t k = 0; k < 64; k += 8) any |= word(bytes.data() + i + k);
    if (any != 0) return false;
  }
  for (; i + 8 <= bytes.size(); i += 8) any |= word(bytes.data() + i);
  for (; i < bytes.size(); ++i) any |= static_cast<std::uint8_t>(bytes[i]);
  return any == 0;
}

}  // namespace quarnel
