// One row per file system: everything that differs between the kinds a volume can be, read
// from here by the recovery-mode page, the command line, the name look-up and the parser's
// dispatch; the name the volume list shows is kindName's. A new file system is a row and a
// folder.
#pragma once

#include <span>
#include <string_view>

#include "volumes/volume_record.h"

namespace quarnel {

struct KindRow {
  FsKind kind;
  std::string_view option;  // as the command line's --fs takes it: "ntfs", "exfat", "hfs+" ...
  bool parsed;              // a parser reads it (RAW is carved)
  bool advanced;            // the advanced mode and its candidate search
  bool deep;                // the deep mode
  bool formatted;           // the formatted-drive flag of the advanced mode
  bool ignoresCase;         // its names match whatever their letter case
};

// The row of a kind; Unknown has one too (every mode offered, nothing parsed).
const KindRow& kindRow(FsKind kind);
// Every row but Unknown's, in the order the command line lists them.
std::span<const KindRow> kindRows();

// The kind a file system's name stands for, whatever its letter case and leading blanks: a
// custom volume is "ntfs" or "fat64" where the tables say "NTFS" or "FAT64". Names of
// three letters or more are told apart by how they begin (a GPT partition named "NTFS data"
// is NTFS), as the recovery-mode page always told them.
FsKind kindFromName(std::string_view name);
// The kind an --fs option names ("hfs" too for HFS+); Unknown when none.
FsKind kindFromOption(std::string_view option);

}  // namespace quarnel
