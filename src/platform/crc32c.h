// CRC-32C (Castagnoli) through Intel's ISA-L, which picks the CPU's own instruction.
#pragma once

#include <cstdint>

#include "platform/bytes.h"

namespace quarnel {

// The register carried on over data, without the inversions before and after: ext4 and btrfs
// chain their checksums this way, from a seed or ~0.
std::uint32_t crc32cUpdate(std::uint32_t crc, ByteSpan data);

}  // namespace quarnel
