// One row of the volume list: a volume found on the disk by its partition tables or by
// its boot sector.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// The file systems a volume can hold; RAW for one that is carved. Each has its row in
// fs/kinds.h.
enum class FsKind : std::uint8_t { Unknown, Ntfs, Fat16, Fat32, Exfat, Ext, HfsPlus, Raw };

// The three ways the lists write a size: "%lld   MB", "%lld  MB" and a bare "%lld".
enum class SizeStyle : std::uint8_t { ThreeBlanks, TwoBlanks, Bare };

struct VolumeRecord {
  // As the list shows it: the kind's name ("NTFS", "FAT32", "FAT64", "HFS+", "extX" ...), a
  // custom volume's own spelling, or a GPT partition's name where the kind is unknown.
  std::string fileSystem;
  std::string spareText;    // always empty
  std::string volumeIndex;  // decimal position in the list, from 0
  std::int64_t startSector = 0;
  // The size the table or boot sector gives, in sectors (0 when unknown).
  std::int64_t sizeSectors = 0;
  FsKind kind = FsKind::Unknown;
  // The size as the list gives it, in whole MiB rounded down; -1 when it gives none. The
  // parsers bound their reads by it.
  std::int64_t sizeMiB = -1;
  SizeStyle sizeStyle = SizeStyle::Bare;
};

// A kind's name as the volume list shows it: "NTFS", "FAT16", "FAT32", "FAT64", "extX", "HFS+",
// "RAW"; empty for Unknown.
std::string_view kindName(FsKind kind);
// A record of this kind: its kind, and its file system as the list shows it.
void setKind(VolumeRecord& record, FsKind kind);

// The volume's size in MiB as the list gives it (0 when it gives none).
std::int64_t volumeSizeMiB(const VolumeRecord& record);

// The most bytes a parser may read of the volume. The record's size is whole MiB rounded down,
// so the volume ends before one MiB more; never past the disk. Without a size: the rest.
std::uint64_t volumeReadLimit(const VolumeRecord& record, std::int64_t diskSectors);

std::string volumeSizeText(std::int64_t mib, SizeStyle style);
// The size as the list shows it: "200   MB", "200  MB", "200", or empty when it gives none.
std::string volumeSizeText(const VolumeRecord& record);

// The size in MiB and the way it is written.
void setSizeMiB(VolumeRecord& record, std::int64_t mib, SizeStyle style = SizeStyle::Bare);

}  // namespace quarnel
