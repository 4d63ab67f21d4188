/*
 * Converts sample rates by picking input samples, without interpolation or filtering.
 * resample_audio does the picking for one whole buffer; StreamResampler runs it once, at
 * construction, to get a table of source indices for one block, then applies that table to each
 * complete block. Input short of a block waits in `pending_`, which push() fills and flush()
 * empties.
 */
#include "audio/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pexalo {

std::vector<float> resample_audio(std::span<const float> input, uint32_t source_rate, uint32_t target_rate) {
  // Tested before the zero check, so two equal rates give a copy even when both are 0.
  if (source_rate == target_rate) return std::vector<float>(input.begin(), input.end());
  if (input.empty() || source_rate == 0 || target_rate == 0) return {};

  const float ratio = static_cast<float>(source_rate) / static_cast<float>(target_rate);
  // Rounds up, so a partial last step still gives a sample: 7 samples from 48000 to 16000 Hz have
  // ratio 3 and length ceil(7/3) = 3, taken from indices 0, 3 and 6.
  const float length = std::ceil(static_cast<float>(input.size()) / ratio);
  const size_t out_len = static_cast<size_t>(length);
  const size_t last = input.size() - 1;

  std::vector<float> out;
  out.resize(out_len);
  const float* in = input.data();
  float* o = out.data();
  for (size_t i = 0; i < out_len; ++i) {
    const float position = static_cast<float>(i) * ratio;
    size_t index = static_cast<size_t>(position);
    // Rounding in single precision can carry the last position past the input's end; the clamp
    // repeats the last sample instead of reading beyond it.
    if (index > last) index = last;
    o[i] = in[index];
  }
  return out;
}

StreamResampler::StreamResampler(uint32_t source_rate, uint32_t target_rate)
    : source_rate_(source_rate), target_rate_(target_rate) {
  // Leaves `block_in_` at 0. push() tells the two cases apart by testing for equal rates first.
  if (source_rate == target_rate || source_rate == 0 || target_rate == 0) return;
  // For 44100 to 16000 Hz the divisor is 100, so 441 input samples give 160 output samples.
  const uint32_t g = std::gcd(source_rate, target_rate);
  block_in_ = source_rate / g;
  const size_t block_out = target_rate / g;
  // The block's source indices, taken from resample_audio on a ramp (exact in single precision
  // for any block shorter than 2^24). Single-precision rounding can add one output past the
  // block's end; that one belongs to the next block and is left out.
  std::vector<float> ramp(block_in_);
  std::iota(ramp.begin(), ramp.end(), 0.0f);
  const std::vector<float> indices = resample_audio(ramp, source_rate, target_rate);
  positions_.resize(block_out);
  for (size_t j = 0; j < block_out; ++j) {
    positions_[j] = static_cast<uint32_t>(indices[std::min(j, indices.size() - 1)]);
  }
}

void StreamResampler::convert_blocks(std::span<const float> in, std::vector<float>& out) const {
  // `block_in_` must not be 0 here; push() returns earlier in that case.
  const size_t blocks = in.size() / block_in_;
  if (blocks == 0) return;
  const size_t per_block = positions_.size();
  const size_t start = out.size();
  out.resize(start + blocks * per_block);
  float* o = out.data() + start;
  const float* block = in.data();
  const uint32_t* pos = positions_.data();
  if (per_block == 1) {
    // One output per block (48 kHz to 16 kHz): every block_in_-th input sample.
    const float* from = block + pos[0];
    for (size_t b = 0; b < blocks; ++b, from += block_in_) o[b] = *from;
    return;
  }
  for (size_t b = 0; b < blocks; ++b, block += block_in_) {
    for (size_t j = 0; j < per_block; ++j) *o++ = block[pos[j]];
  }
}

void StreamResampler::push(std::span<const float> in, std::vector<float>& out) {
  if (source_rate_ == target_rate_) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  if (block_in_ == 0) return;
  // Held samples are older than `in`, so their block is completed and converted first to keep the
  // order. With blocks of 3, two pushes of 4 samples give one output each and hold back 1, then 2
  // samples.
  if (!pending_.empty()) {
    const size_t take = std::min(block_in_ - pending_.size(), in.size());
    pending_.insert(pending_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(take));
    in = in.subspan(take);
    if (pending_.size() < block_in_) return;
    convert_blocks(pending_, out);
    pending_.clear();
  }
  const size_t whole = in.size() / block_in_ * block_in_;
  convert_blocks(in.first(whole), out);
  pending_.assign(in.begin() + static_cast<std::ptrdiff_t>(whole), in.end());
}

void StreamResampler::flush(std::vector<float>& out) {
  if (pending_.empty()) return;
  const std::vector<float> rest = resample_audio(pending_, source_rate_, target_rate_);
  out.insert(out.end(), rest.begin(), rest.end());
  pending_.clear();
}

}  // namespace pexalo
