// The volume a record names, as every parser reads it: from its start sector to the size the
// list gives, rounded up to the next MiB (the list rounds down), never past the disk.
#pragma once

#include "storage/volume_reader.h"
#include "volumes/volume_record.h"

namespace quarnel {

inline VolumeReader volumeReaderFor(readWriteInterface& disk, const VolumeRecord& record) {
  // A custom volume given without an end ("0") runs to the end of the disk, as it always did
  // for NTFS and the FAT family.
  VolumeRecord sized = record;
  if (sized.sizeMiB == 0) sized.sizeMiB = -1;
  const std::uint64_t length = volumeReadLimit(sized, disk.sizeSectors());
  if (length == 0) return VolumeReader(disk, 0, 0);
  return VolumeReader(disk, static_cast<std::uint64_t>(record.startSector) * kSectorSize, length);
}

}  // namespace quarnel
