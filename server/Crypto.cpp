/*
 * Wraps OpenSSL's generator and digests and turns their bytes into lower-case hex. Random
 * functions report failure as an empty optional, digests as an empty string.
 */
#include "server/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

namespace croquet::server {
namespace {

std::string Hex(const unsigned char* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    // High half first: byte 0x2f becomes "2f", so the text is twice as long as the data.
    out[2 * i] = digits[data[i] >> 4];
    out[2 * i + 1] = digits[data[i] & 15];
  }
  return out;
}

std::string DigestHex(const std::string& data, const EVP_MD* md) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // A real digest is never empty, so an empty result can only mean failure.
  if (EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr) != 1) return {};
  return Hex(digest, size);
}

}  // namespace

std::optional<std::string> RandomHex(int bytes) {
  std::vector<unsigned char> buffer(static_cast<size_t>(bytes));
  if (RAND_bytes(buffer.data(), bytes) != 1) return std::nullopt;
  return Hex(buffer.data(), buffer.size());
}

std::optional<uint64_t> RandomNumber() {
  unsigned char buffer[8];
  if (RAND_bytes(buffer, sizeof buffer) != 1) return std::nullopt;
  uint64_t n;
  // Byte order does not matter, as the bytes are random.
  std::memcpy(&n, buffer, sizeof n);
  return n;
}

std::string Sha1Hex(const std::string& data) { return DigestHex(data, EVP_sha1()); }
std::string Sha256Hex(const std::string& data) { return DigestHex(data, EVP_sha256()); }

}  // namespace croquet::server
