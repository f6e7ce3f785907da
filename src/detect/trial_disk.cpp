/*
 * Presents a candidate's virtual disk: the constructor sizes it to whole stripes that every
 * present member reaches past its offset, and each read maps a virtual sector through mapSector to
 * a member sector, copying it or, for the null slot, XORing that row's present sectors.
 */
#include "detect/trial_disk.h"

#include <algorithm>
#include <cstring>

#include "storage/xor_spans.h"

namespace quarnel::detect {

TrialDisk::TrialDisk(std::vector<CachedMember*> slots, RaidGeometry g, std::vector<std::int64_t> offsets)
    : slots_(std::move(slots)), g_(g), offsets_(std::move(offsets)) {
  std::int64_t shortest = -1;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) continue;
    const std::int64_t have = slots_[i]->sectors() - offsets_[i];
    if (shortest < 0 || have < shortest) shortest = have;
  }
  // With no present member, or an offset past a member's end, size becomes zero and every read
  // fails.
  shortest = std::max<std::int64_t>(shortest, 0);
  // E.g. shortest 1000, stripeSectors 128, three data members: 1000/128 = 7, so 7*128*3 = 2688
  // sectors.
  size_ = shortest / g_.stripeSectors * g_.stripeSectors * dataMembers(g_);
}

bool TrialDisk::read(std::int64_t v, std::byte* out) {
  if (v < 0 || v >= size_) return false;
  const SectorLocation loc = mapSector(g_, v);
  const auto m = static_cast<std::size_t>(loc.member);
  if (slots_[m]) {
    std::memcpy(out, slots_[m]->sector(offsets_[m] + loc.memberSector), kSectorBytes);
    return true;
  }
  row_.clear();
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i]) row_.push_back(slots_[i]->sector(offsets_[i] + loc.memberSector));
  xorOf(MutableByteSpan(out, kSectorBytes), row_);
  return true;
}

bool TrialDisk::read(std::int64_t v, std::size_t count, std::vector<std::byte>& out) {
  out.resize(count * kSectorBytes);
  for (std::size_t i = 0; i < count; ++i)
    if (!read(v + static_cast<std::int64_t>(i), out.data() + i * kSectorBytes)) return false;
  return true;
}

}  // namespace quarnel::detect
