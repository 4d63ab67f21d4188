#pragma once
// Sample-rate conversion of mono 32-bit float audio by sample-and-hold: every output sample is
// the input sample at or just before its position on the input's time line. All position
// arithmetic is single precision, which decides output lengths and indices when the rates do not
// divide evenly. resample_audio keeps nothing between calls; StreamResampler converts a stream
// delivered in batches of any size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pexalo {

// Equal rates give a copy. Both rates must be positive when they differ.
std::vector<float> resample_audio(std::span<const float> input, uint32_t source_rate, uint32_t target_rate);

// Converts a stream whose samples arrive in batches. Every block of source_rate/gcd input samples
// gives exactly target_rate/gcd output samples, at the positions resample_audio gives that block,
// so the output does not depend on how the stream is cut into batches: it keeps no phase error
// and repeats no sample at a batch's end. What is short of a whole block waits for the next push;
// flush() converts it as it is (resample_audio on the remainder) when the stream ends. Equal rates
// pass straight through. A zero rate, when the rates differ, gives nothing, as resample_audio does.
class StreamResampler {
 public:
  StreamResampler() : StreamResampler(0, 0) {}
  StreamResampler(uint32_t source_rate, uint32_t target_rate);

  uint32_t source_rate() const { return source_rate_; }
  uint32_t target_rate() const { return target_rate_; }
  // Input samples held back until their block is complete (fewer than one block).
  size_t pending() const { return pending_.size(); }

  // Appends the output of every block completed by `in` to `out`.
  void push(std::span<const float> in, std::vector<float>& out);
  // Appends the conversion of the held samples to `out` and starts a new stream.
  void flush(std::vector<float>& out);
  // Drops the held samples and starts a new stream.
  void reset() { pending_.clear(); }

 private:
  void convert_blocks(std::span<const float> in, std::vector<float>& out) const;

  uint32_t source_rate_;
  uint32_t target_rate_;
  size_t block_in_ = 0;               // input samples per block; 0 when nothing is converted
  std::vector<uint32_t> positions_;   // source index within a block of every output sample
  std::vector<float> pending_;
};

}  // namespace pexalo
