#pragma once
// The audio input layer: hosts that enumerate devices, devices with names and capture
// configurations, and input streams that deliver typed, interleaved sample buffers.
//
// Two hosts:
// - the default host: microphones (devices that support input) and output devices, with the
//   system's default input and output device;
// - the system-audio host: one capturable source per system output; every source supports input
//   only and offers 48000 Hz, 2 channels, 32-bit float. Its default input device is its first
//   (primary) source.
//
// Threads: a stream's data and error callbacks run on the layer's own threads, never on the
// thread that built the stream. A stream is played, paused and released (destroyed) by the thread
// that built it. Losing a device is reported through the error callback with a text containing
// "The requested device is no longer available"; a refused access with a text containing
// "Access denied" or "Permission denied".

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pexalo {

// Sample formats of the layer, in this order.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "F32", ...
std::string_view sample_format_name(SampleFormat format);
// "i16", "f32", ...
std::string_view sample_format_lower_name(SampleFormat format);

struct BufferSizeRange {
  uint32_t min_frames = 0;
  uint32_t max_frames = 0;
  bool operator==(const BufferSizeRange&) const = default;
};

// One configuration a device can capture with.
struct SupportedStreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  SampleFormat sample_format = SampleFormat::F32;
  std::optional<BufferSizeRange> buffer_size;  // nullopt: not reported
  bool operator==(const SupportedStreamConfig&) const = default;
};

// Debug form, e.g. "SupportedStreamConfig { channels: 2, sample_rate: 48000, buffer_size: Unknown,
// sample_format: F32 }".
std::string debug_string(const SupportedStreamConfig& config);

// A range of configurations with one channel count and sample format.
struct SupportedStreamConfigRange {
  uint16_t channels = 0;
  uint32_t min_sample_rate = 0;
  uint32_t max_sample_rate = 0;
  SampleFormat sample_format = SampleFormat::F32;
  std::optional<BufferSizeRange> buffer_size;
  bool operator==(const SupportedStreamConfigRange&) const = default;

  // The range narrowed to one sample rate.
  SupportedStreamConfig with_sample_rate(uint32_t rate) const {
    return SupportedStreamConfig{channels, rate, sample_format, buffer_size};
  }
};

// What a stream is built with.
struct StreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  std::optional<uint32_t> buffer_frames;  // nullopt: the device's default buffer size
  bool operator==(const StreamConfig&) const = default;
};

template <class T>
using InputCallback = std::function<void(std::span<const T>)>;
// The data callback decides the stream's sample type.
using InputDataCallback =
    std::variant<InputCallback<int8_t>, InputCallback<int16_t>, InputCallback<int32_t>, InputCallback<float>>;
using StreamErrorCallback = std::function<void(const std::string& error_text)>;

// A built input stream. It starts paused; destroying it releases it and ends the capture. The
// callbacks it holds are released with it.
class PlatformAudioStream {
 public:
  virtual ~PlatformAudioStream() = default;
  virtual std::expected<void, std::string> play() = 0;
  virtual std::expected<void, std::string> pause() = 0;
};

class PlatformAudioDevice {
 public:
  virtual ~PlatformAudioDevice() = default;
  virtual std::expected<std::string, std::string> name() const = 0;
  virtual bool supports_input() const = 0;
  virtual bool supports_output() const = 0;
  virtual std::expected<SupportedStreamConfig, std::string> default_input_config() const = 0;
  virtual std::expected<std::vector<SupportedStreamConfigRange>, std::string> supported_input_configs() const = 0;
  virtual std::expected<std::unique_ptr<PlatformAudioStream>, std::string> build_input_stream(
      const StreamConfig& config, InputDataCallback data, StreamErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // Every device, in the system's order; asks the system afresh on every call.
  virtual std::expected<std::vector<std::shared_ptr<PlatformAudioDevice>>, std::string> devices() = 0;
  // Null when there is none (or the host cannot enumerate).
  virtual std::shared_ptr<PlatformAudioDevice> default_input_device() = 0;
  virtual std::shared_ptr<PlatformAudioDevice> default_output_device() = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual AudioHost& default_host() = 0;
  virtual AudioHost& system_audio_host() = 0;
};

}  // namespace pexalo
