// The array a technician describes: members in order, level, stripe, layout and offsets, as
// plain values the window and the command line fill alike, and the virtual disk they give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/file_read_seek_raid.h"
#include "storage/member_info.h"

namespace quarnel::app {

struct ArraySettings {
  std::vector<std::string> members;  // paths, or "missing"
  int level = 0;                     // 0, 1, 5, 6, 10 or kLevelLinear
  std::int64_t stripe = 128;
  std::string layout = "left-symmetric";  // RAID-10 takes this default as n2
  std::string offsets;  // comma-separated sectors; empty: probed
  bool vhd = false;     // every member is a VHD file, whatever its name
  // Sectors of each member's data area the array uses (RAID-1, RAID-10, linear): one number
  // for all members or one per member; empty: what the members hold.
  std::string sizes;
};

// Parses "1|right-asymmetric" ... "4|right-symmetric"; 0 when unknown.
std::int32_t parseLayout(const std::string& text);
std::string layoutName(std::int32_t layout);
// The layout of a level by md's names: RAID-5 as above, RAID-6 (left-symmetric, parity-first,
// left-symmetric-6, ddf-N-continue or ddf ...), RAID-10 (n2, f2, o2, n3 ...: md's layout
// word); 0 when unknown. Levels without a layout give kLeftSymmetric.
std::int32_t parseLayout(const std::string& text, int level);
std::string layoutName(std::int32_t layout, int level);
// "RAID-6", "linear" ...; the level's number for --level ("linear" for kLevelLinear).
std::string levelName(int level);
std::string levelOption(int level);

// Configures raid from the settings (probing member offsets when none are given) without
// opening it. False with a reason on bad values.
bool configureArray(const ArraySettings& settings, FileReadSeekRaid& raid, std::string& error);

}  // namespace quarnel::app
