#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <utility>

#include "audio/resample.hpp"

namespace pexalo {
namespace {

// Input sample i has the value i, so every output value is its source index.
std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.0f);
  return v;
}

std::vector<size_t> indices(const std::vector<float>& out) {
  std::vector<size_t> idx;
  for (float v : out) idx.push_back(static_cast<size_t>(v));
  return idx;
}

TEST(ResampleAudioTest, EqualRatesCopy) {
  const std::vector<float> in = {0.5f, -0.25f, 1.0f};
  EXPECT_EQ(resample_audio(in, 44100, 44100), in);
  EXPECT_EQ(resample_audio(in, 7, 7), in);
  EXPECT_TRUE(resample_audio({}, 16000, 16000).empty());
  EXPECT_TRUE(resample_audio({}, 48000, 16000).empty());
}

struct LengthCase {
  size_t in_len;
  uint32_t from;
  uint32_t to;
  size_t out_len;
};

TEST(ResampleAudioTest, OutputLengthsFollowSinglePrecision) {
  const std::vector<LengthCase> cases = {
      {480, 48000, 16000, 160},  {160, 16000, 48000, 480}, {441, 44100, 16000, 160},  // not 161
      {1024, 48000, 44100, 941}, {512, 44100, 48000, 558}, {1, 48000, 16000, 1},
      {1, 16000, 48000, 3},      {1024, 48000, 48000, 1024},
      // 30 ms at 44.1 kHz: single precision rounds the quotient up past 480 (double gives 480).
      {1323, 44100, 16000, 481},
  };
  for (const auto& c : cases) {
    const auto in = ramp(c.in_len);
    const auto out = resample_audio(in, c.from, c.to);
    EXPECT_EQ(out.size(), c.out_len) << c.in_len << " samples " << c.from << " -> " << c.to;
    for (size_t i : indices(out)) ASSERT_LT(i, c.in_len) << "source index past the last sample";
  }
}

TEST(ResampleAudioTest, SourceIndicesTable) {
  // 48 kHz -> 16 kHz: output i is input 3i.
  auto down = indices(resample_audio(ramp(480), 48000, 16000));
  for (size_t i = 0; i < down.size(); ++i) ASSERT_EQ(down[i], 3 * i);

  // 16 kHz -> 48 kHz: every input sample three times; the end is held at the last sample.
  auto up = indices(resample_audio(ramp(160), 16000, 48000));
  EXPECT_EQ(std::vector<size_t>(up.begin(), up.begin() + 9), (std::vector<size_t>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(std::vector<size_t>(up.end() - 4, up.end()), (std::vector<size_t>{158, 159, 159, 159}));

  // 44.1 kHz -> 16 kHz with the single-precision ratio 2.7562499.
  auto odd = indices(resample_audio(ramp(441), 44100, 16000));
  EXPECT_EQ(std::vector<size_t>(odd.begin(), odd.begin() + 10),
            (std::vector<size_t>{0, 2, 5, 8, 11, 13, 16, 19, 22, 24}));

  // One sample up-sampled is repeated; values are copied unchanged.
  EXPECT_EQ(resample_audio(std::vector<float>{0.75f}, 16000, 48000), (std::vector<float>{0.75f, 0.75f, 0.75f}));
}

TEST(ResampleAudioTest, BlocksAreConvertedIndependently) {
  // A stream converted in blocks of 512 yields 558 per block, not the exact 557.28.
  const auto in = ramp(512);
  size_t total = 0;
  for (int block = 0; block < 4; ++block) total += resample_audio(in, 44100, 48000).size();
  EXPECT_EQ(total, 4u * 558u);
}


// The exact sample-and-hold time line: output j is input floor(j * from / to); n inputs give
// ceil(n * to / from) outputs.
std::vector<float> exact_timeline(size_t n, uint32_t from, uint32_t to) {
  const uint64_t out_len = (static_cast<uint64_t>(n) * to + from - 1) / from;
  std::vector<float> out(out_len);
  for (uint64_t j = 0; j < out_len; ++j) out[j] = static_cast<float>(j * from / to);
  return out;
}

struct StreamCase {
  uint32_t from;
  uint32_t to;
  std::vector<size_t> batches;  // repeated until the input is used up
};

TEST(StreamResamplerTest, BatchedOutputEqualsContinuousConversion) {
  const std::vector<std::vector<size_t>> patterns = {{1}, {2}, {4}, {479}, {480}, {481}, {1, 479, 2, 481, 4, 480, 3, 1000}};
  const std::vector<std::pair<uint32_t, uint32_t>> rates = {
      {48000, 16000}, {44100, 16000}, {16000, 48000}, {44100, 48000}, {48000, 44100}, {48000, 48000}};
  const size_t total = 10007;  // leaves a partial block for every pair of rates
  const auto in = ramp(total);
  for (const auto& [from, to] : rates) {
    const std::vector<float> expected = from == to ? in : exact_timeline(total, from, to);
    // With a whole number of input samples per output (or outputs per input) single-precision
    // positions are exact, so the continuous result is also the one-shot conversion.
    if (from % to == 0 || to % from == 0) {
      ASSERT_EQ(expected, resample_audio(in, from, to)) << from << " -> " << to;
    }
    for (const auto& pattern : patterns) {
      StreamResampler resampler(from, to);
      std::vector<float> out;
      size_t pos = 0;
      for (size_t k = 0; pos < total; ++k) {
        const size_t n = std::min(pattern[k % pattern.size()], total - pos);
        resampler.push(std::span<const float>(in).subspan(pos, n), out);
        pos += n;
        // Everything pushed so far is converted except less than one block.
        ASSERT_LE(out.size(), expected.size());
        ASSERT_TRUE(std::equal(out.begin(), out.end(), expected.begin())) << from << " -> " << to << " after " << pos;
      }
      resampler.flush(out);
      EXPECT_EQ(out, expected) << from << " -> " << to << ", first batch " << pattern.front();
      EXPECT_EQ(resampler.pending(), 0u);
    }
  }
}

TEST(StreamResamplerTest, HeldSamplesStayBelowOneBlockAndFlushEndsTheStream) {
  StreamResampler resampler(44100, 16000);
  std::vector<float> out;
  resampler.push(ramp(440), out);  // one short of a block of 441
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(resampler.pending(), 440u);
  resampler.push(ramp(1), out);
  EXPECT_EQ(out.size(), 160u);
  EXPECT_EQ(resampler.pending(), 0u);

  // flush() converts the held samples as they are; the next push starts a new stream at its
  // first sample, as reset() does without converting.
  out.clear();
  resampler.push(ramp(4), out);
  resampler.flush(out);
  EXPECT_EQ(indices(out), (std::vector<size_t>{0, 2}));
  out.clear();
  resampler.push(ramp(4), out);
  resampler.reset();
  resampler.push(ramp(441), out);
  EXPECT_EQ(out, exact_timeline(441, 44100, 16000));
}

}  // namespace
}  // namespace pexalo
