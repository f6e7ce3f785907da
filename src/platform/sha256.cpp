/*
 * Computes SHA-256 through OpenSSL's EVP interface. State owns the digest context, update and
 * updateZeros feed it, and hex finalizes it into lowercase hexadecimal. sha256OfFile hashes a
 * whole file in 1 MiB reads.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/raw_file.h"

namespace quarnel {

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr); }
Sha256::~Sha256() = default;

void Sha256::update(ByteSpan data) { EVP_DigestUpdate(state_->ctx, data.data(), data.size()); }

void Sha256::updateZeros(std::uint64_t length) {
  // Zeros go in 64 KiB at a time, so 150000 bytes are fed as 65536, 65536 and 18928.
  static const std::array<unsigned char, 65536> zeros{};
  while (length > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, zeros.size()));
    EVP_DigestUpdate(state_->ctx, zeros.data(), n);
    length -= n;
  }
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(state_->ctx, digest, &n);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    // The high half of each byte comes first, so 0x3f prints as 3f.
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

std::string sha256OfFile(const std::string& path) {
  RawFile file;
  if (!file.open(path)) return {};
  Sha256 hash;
  std::vector<std::byte> buffer(1 << 20);
  for (std::uint64_t at = 0;;) {
    const std::int64_t n = file.readAt(at, MutableByteSpan(buffer));
    // A read error, like a file that cannot be opened, gives an empty string, never a partial
    // digest.
    if (n < 0) return {};
    if (n == 0) break;
    hash.update(ByteSpan(buffer.data(), static_cast<std::size_t>(n)));
    at += static_cast<std::uint64_t>(n);
  }
  return hash.hex();
}

}  // namespace quarnel
