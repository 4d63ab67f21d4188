#pragma once
// Sample-rate conversion of mono 32-bit float audio by sample-and-hold: every output sample is
// the input sample at or just before its position on the input's time line. All position
// arithmetic is single precision, which decides output lengths and indices when the rates do not
// divide evenly. Keeps nothing between calls.

#include <cstdint>
#include <span>
#include <vector>

namespace pexalo {

// Equal rates give a copy. Both rates must be positive when they differ.
std::vector<float> resample_audio(std::span<const float> input, uint32_t source_rate, uint32_t target_rate);

}  // namespace pexalo
