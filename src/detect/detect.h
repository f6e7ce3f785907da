// Proposes an array's parameters from its members: exactly from md or DDF metadata where it
// survives, otherwise by trying every level, order, stripe, layout and offset that fits the
// members and ranking each by what its virtual disk shows (a partition table, boot sectors
// where the table says, MFT records numbered where they lie, FAT chains, ext superblock
// backups, and RAID-5 parity). Reads samples, never whole members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "detect/member_metadata.h"
#include "platform/job.h"

namespace quarnel::detect {

struct DetectRequest {
  std::vector<std::string> members;  // as given; "missing" for a lost one
  int level = -1;                    // 0 or 5; -1: either
  bool vhd = false;                  // every member is a VHD file
  int maxResults = 5;
};

struct DetectCandidate {
  int level = 0;
  std::vector<std::string> members;  // in array order, "missing" where one is lost
  int layout = 3;
  std::int64_t stripe = 128;
  std::vector<std::int64_t> offsets;
  std::vector<std::int64_t> sizes;  // RAID-1, RAID-10, linear: sectors each member gives; empty: theirs
  std::int64_t arraySectors = 0;  // the size the metadata gives; 0 when unknown
  double score = 0;               // 0 to 1
  std::string evidence;           // one line
  bool fromMetadata = false;

  // The ARRAY options the other commands take: "-m b.img -m a.img -m missing -l 5 -p 3 -s 128 -o 0,0,0".
  std::string arrayOptions() const;
  // "RAID-5 left-symmetric, 3 members, stripe 128 sectors".
  std::string shapeText() const;
};

struct DetectedMember {
  std::string name;
  std::int64_t sectors = 0;
  MemberMetadata metadata;
  std::string error;
};

struct DetectResult {
  std::vector<DetectedMember> members;
  std::vector<DetectCandidate> candidates;  // best first
  std::vector<std::string> notes;           // stale members, foreign metadata
  std::string error;                        // why nothing could be tried
};

// Checks job at every chunk of its work; a stop keeps the candidates tried so far.
DetectResult detectArray(const DetectRequest& request, JobControl& job);

// Each member's metadata, for `members`.
std::vector<DetectedMember> describeMembers(const std::vector<std::string>& members, bool vhd);

}  // namespace quarnel::detect
