// Whether an assembled array looks like what a correct one shows: a partition table or a
// boot sector at sector 0 of the virtual disk, and, for a RAID-5 with every member present,
// parity holding on a sample of rows. Wrong member order, stripe size, layout or offsets
// otherwise pass in silence as "no volumes found" or a listing of garbage.
#pragma once

#include <string>

#include "storage/file_read_seek_raid.h"

namespace quarnel::app {

struct AssemblyCheck {
  bool startLooksRight = true;  // a table or boot sector at sector 0
  int sampledRows = 0;          // RAID-5 rows with data, all members present; 0: not checked
  int parityRows = 0;           // of them, rows whose units XOR to zero
  // The warning to give once, with a hint at what to check; empty when all looks right.
  std::string hint;
};

// Reads sector 0 of the opened disk and up to 64 rows of its members. One-member disks are
// taken as they are.
AssemblyCheck checkAssembly(FileReadSeekRaid& raid);

}  // namespace quarnel::app
