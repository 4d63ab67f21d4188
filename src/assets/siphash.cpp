/*
 * Implements 128-bit SipHash as one template, where C is the rounds per message word and D the
 * rounds before each output half; the public functions only pick the counts. Words are assembled
 * little-endian from single bytes, so a table generated on one machine matches lookups on another.
 */
#include "assets/siphash.hpp"

#include <bit>
#include <cstring>

namespace pexalo {

namespace {

struct SipState {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

uint64_t load_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

template <int C, int D>
Hash128 siphash128(uint64_t k0, uint64_t k1, std::span<const uint8_t> data) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  // Sets the 128-bit variant apart from the 64-bit one, which leaves v1 unchanged here.
  s.v1 ^= 0xee;

  const size_t full = data.size() / 8 * 8;
  for (size_t i = 0; i < full; i += 8) {
    const uint64_t m = load_le64(data.data() + i);
    s.v3 ^= m;
    for (int r = 0; r < C; ++r) s.round();
    s.v0 ^= m;
  }
  // The last word carries the length modulo 256 in its top byte and the leftover bytes below. For
  // 11 bytes, three fill bits 0 to 23 and the value 11 sits in bits 56 to 63.
  uint64_t b = static_cast<uint64_t>(data.size()) << 56;
  for (size_t i = full; i < data.size(); ++i) b |= static_cast<uint64_t>(data[i]) << (8 * (i - full));
  s.v3 ^= b;
  for (int r = 0; r < C; ++r) s.round();
  s.v0 ^= b;

  s.v2 ^= 0xee;
  for (int r = 0; r < D; ++r) s.round();
  Hash128 out;
  out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  for (int r = 0; r < D; ++r) s.round();
  out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

}  // namespace

Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::span<const uint8_t> data) {
  return siphash128<1, 3>(k0, k1, data);
}

Hash128 siphash24_128(uint64_t k0, uint64_t k1, std::span<const uint8_t> data) {
  return siphash128<2, 4>(k0, k1, data);
}

}  // namespace pexalo
