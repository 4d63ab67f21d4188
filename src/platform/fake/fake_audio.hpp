#pragma once
// Scripted audio layer for tests and the test host. Hosts hold scripted devices; streams built on
// them produce a deterministic signal (tones, silence, gaps, device loss, stream errors).
//
// Delivery is driven either by the test, synchronously on the calling thread (pump), or by a
// pacer thread per playing stream that delivers one buffer per buffer duration on a Clock
// (set_paced), like a real device. A tone's sample at frame n of its segment is
// amplitude * sin(2 pi f n / rate), the same on every channel, converted to the stream's type.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "platform/audio_backend.hpp"

namespace pexalo {

struct FakeSegment {
  enum class Kind { Tone, Silence, Gap, Loss, Error };
  Kind kind = Kind::Silence;
  double frequency_hz = 0;
  float amplitude = 0;
  std::optional<uint64_t> frames;  // length in frames; nullopt: endless (Tone, Silence, Gap)
  std::string error_text;          // Error

  static FakeSegment tone(double hz, float amplitude = 0.5f, std::optional<uint64_t> frames = std::nullopt);
  static FakeSegment silence(std::optional<uint64_t> frames = std::nullopt);
  // Time passes and nothing is delivered.
  static FakeSegment gap(std::optional<uint64_t> frames = std::nullopt);
  // The device is lost: the stream pauses and its error callback gets the device-loss text.
  static FakeSegment loss();
  // The error callback gets `text`; the stream goes on.
  static FakeSegment error(std::string text);
};

// Text of a fake device loss.
inline constexpr std::string_view kFakeDeviceLossText =
    "The requested device is no longer available. For example, it has been unplugged.";
// Text of a build refused on a system-audio source while screen recording is denied.
inline constexpr std::string_view kFakeSystemAudioDeniedText = "Access denied: screen recording is not permitted";

// Opens once; waiters block (in real time) until then.
class FakeGate {
 public:
  void open();
  void wait();
  bool is_open() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct FakeDeviceSpec {
  std::string name;
  bool name_readable = true;
  bool input = true;
  bool output = false;
  std::expected<SupportedStreamConfig, std::string> default_config =
      SupportedStreamConfig{2, 48000, SampleFormat::F32, std::nullopt};
  std::expected<std::vector<SupportedStreamConfigRange>, std::string> ranges =
      std::vector<SupportedStreamConfigRange>{};
  // What every stream of the device plays, from its start; after the last segment nothing more
  // is delivered.
  std::vector<FakeSegment> signal{FakeSegment::tone(440.0)};
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
  std::optional<std::string> pause_error;
  bool fault_on_pause = false;              // pause() throws
  std::shared_ptr<FakeGate> build_gate;     // building waits until the gate opens
};

enum class FakeStreamState { Built, Playing, Paused, Released };

struct FakeStreamInfo {
  uint64_t id = 0;
  std::string device;
  StreamConfig config;
  SampleFormat sample_type = SampleFormat::F32;
  FakeStreamState state = FakeStreamState::Built;
  int play_calls = 0;
  int pause_calls = 0;
  uint64_t frames_delivered = 0;
  bool lost = false;
};

namespace fake_audio_detail {
struct Core;
}

class FakeAudioHost : public AudioHost {
 public:
  explicit FakeAudioHost(std::shared_ptr<fake_audio_detail::Core> core, bool system_audio);

  void add_device(FakeDeviceSpec device_spec);
  bool remove_device(std::string_view name);
  // nullopt: no default device. Until set, the first input (output) device is the default.
  void set_default_input(std::optional<std::string> name);
  void set_default_output(std::optional<std::string> name);
  // An enumeration error: devices() fails and there are no defaults.
  void fail_enumeration(std::optional<std::string> error);

  std::expected<std::vector<std::shared_ptr<PlatformAudioDevice>>, std::string> devices() override;
  std::shared_ptr<PlatformAudioDevice> default_input_device() override;
  std::shared_ptr<PlatformAudioDevice> default_output_device() override;

 private:
  std::shared_ptr<PlatformAudioDevice> make_device(const FakeDeviceSpec& device_spec) const;
  std::shared_ptr<fake_audio_detail::Core> core_;
  bool system_audio_;
  mutable std::mutex mutex_;
  std::vector<FakeDeviceSpec> specs_;
  bool default_input_set_ = false;
  bool default_output_set_ = false;
  std::optional<std::string> default_input_;
  std::optional<std::string> default_output_;
  std::optional<std::string> enumeration_error_;
};

class FakeAudioBackend : public AudioBackend {
 public:
  FakeAudioBackend();
  ~FakeAudioBackend() override;

  // A microphone "Fake Microphone" (2 channels with a mono range, 48000 Hz, F32, 440 Hz tone), an
  // output "Fake Output", and a system-audio source "Fake System Audio" (2 channels, 48000 Hz,
  // F32, 1000 Hz tone).
  void add_standard_devices();

  FakeAudioHost& default_host() override { return default_host_; }
  FakeAudioHost& system_audio_host() override { return system_host_; }

  // Delivers the next `frames` frames of the signal of every playing stream of the device, on the
  // calling thread. Returns the number of streams pumped.
  size_t pump(std::string_view device, uint64_t frames);
  // pump() for every playing stream.
  size_t pump_all(uint64_t frames);

  // Paced delivery: every playing stream gets a thread that delivers one buffer (the stream's
  // fixed buffer size, else 10 ms) per buffer duration, sleeping on `clock`. nullptr stops it for
  // streams that start playing afterwards.
  void set_paced(Clock* clock);

  // Removes the device from its host and reports the loss to its live streams.
  void lose_device(std::string_view name);
  // Calls the error callback of every live stream of the device with `text`.
  void inject_error(std::string_view device, const std::string& text);

  // Builds on system-audio sources fail with kFakeSystemAudioDeniedText while set.
  void set_system_audio_denied(bool denied);

  std::vector<FakeStreamInfo> streams() const;
  size_t live_stream_count(std::string_view device) const;
  // Waits in real time until `pred` holds for streams().
  bool wait_for_streams(const std::function<bool(const std::vector<FakeStreamInfo>&)>& pred,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

 private:
  std::shared_ptr<fake_audio_detail::Core> core_;
  FakeAudioHost default_host_;
  FakeAudioHost system_host_;
};

}  // namespace pexalo
