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
  std::uint8_t sectorsPerCluster = 0;  // as stored; above 0x80 some formatters mean 2^(256 - n)
  std::uint64_t totalSectors = 0;
  std::uint64_t mftCluster = 0;
  std::int8_t clustersPerRecord = 0;  // negative n: records of 2^-n bytes
  bool bootSignature = false;         // 0x55 0xAA at bytes 510..511

  static NtfsBootRecord decode(ByteSpan sector);
  bool ntfsName() const { return oemName.compare(0, 4, "NTFS") == 0; }
};

}  // namespace quarnel::ntfs_format
