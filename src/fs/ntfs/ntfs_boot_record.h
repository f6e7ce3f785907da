// The NTFS boot sector's parameter block: sector and cluster sizes, where the MFT begins and
// how large its records are.
#pragma once

#include <cstdint>
#include <string>

#include "platform/bytes.h"

namespace quarnel::ntfs_format {

struct NtfsBootRecord {
  std::string oemName;  // bytes 3..10 as they stand: "NTFS    "
  std::uint16_t bytesPerSector = 0;
  std::uint8_t sectorsPerCluster = 0;  // as stored; above 0x80 it means 2^(256 - n)
  std::uint64_t totalSectors = 0;
  std::uint64_t mftCluster = 0;
  std::int8_t clustersPerRecord = 0;  // negative n: records of 2^-n bytes
  std::int8_t clustersPerIndexBlock = 0;  // the same encoding
  bool bootSignature = false;         // 0x55 0xAA at bytes 510..511

  static NtfsBootRecord decode(ByteSpan sector);
  bool ntfsName() const { return oemName.compare(0, 4, "NTFS") == 0; }
  // Sizes in bytes as Windows reads the bytes: a sectors-per-cluster byte above 0x80 is
  // 2^(256 - n) sectors (clusters of 64 KiB and more), a negative per-record or per-index
  // byte n is 2^-n bytes. 0 where the byte gives no size a volume can have.
  std::uint64_t clusterBytes() const;
  std::uint64_t recordBytes() const;
  std::uint64_t indexBlockBytes() const;
};

}  // namespace quarnel::ntfs_format
