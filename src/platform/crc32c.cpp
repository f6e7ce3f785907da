#include "platform/crc32c.h"

#include <isa-l/crc.h>

#include <algorithm>

namespace quarnel {

std::uint32_t crc32cUpdate(std::uint32_t crc, ByteSpan data) {
  // ISA-L takes an int length: long data goes in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  for (std::size_t at = 0; at < data.size(); at += kSlice) {
    const std::size_t n = std::min(kSlice, data.size() - at);
    crc = crc32_iscsi(const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(data.data() + at)),
                      static_cast<int>(n), crc);
  }
  return crc;
}

}  // namespace quarnel
