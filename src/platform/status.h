// How an operation inside the engine ended: one value for every failure, with the message the
// user sees. The front ends turn it into what they show: a box in the window, a line and an
// exit status on the command line.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel {

enum class StatusCode : std::uint8_t {
  Ok,             // the work ran to its end
  NotThisFormat,  // the input is not of the kind asked for (no boot sector, no superblock)
  Damaged,        // the input is of that kind but not what it should be
  IoError,        // reading the input or writing the output failed
  Stopped,        // a stop request ended it; what was found so far is kept
  BadRequest,     // what was asked for cannot be meant (settings that contradict each other)
  NotFound,       // what was asked for is not there (no such volume, no such path)
};

struct Status {
  StatusCode code = StatusCode::Ok;
  std::string message;  // why, for every code but Ok (may be empty for Stopped)

  static Status done() { return {}; }
  static Status notThisFormat(std::string why) { return {StatusCode::NotThisFormat, std::move(why)}; }
  static Status damaged(std::string why) { return {StatusCode::Damaged, std::move(why)}; }
  static Status ioError(std::string why) { return {StatusCode::IoError, std::move(why)}; }
  static Status stopped(std::string why = {}) { return {StatusCode::Stopped, std::move(why)}; }
  static Status badRequest(std::string why) { return {StatusCode::BadRequest, std::move(why)}; }
  static Status notFound(std::string why) { return {StatusCode::NotFound, std::move(why)}; }
  bool ok() const { return code == StatusCode::Ok; }
};

// "done", "not this format", "damaged input", "I/O error", "stopped", "bad request", "not found".
const char* statusName(StatusCode code);

}  // namespace quarnel
