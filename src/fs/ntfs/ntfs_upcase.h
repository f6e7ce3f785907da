// $UpCase, the table by which NTFS takes two names for one when their letter case differs.
#pragma once

#include <optional>

#include "platform/bytes.h"
#include "platform/text.h"

namespace quarnel {

inline constexpr std::size_t kNtfsUpcaseBytes = 65536 * 2;

// The upper case of every UTF-16 unit, as 65,536 little-endian units. Anything else (a
// damaged or cut file, a table that does not even raise ASCII letters) is none, and names
// then compare by Unicode's folding.
std::optional<UpcaseTable> decodeNtfsUpcase(ByteSpan bytes);

}  // namespace quarnel
