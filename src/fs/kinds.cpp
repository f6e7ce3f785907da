/*
 * Keeps one constant table of traits per file system and the look-ups over it. kindRow finds a
 * kind's row and falls back to the Unknown row. kindRows exposes every row after the first. Two
 * parsers turn a file-system name or a command-line option into a kind. Names are upper-cased
 * after leading whitespace is trimmed, while options must match the table's option column exactly,
 * letter case included.
 */
#include "fs/kinds.h"

#include <array>
#include <cctype>
#include <string>

namespace quarnel {
namespace {

// Unknown must stay the first row: kindRow falls back to kRows[0], and kindRows drops the first
// element by position.
constexpr std::array<KindRow, 8> kRows = {{
    // kind          option   parsed advanced deep  formatted ignoresCase
    {FsKind::Unknown, "", false, true, true, false, false},
    {FsKind::Ntfs, "ntfs", true, true, true, false, true},
    {FsKind::Fat16, "fat16", true, true, false, true, true},
    {FsKind::Fat32, "fat32", true, true, false, true, true},
    {FsKind::Exfat, "exfat", true, true, false, true, true},
    {FsKind::Ext, "ext", true, false, false, false, false},
    {FsKind::HfsPlus, "hfs+", true, false, true, false, true},
    {FsKind::Raw, "raw", false, true, true, false, false},
}};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const KindRow& kindRow(FsKind kind) {
  for (const KindRow& row : kRows)
    if (row.kind == kind) return row;
  // A kind missing from the table gets Unknown's row.
  return kRows[0];
}

std::span<const KindRow> kindRows() { return std::span<const KindRow>(kRows).subspan(1); }

FsKind kindFromName(std::string_view name) {
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  const std::string fs = upper(name);
  if (fs == "FAT32") return FsKind::Fat32;
  if (fs == "FAT64" || fs == "EXFAT") return FsKind::Exfat;
  if (fs == "FAT16" || fs == "FAT12" || fs == "FAT") return FsKind::Fat16;
  if (fs == "RAW") return FsKind::Raw;
  // rfind at position 0 is a starts-with test: "ntfs data" becomes "NTFS DATA" and so Ntfs, but
  // "NT" is Unknown.
  if (fs.rfind("NTF", 0) == 0) return FsKind::Ntfs;
  if (fs.rfind("EXT", 0) == 0) return FsKind::Ext;
  if (fs.rfind("HFS", 0) == 0) return FsKind::HfsPlus;
  return FsKind::Unknown;
}

FsKind kindFromOption(std::string_view option) {
  // The table's option is "hfs+", so the shorter "hfs" is accepted here. Matching is
  // case-sensitive: "NTFS" gives Unknown.
  if (option == "hfs") return FsKind::HfsPlus;
  for (const KindRow& row : kindRows())
    if (row.option == option) return row.kind;
  return FsKind::Unknown;
}

}  // namespace quarnel
