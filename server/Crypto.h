// Random tokens and digests, from OpenSSL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace croquet::server {

/// `bytes` random bytes from the operating system's generator, in lower-case hex; none when the
/// generator fails.
std::optional<std::string> RandomHex(int bytes);
/// A random number from the same generator.
std::optional<uint64_t> RandomNumber();
std::string Sha1Hex(const std::string& data);
std::string Sha256Hex(const std::string& data);

}  // namespace croquet::server
