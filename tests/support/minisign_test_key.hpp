#pragma once
// A minisign (Ed25519) key pair made for one test, producing the public-key and signature files
// as base64 texts, the way release manifests and the build configuration carry them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pexalo::test {

class MinisignTestKey {
 public:
  MinisignTestKey();

  // The base64 of the public-key file ("untrusted comment: ..." and the key line).
  std::string public_key_file_base64() const;
  // The base64 of a signature file for `data`; `prehashed` signs the BLAKE2b-512 hash.
  std::string sign(std::string_view data, std::string_view trusted_comment = "timestamp:1700000000\tfile:pexalo",
                   bool prehashed = true) const;

 private:
  std::array<uint8_t, 8> key_id_{};
  std::array<uint8_t, 32> public_key_{};
  std::array<uint8_t, 64> secret_key_{};
};

std::string base64_encode(std::string_view bytes);

}  // namespace pexalo::test
