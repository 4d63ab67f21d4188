#include "audio/resample.hpp"

#include <cmath>

namespace pexalo {

std::vector<float> resample_audio(std::span<const float> input, uint32_t source_rate, uint32_t target_rate) {
  if (source_rate == target_rate) return std::vector<float>(input.begin(), input.end());
  if (input.empty() || source_rate == 0 || target_rate == 0) return {};

  const float ratio = static_cast<float>(source_rate) / static_cast<float>(target_rate);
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
    if (index > last) index = last;
    o[i] = in[index];
  }
  return out;
}

}  // namespace pexalo
