// Mono down-mix plus sample-rate conversion of 48 kHz stereo capture buffers to 16 kHz mono, the
// per-buffer work between a capture stream and a chunk. The "realtime" counter is seconds of audio
// processed per second of CPU time. Reference: copying the same interleaved buffer.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/conversion.hpp"
#include "audio/resample.hpp"

namespace {

constexpr uint32_t kRate = 48000;

std::vector<float> stereo_tone(size_t frames) {
  std::vector<float> v(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    v[2 * i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / kRate);
    v[2 * i + 1] = 0.25f * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(i) / kRate);
  }
  return v;
}

void set_realtime(benchmark::State& state, size_t frames) {
  state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames / kRate,
                                                  benchmark::Counter::kIsRate);
}

// Reference: one copy of the interleaved buffer.
void BM_CopyReference(benchmark::State& state) {
  const size_t frames = static_cast<size_t>(state.range(0));
  const auto in = stereo_tone(frames);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_realtime(state, frames);
}

void BM_MonoDownMix(benchmark::State& state) {
  const size_t frames = static_cast<size_t>(state.range(0));
  const auto in = stereo_tone(frames);
  for (auto _ : state) {
    auto mono = pexalo::audio_to_mono(in, 2);
    benchmark::DoNotOptimize(mono.data());
  }
  set_realtime(state, frames);
}

void BM_DownMixAndResampleTo16k(benchmark::State& state) {
  const size_t frames = static_cast<size_t>(state.range(0));
  const auto in = stereo_tone(frames);
  for (auto _ : state) {
    auto mono = pexalo::audio_to_mono(in, 2);
    auto out = pexalo::resample_audio(mono, kRate, 16000);
    benchmark::DoNotOptimize(out.data());
  }
  set_realtime(state, frames);
}

// 512 frames: one capture buffer; 48000 frames: one second at once.
BENCHMARK(BM_CopyReference)->Arg(512)->Arg(48000);
BENCHMARK(BM_MonoDownMix)->Arg(512)->Arg(48000);
BENCHMARK(BM_DownMixAndResampleTo16k)->Arg(512)->Arg(48000);

}  // namespace

BENCHMARK_MAIN();
