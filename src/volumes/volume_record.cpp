/*
 * Maps a file-system kind to the name the volume list shows, and turns a record's whole-MiB size
 * into list text and into a byte bound for parsers. setKind keeps kind and fileSystem in step, and
 * setSizeMiB sets the size with its text style, where -1 marks no size.
 */
#include "volumes/volume_record.h"

namespace quarnel {

std::string_view kindName(FsKind kind) {
  switch (kind) {
    case FsKind::Ntfs: return "NTFS";
    case FsKind::Fat16: return "FAT16";
    case FsKind::Fat32: return "FAT32";
    case FsKind::Exfat: return "FAT64";
    case FsKind::Ext: return "extX";
    case FsKind::HfsPlus: return "HFS+";
    case FsKind::Raw: return "RAW";
    case FsKind::Unknown: break;
  }
  // Unknown falls through to here and gets an empty name, so setKind with Unknown clears
  // fileSystem.
  return {};
}

void setKind(VolumeRecord& record, FsKind kind) {
  record.kind = kind;
  record.fileSystem = std::string(kindName(kind));
}

std::int64_t volumeSizeMiB(const VolumeRecord& record) { return record.sizeMiB > 0 ? record.sizeMiB : 0; }

std::uint64_t volumeReadLimit(const VolumeRecord& record, std::int64_t diskSectors) {
  // A negative start, or one at or past the disk's end, leaves nothing to read; a disk size of 0
  // or less lands here too.
  if (record.startSector < 0 || diskSectors <= record.startSector) return 0;
  const auto rest = static_cast<std::uint64_t>(diskSectors - record.startSector) * 512;
  if (record.sizeMiB < 0) return rest;
  const auto mib = static_cast<std::uint64_t>(record.sizeMiB);
  // The volume ends before mib + 1 MiB, so that is the bound unless the disk ends first: 200 MiB
  // with 1000 MiB left gives 201 MiB, while 1000 MiB or more gives the rest.
  return mib >= rest / 1048576 ? rest : (mib + 1) * 1048576;
}

std::string volumeSizeText(std::int64_t mib, SizeStyle style) {
  std::string text = std::to_string(mib);
  switch (style) {
    case SizeStyle::ThreeBlanks: return text + "   MB";
    case SizeStyle::TwoBlanks: return text + "  MB";
    case SizeStyle::Bare: break;
  }
  return text;
}

std::string volumeSizeText(const VolumeRecord& record) {
  // Only -1 gives empty text; a size of 0 is still written.
  return record.sizeMiB < 0 ? std::string() : volumeSizeText(record.sizeMiB, record.sizeStyle);
}

void setSizeMiB(VolumeRecord& record, std::int64_t mib, SizeStyle style) {
  record.sizeMiB = mib;
  record.sizeStyle = style;
}

}  // namespace quarnel
