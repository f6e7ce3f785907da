// Evidence per file system: each reads a volume of a trial's disk through the structures
// that must lie where its boot sector or superblock says, and scores what it finds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detect/score.h"

namespace quarnel::detect {

// Folders followed and files' ends checked per volume: enough to reach past the first stripe
// units, few enough for thousands of trials.
inline constexpr int kMostFolders = 48;
inline constexpr std::size_t kMostFiles = 48;

// The weights of the checks: one folder, file or index block found where it belongs counts
// one; a structure the whole volume hangs on (its table, a copy of it, the superblocks)
// counts as two.
inline constexpr double kItemWeight = 1;
inline constexpr double kStructureWeight = 2;

// v: the volume's first sector on the disk; boot: its boot sector.
void scoreNtfs(TrialDisk& d, std::int64_t v, ByteSpan boot, Score& s);
void scoreFat(TrialDisk& d, std::int64_t v, ByteSpan boot, bool exfat, Score& s);
// super: the superblock's first 1024 bytes.
void scoreExt(TrialDisk& d, std::int64_t v, ByteSpan super, Score& s);

// The volumes a table at sector 0 names (GPT, or MBR with its chain of EBRs), each EBR
// checked on the way; table says which.
std::vector<std::int64_t> tableVolumes(TrialDisk& d, ByteSpan mbr, Score& s, std::string& table);

}  // namespace quarnel::detect
