// What a sector holds, in the few ways detection tells sectors apart: empty or not, which
// content it is by hash, and its kind of content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"

namespace quarnel::detect {

inline constexpr std::size_t kSectorBytes = 512;
using Sector = std::array<std::byte, kSectorBytes>;

bool isZero(const std::byte* p, std::size_t n = kSectorBytes);

// FNV-1a over the sector: equal sectors found on two members are told apart by it.
std::uint64_t sectorHash(const std::byte* p);

enum class SectorKind { Empty, Sparse, Text, Mixed, Dense };

// Empty, sparse (mostly one byte value), text, dense (many distinct values) or mixed.
SectorKind sectorKind(const std::byte* p);

}  // namespace quarnel::detect
