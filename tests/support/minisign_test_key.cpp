/*
 * Makes minisign public keys and signatures in memory, so tests can sign data without stored key
 * files. The constructor draws a random key pair and key id; the public key and the signatures
 * carry that same id, which ties them together. Both results are whole minisign text files,
 * encoded in base64 once more as a single string.
 */
#include "support/minisign_test_key.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace pexalo::test {

std::string base64_encode(std::string_view bytes) {
  // The length includes the closing NUL, which the C-string constructor below drops again.
  std::vector<char> out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return std::string(out.data());
}

MinisignTestKey::MinisignTestKey() {
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignTestKey::public_key_file_base64() const {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  raw.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
  std::string file = "untrusted comment: minisign public key for tests\n" + base64_encode(raw) + "\n";
  return base64_encode(file);
}

std::string MinisignTestKey::sign(std::string_view data, std::string_view trusted_comment, bool prehashed) const {
  std::array<uint8_t, 64> signature{};
  // The prehashed form signs a 64-byte BLAKE2b digest instead of the data. The "ED" or "Ed" tag
  // below tells a verifier which form to check.
  if (prehashed) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_key_.data());
  } else {
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         secret_key_.data());
  }
  std::string sig_line = prehashed ? "ED" : "Ed";
  sig_line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  sig_line.append(reinterpret_cast<const char*>(signature.data()), signature.size());

  std::string comment_message(reinterpret_cast<const char*>(signature.data()), signature.size());
  // The second signature covers the first one's 64 bytes followed by the trusted comment, so
  // changing either makes it invalid. The comment must be a single line, as the file format is
  // read by lines.
  comment_message += trusted_comment;
  std::array<uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(comment_message.data()),
                       comment_message.size(), secret_key_.data());

  std::string file = "untrusted comment: signature from a test key\n" + base64_encode(sig_line) + "\n" +
                     "trusted comment: " + std::string(trusted_comment) + "\n" +
                     base64_encode(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) +
                     "\n";
  return base64_encode(file);
}

}  // namespace pexalo::test
