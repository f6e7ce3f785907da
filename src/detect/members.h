// The members detection reads: each present one opened once and read through its cache, and
// where each one's data visibly begins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detect/cached_member.h"

namespace quarnel::detect {

// Where a member's data may begin: its first 4 MiB are searched for an anchor.
inline constexpr std::int64_t kAnchorSearchSectors = 8192;
// Past a run of zeros in front, data is looked for in the first 32 MiB; the lost-sector
// search looks as far.
inline constexpr std::int64_t kFirstDataSearchSectors = 65536;

struct Members {
  std::vector<std::unique_ptr<CachedMember>> cached;
  std::vector<std::string> names;  // of the present members, as given, in the same order
  int givenMissing = 0;            // members named "missing"

  std::size_t count() const { return cached.size(); }
  std::vector<CachedMember*> all() const;
  // The member of that name; null for a missing one. A name given twice reads its last copy.
  CachedMember* byName(const std::string& name) const;
  // Its index among the present members; count() when none.
  std::size_t indexOf(const std::string& name) const;
};

struct MemberStarts {
  // Per member: the first sector that opens a table, a boot sector or a superblock; -1: none.
  std::vector<std::int64_t> anchorAt;
  // Per member: where data begins after a run of zeros in front; 0 when sector 0 holds data.
  // The offset is there or whole units before it.
  std::vector<std::int64_t> firstData;
};

MemberStarts findStarts(Members& members);

}  // namespace quarnel::detect
