/*
 * Turns each StatusCode into the short lower-case name the user is shown; a value outside the
 * enumeration, cast from an integer, gets "?".
 */
#include "platform/status.h"

namespace quarnel {

const char* statusName(StatusCode code) {
  switch (code) {
    case StatusCode::Ok: return "done";
    case StatusCode::NotThisFormat: return "not this format";
    case StatusCode::Damaged: return "damaged input";
    case StatusCode::IoError: return "I/O error";
    case StatusCode::Stopped: return "stopped";
    case StatusCode::BadRequest: return "bad request";
    case StatusCode::NotFound: return "not found";
  }
  return "?";
}

}  // namespace quarnel
