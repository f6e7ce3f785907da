// SHA-256 of a stream of bytes (OpenSSL's libcrypto), for the record a save hands over.
#pragma once

#include <memory>
#include <string>

#include "platform/bytes.h"

namespace quarnel {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(ByteSpan data);
  // Bytes of value zero, as a hole reads.
  void updateZeros(std::uint64_t length);
  // The digest as 64 lowercase hexadecimal digits; the object is spent after it.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 of a file already on disk; empty when it cannot be read.
std::string sha256OfFile(const std::string& path);

}  // namespace quarnel
