// The XOR of equal-length byte spans, a word at a time: the RAID reader rebuilds a lost
// member with it, and detection and the assembly check test parity with it.
#pragma once

#include <cstddef>
#include <span>

#include "platform/bytes.h"

namespace quarnel {

// dst = the XOR of the sources, each at least dst.size() bytes (zeros for no source). No
// source may overlap dst.
void xorOf(MutableByteSpan dst, std::span<const std::byte* const> sources);
// dst ^= the XOR of the sources.
void xorInto(MutableByteSpan dst, std::span<const std::byte* const> sources);
inline void xorInto(MutableByteSpan dst, ByteSpan source) {
  const std::byte* one[] = {source.data()};
  xorInto(dst, one);
}

// Whether every byte is zero.
bool allZero(ByteSpan bytes);

}  // namespace quarnel
