#pragma once
// SipHash with 128-bit output over a byte string and a 128-bit key (k0, k1). The embedded asset
// table hashes its keys with SipHash-1-3; SipHash-2-4 is the reference variant with published
// test vectors.

#include <cstdint>
#include <span>
#include <string_view>

namespace pexalo {

struct Hash128 {
  uint64_t h1 = 0;  // first half of the output (its bytes come first, little-endian)
  uint64_t h2 = 0;  // second half
  bool operator==(const Hash128&) const = default;
};

Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::span<const uint8_t> data);
Hash128 siphash24_128(uint64_t k0, uint64_t k1, std::span<const uint8_t> data);

inline Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view text) {
  return siphash13_128(k0, k1, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace pexalo
