/*
 * Checks the 128-bit SipHash functions in two ways. Fixed vectors pin siphash24_128 and
 * siphash13_128 to known output bytes, and a second SipHash-1-3 written here byte by byte is
 * compared with siphash13_128 over many lengths and keys. The streaming class must be fed the
 * whole message through push() before a single finish().
 */
#include "assets/siphash.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace pexalo {
namespace {

// The reference key 00 01 .. 0f and message 00 01 .. (n-1) of the published test vectors.
constexpr uint64_t kK0 = 0x0706050403020100ULL;
// Both key words are the bytes 00 to 0f read little-endian, so byte 08 is the lowest of this one.
constexpr uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

std::vector<uint8_t> reference_message(size_t n) {
  std::vector<uint8_t> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = static_cast<uint8_t>(i);
  return m;
}

// Writes h1 and then h2, each with its low byte first, the order in which the vectors are listed.
std::array<uint8_t, 16> bytes_of(const Hash128& h) {
  std::array<uint8_t, 16> out{};
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<uint8_t>(h.h1 >> (8 * i));
    out[8 + i] = static_cast<uint8_t>(h.h2 >> (8 * i));
  }
  return out;
}

// Published 128-bit vectors: SipHash-2-4 from the reference implementation, SipHash-1-3 of the
// empty message from a widely used implementation's test suite.
TEST(SipHash, MatchesPublishedVectors) {
  struct Row {
    int rounds;  // 24 or 13
    size_t length;
    std::array<uint8_t, 16> expected;
  };
  const Row rows[] = {
      {24, 0, {0xa3, 0x81, 0x7f, 0x04, 0xba, 0x25, 0xa8, 0xe6, 0x6d, 0xf6, 0x72, 0x14, 0xc7, 0x55, 0x02, 0x93}},
      {24, 1, {0xda, 0x87, 0xc1, 0xd8, 0x6b, 0x99, 0xaf, 0x44, 0x34, 0x76, 0x59, 0x11, 0x9b, 0x22, 0xfc, 0x45}},
      {24, 7, {0xa1, 0xf1, 0xeb, 0xbe, 0xd8, 0xdb, 0xc1, 0x53, 0xc0, 0xb8, 0x4a, 0xa6, 0x1f, 0xf0, 0x82, 0x39}},
      {24, 8, {0x3b, 0x62, 0xa9, 0xba, 0x62, 0x58, 0xf5, 0x61, 0x0f, 0x83, 0xe2, 0x64, 0xf3, 0x14, 0x97, 0xb4}},
      {24, 15, {0x54, 0x93, 0xe9, 0x99, 0x33, 0xb0, 0xa8, 0x11, 0x7e, 0x08, 0xec, 0x0f, 0x97, 0xcf, 0xc3, 0xd9}},
      {24, 16, {0x6e, 0xe2, 0xa4, 0xca, 0x67, 0xb0, 0x54, 0xbb, 0xfd, 0x33, 0x15, 0xbf, 0x85, 0x23, 0x05, 0x77}},
      {24, 63, {0x51, 0x50, 0xd1, 0x77, 0x2f, 0x50, 0x83, 0x4a, 0x50, 0x3e, 0x06, 0x9a, 0x97, 0x3f, 0xbd, 0x7c}},
      {13, 0, {231, 126, 188, 178, 39, 136, 165, 190, 253, 98, 219, 106, 221, 48, 48, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "SipHash-" << row.rounds << " length " << row.length);
    const auto m = reference_message(row.length);
    const Hash128 h = row.rounds == 24 ? siphash24_128(kK0, kK1, m) : siphash13_128(kK0, kK1, m);
    EXPECT_EQ(bytes_of(h), row.expected);
  }
}

// A second, independent SipHash-1-3-128: message bytes fed one at a time into a streaming state.
class StreamingSip13 {
 public:
  // The xor of 0xee into the second word selects the 128-bit variant; without it both output
  // halves would differ.
  StreamingSip13(uint64_t k0, uint64_t k1)
      : v_{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee, k0 ^ 0x6c7967656e657261ULL,
           k1 ^ 0x7465646279746573ULL} {}

  void push(uint8_t b) {
    // Bytes fill the word from the low end: the tenth byte has count_ 9 and is shifted by 8.
    word_ |= static_cast<uint64_t>(b) << (8 * (count_ % 8));
    ++count_;
    if (count_ % 8 == 0) {
      compress(word_, 1);
      word_ = 0;
    }
  }

  // Changes the state without restoring it, so it may run only once per object.
  Hash128 finish() {
    // At most seven bytes are left over, which keeps the top byte free for the length modulo 256.
    // With 16 bytes pushed, word_ is 0 and only the length is absorbed.
    compress(word_ | (count_ << 56), 1);
    v_[2] ^= 0xee;
    rounds(3);
    Hash128 out;
    out.h1 = v_[0] ^ v_[1] ^ v_[2] ^ v_[3];
    v_[1] ^= 0xdd;
    rounds(3);
    out.h2 = v_[0] ^ v_[1] ^ v_[2] ^ v_[3];
    return out;
  }

 private:
  // Valid for b from 1 to 63; a b of 0 would shift by 64, which is undefined.
  static uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) {
      v_[0] += v_[1], v_[1] = rotl(v_[1], 13), v_[1] ^= v_[0], v_[0] = rotl(v_[0], 32);
      v_[2] += v_[3], v_[3] = rotl(v_[3], 16), v_[3] ^= v_[2];
      v_[0] += v_[3], v_[3] = rotl(v_[3], 21), v_[3] ^= v_[0];
      v_[2] += v_[1], v_[1] = rotl(v_[1], 17), v_[1] ^= v_[2], v_[2] = rotl(v_[2], 32);
    }
  }
  void compress(uint64_t m, int c) {
    v_[3] ^= m;
    rounds(c);
    v_[0] ^= m;
  }

  uint64_t v_[4];
  uint64_t word_ = 0;
  uint64_t count_ = 0;
};

TEST(SipHash, AgreesWithAnIndependentStreamingImplementation) {
  std::mt19937_64 rng(20261217);
  // Lengths 0 to 100 reach every remainder modulo 8, with and without full words before it.
  for (size_t length = 0; length <= 100; ++length) {
    // Every third length runs with a zero first key word. The fixed seed repeats the same keys and
    // messages on each run.
    const uint64_t k0 = length % 3 == 0 ? 0 : rng();
    const uint64_t k1 = rng();
    std::vector<uint8_t> m(length);
    for (auto& b : m) b = static_cast<uint8_t>(rng());
    StreamingSip13 s(k0, k1);
    for (uint8_t b : m) s.push(b);
    EXPECT_EQ(siphash13_128(k0, k1, m), s.finish()) << "length " << length;
  }
}

}  // namespace
}  // namespace pexalo
