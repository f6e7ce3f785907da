// What a prospective array member is, before it takes part in an array.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/read_write_interface.h"

namespace quarnel {

struct MemberInfo {
  std::string kind;           // "block device", "raw image", "dynamic VHD", "fixed VHD", "missing"
  std::int64_t sectors = 0;   // size in 512-byte sectors
  std::string error;          // why it could not be opened; empty when it could
};

// Whether a member name stands for a lost member: "missing" in any letter case, as the
// command line takes it, or the window's own name for one.
bool namesMissingMember(const std::string& name);

MemberInfo describeMember(const std::string& name, bool vhd);

// The member opened read-only as a source of its own sectors (a VHD's data, a device's or an
// image's bytes); null with why in error.
std::unique_ptr<readWriteInterface> openMemberSource(const std::string& name, bool vhd, std::string& error);

}  // namespace quarnel
