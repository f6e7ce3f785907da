/*
 * Describes and opens the files, devices and VHDs that are offered as array members, before any
 * array uses them. A name that means a lost member is recognised first; anything else is opened
 * either as a VHD or as a raw file or device, as the caller chooses. describeMember reports the
 * kind and size in sectors, or why opening failed. openMemberSource hands back the opened source
 * itself.
 */
#include "storage/member_info.h"

#include <algorithm>
#include <cctype>

#include "storage/file_read_seek.h"
#include "storage/file_read_seek_raid.h"
#include "storage/file_read_seek_vhd.h"

namespace quarnel {

bool namesMissingMember(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  // Only the exact word "missing" is matched regardless of case; the array's own name for a lost
  // member is delegated to FileReadSeekRaid.
  return lower == "missing" || FileReadSeekRaid::isMissingName(name);
}

MemberInfo describeMember(const std::string& name, bool vhd) {
  MemberInfo info;
  // A lost member is reported with no size and no error.
  if (FileReadSeekRaid::isMissingName(name)) {
    info.kind = "missing";
    return info;
  }
  if (vhd) {
    FileReadSeekVHD source;
    if (source.open(name)) {
      info.kind = source.isFixed() ? "fixed VHD" : "dynamic VHD";
      info.sectors = source.sizeSectors();
    } else {
      info.error = source.lastError();
    }
  } else {
    RawFile file;
    if (file.open(name)) {
      // The opened file is moved into the reader, which is then asked whether it is a block
      // device.
      FileReadSeek source(std::move(file));
      info.kind = source.isBlockDevice() ? "block device" : "raw image";
      info.sectors = source.sizeSectors();
    } else {
      info.error = file.error();
    }
  }
  return info;
}

std::unique_ptr<readWriteInterface> openMemberSource(const std::string& name, bool vhd, std::string& error) {
  std::unique_ptr<readWriteInterface> out;
  if (vhd) {
    auto source = std::make_unique<FileReadSeekVHD>();
    // On failure the result stays null, and only error explains why.
    if (source->open(name)) out = std::move(source);
    else error = source->lastError();
  } else {
    RawFile file;
    if (file.open(name)) out = std::make_unique<FileReadSeek>(std::move(file));
    else error = file.error();
  }
  return out;
}

}  // namespace quarnel
