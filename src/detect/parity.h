// RAID-5 parity across members, each read at its own offset: a healthy array's members XOR
// to zero row by row, wherever its data lies.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/cached_member.h"

namespace quarnel::detect {

using Offsets = std::vector<std::int64_t>;

// A share of rows with data that XOR to zero at or above which parity is taken to hold.
inline constexpr double kParityHolds = 0.95;
// Rows with data below which a share says nothing.
inline constexpr std::int64_t kFewestParityRows = 16;

// Row k across the members into x; how many members hold data there.
int xorRow(const std::vector<CachedMember*>& members, const Offsets& offsets, std::int64_t k, Sector& x);

// Whether parity holds from the members' first rows on, judged from the first rows that hold
// data: a quick test for many sets, most of which fail within a few rows.
bool parityHoldsAtStart(const std::vector<CachedMember*>& members, const Offsets& offsets);

// The share of sampled rows, of those not all zero, whose XOR across the members is zero,
// from windows spread over the members; rows: how many were sampled.
double parityShare(const std::vector<CachedMember*>& members, const Offsets& offsets, std::int64_t& rows,
                   int windows = 64);

// Whether a share over so many rows says parity holds.
inline bool parityHolds(double share, std::int64_t rows) { return rows >= kFewestParityRows && share >= kParityHolds; }

}  // namespace quarnel::detect
