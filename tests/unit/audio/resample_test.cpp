#include <gtest/gtest.h>

#include <numeric>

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

}  // namespace
}  // namespace pexalo
