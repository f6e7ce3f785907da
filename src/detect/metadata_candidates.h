// The candidates the members' own md or DDF metadata describes: one per array they name (a
// DDF container may hold several), stale, failed and spare members left out with a note.
#pragma once

#include <string>
#include <vector>

#include "detect/detect.h"

namespace quarnel::detect {

std::vector<DetectCandidate> metadataCandidates(const std::vector<DetectedMember>& members,
                                                std::vector<std::string>& notes);

}  // namespace quarnel::detect
