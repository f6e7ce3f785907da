/*
 * Bounds each read to the volume's length and zero-fills what lies past its end, then turns the
 * volume offset into a source byte offset for one positional readAt; first copies the reader with
 * a shorter length.
 */
#include "storage/volume_reader.h"

#include <algorithm>
#include <limits>

namespace quarnel {

VolumeRead VolumeReader::read(std::uint64_t offset, MutableByteSpan out) const {
  VolumeRead r;
  r.requested = out.size();
  // inside is the part of the request below length_; e.g. length_ 1000, offset 900 and 512 bytes
  // give inside 100, and the other 412 bytes are zeroed.
  r.inside = offset < length_ ? static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), length_ - offset)) : 0;
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(r.inside), out.end(), std::byte{0});
  if (r.inside == 0) return r;
  const MutableByteSpan inside = out.first(r.inside);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A volume the source cannot address at all is unreadable, not past its end.
  if (first_ > kMax || offset > kMax - first_) {
    std::fill(inside.begin(), inside.end(), std::byte{0});
    r.readable = false;
    return r;
  }
  r.readable = source_->readAt(static_cast<std::int64_t>(first_ + offset), inside);
  return r;
}

VolumeReader VolumeReader::first(std::uint64_t length) const {
  VolumeReader v = *this;
  v.length_ = std::min(length, length_);
  return v;
}

}  // namespace quarnel
