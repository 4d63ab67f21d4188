// Throughput of the processing loop: two 48 kHz stereo 16-bit WAV files (microphone and system
// audio, named by PEXALO_BENCH_MIC and PEXALO_BENCH_SYS) go through the capture down-mix, the
// loop's receive, mixing, resampling and chunk cutting, without the loop's waits. Reports the
// audio seconds per wall second and the growth of the peak resident memory; the chunks are taken
// off the channel and dropped as they arrive. bench/recording_pipeline.sh runs it beside the
// equivalent sox mix on the same files and prints the ratio.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/conversion.hpp"
#include "audio/stream.hpp"
#include "platform/fake/fake_audio.hpp"
#include "services/recording/processing_loop.hpp"

namespace pexalo {
namespace {

// A clock whose waits never block: a bounded wait answers at once with its condition.
class NoWaitClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  SystemTime system_now() const override { return std::chrono::system_clock::now(); }
  bool wait_until(std::condition_variable_any&, std::unique_lock<std::mutex>&, TimePoint,
                  const std::function<bool()>& pred) override {
    return pred();
  }
  bool sleep_for(Duration, const CancellationToken*) override { return true; }
};

// Sequential reader of the sample data of a 16-bit PCM WAV file.
class WavReader {
 public:
  explicit WavReader(const char* path) : file_(std::fopen(path, "rb")) {
    if (!file_) throw std::runtime_error(std::string("cannot open ") + path);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    char riff[12];
    if (std::fread(riff, 1, 12, file_) != 12 || std::memcmp(riff, "RIFF", 4) != 0) throw std::runtime_error("not RIFF");
    for (;;) {
      char id[4];
      uint32_t size = 0;
      if (std::fread(id, 1, 4, file_) != 4 || std::fread(&size, 4, 1, file_) != 1) throw std::runtime_error("no data");
      if (std::memcmp(id, "fmt ", 4) == 0) {
        uint16_t fmt[8];
        if (size < 16 || std::fread(fmt, 1, 16, file_) != 16) throw std::runtime_error("bad fmt");
        channels_ = fmt[1];
        if (fmt[7] != 16) throw std::runtime_error("expected 16-bit samples");
        std::fseek(file_, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR);
      } else if (std::memcmp(id, "data", 4) == 0) {
        return;
      } else {
        std::fseek(file_, static_cast<long>(size + (size & 1)), SEEK_CUR);
      }
    }
  }
  ~WavReader() { std::fclose(file_); }
  uint16_t channels() const { return channels_; }
  // Reads up to `frames` frames; returns the number of samples read.
  size_t read(std::vector<int16_t>& out, size_t frames) {
    out.resize(frames * channels_);
    const size_t n = std::fread(out.data(), sizeof(int16_t), out.size(), file_);
    out.resize(n);
    return n;
  }

 private:
  std::vector<char> buffer_ = std::vector<char>(1 << 20);  // before file_: set up first
  std::FILE* file_;
  uint16_t channels_ = 2;
};

constexpr size_t kRingBuffers = 64;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ProcessingLoop(benchmark::State& st) {
  const char* mic_path = std::getenv("PEXALO_BENCH_MIC");
  const char* sys_path = std::getenv("PEXALO_BENCH_SYS");
  if (!mic_path || !sys_path) {
    st.SkipWithError("set PEXALO_BENCH_MIC and PEXALO_BENCH_SYS to 48 kHz stereo 16-bit WAV files");
    return;
  }
  for (auto _ : st) {
    st.PauseTiming();
    FakeAudioBackend backend;
    FakeDeviceSpec mic_spec;
    mic_spec.name = "Bench Mic";
    mic_spec.signal = {FakeSegment::gap()};
    backend.default_host().add_device(mic_spec);
    FakeDeviceSpec sys_spec;
    sys_spec.name = "Bench Output";
    sys_spec.signal = {FakeSegment::gap()};
    backend.system_audio_host().add_device(sys_spec);
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto mic = AudioStream::from_device(
        backend, std::make_shared<AudioDevice>(AudioDevice{"Bench Mic", DeviceType::Input}), running);
    auto sys = AudioStream::from_device(
        backend, std::make_shared<AudioDevice>(AudioDevice{"Bench Output", DeviceType::Output}), running);
    if (!mic || !sys) {
      st.SkipWithError("cannot open the fake streams");
      return;
    }
    NoWaitClock clock;
    auto [tx, rx] = make_chunk_channel(clock);
    std::atomic<uint64_t> chunk_samples{0};
    std::thread consumer([&chunk_samples, rx = std::move(rx)]() mutable {
      while (auto r = rx.recv()) chunk_samples += r.item->samples.size();
    });
    ProcessingLoopInputs in;
    in.state = std::make_shared<AppState>();
    in.state->recording_state->write()->is_recording = true;
    in.backend = &backend;
    in.clock = &clock;
    in.mic_stream = *mic;
    in.system_stream = *sys;
    // The capture side publishes on broadcasts that keep only a few buffers, so that the figures
    // are the loop's own and not those of a capture ring that holds minutes of audio.
    SampleBroadcast mic_out(kRingBuffers);
    SampleBroadcast sys_out(kRingBuffers);
    in.mic_receiver = mic_out.subscribe();
    in.system_receiver = sys_out.subscribe();
    in.pipeline_running = running;
    in.chunk_tx = std::move(tx);
    in.mic_rate = 48000;
    in.system_rate = 48000;
    in.mixing_rate = 48000;
    WavReader mic_wav(mic_path);
    WavReader sys_wav(sys_path);
    const long rss_before = peak_rss_kib();
    st.ResumeTiming();

    ProcessingLoop loop(std::move(in));
    loop.start();
    std::vector<int16_t> raw;
    uint64_t frames = 0;
    bool more = true;
    while (more) {
      // Eleven 10 ms buffers per source: what one pass takes in without waiting.
      for (int i = 0; i < 11 && more; ++i) {
        const size_t a = mic_wav.read(raw, 480);
        if (a > 0) mic_out.publish(to_mono_f32<int16_t>(raw, mic_wav.channels()));
        const size_t b = sys_wav.read(raw, 480);
        if (b > 0) sys_out.publish(to_mono_f32<int16_t>(raw, sys_wav.channels()));
        frames += a / mic_wav.channels();
        more = a > 0 || b > 0;
      }
      loop.run_pass();
    }
    running->store(false);
    loop.run_pass();
    loop.finish();
    consumer.join();

    st.PauseTiming();
    const double audio_seconds = static_cast<double>(frames) / 48000.0;
    st.counters["audio_seconds"] = audio_seconds;
    st.counters["chunk_samples"] = static_cast<double>(chunk_samples.load());
    st.counters["peak_rss_growth_mb"] = static_cast<double>(peak_rss_kib() - rss_before) / 1024.0;
    st.ResumeTiming();
  }
}

BENCHMARK(BM_ProcessingLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pexalo

BENCHMARK_MAIN();
