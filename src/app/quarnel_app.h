// What the pages share for the whole run: the one virtual disk and the texts every page
// reads. The array setup page replaces the disk each time it starts afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/session.h"

namespace quarnel::app {

inline constexpr const char* kAnotherInstance = "Another instance of application is already running";
inline constexpr const char* kCloseQuestion = "Do you want to Close Application ?";

struct CQuarnelApp {
  std::unique_ptr<RecoverySession> currentSource;  // null until the setup page starts
  std::int64_t currentDiskSectors = 0;
  std::string searchPattern;
  std::string rootLabel = "ROOT";

  // The setup page starting afresh: a new, unconfigured disk.
  RecoverySession& newArray() {
    currentSource = std::make_unique<RecoverySession>();
    return *currentSource;
  }
};

}  // namespace quarnel::app
