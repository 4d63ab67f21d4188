#pragma once
// One running capture of one AudioDevice. Each stream owns a capture thread, the only thread that
// builds, starts, pauses and releases its platform stream; the thread blocks on its control
// channel between commands and answers each command on a one-shot channel.
//
// Mono 32-bit float buffers at the stream's sample rate are published on `sender` (capacity
// 250000 buffers). The first subscriber sees every buffer since the capture started, so nothing
// captured before it subscribed is lost; later subscribers see only buffers published after they
// subscribed. The channel stays open while the AudioStream exists. `disconnected` turns true, never back,
// when the device is lost or the stream is stopped.
//
// Dropping the last holder without stop() closes the control channel: the capture thread then
// releases the platform stream and ends on its own (it is detached, not joined).

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "audio/conversion.hpp"
#include "audio/device.hpp"
#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/oneshot.hpp"
#include "platform/audio_backend.hpp"

namespace pexalo {

// Texts of the control channels' own failures.
inline constexpr std::string_view kControlSendErrorText = "sending on a closed channel";
inline constexpr std::string_view kAnswerClosedText = "channel closed";

using ControlReply = std::expected<void, std::string>;

struct StreamControl {
  struct Stop {
    OneShotSender<std::monostate> done;
  };
  struct Pause {
    OneShotSender<ControlReply> reply;
  };
  struct Resume {
    OneShotSender<ControlReply> reply;
  };
  std::variant<Stop, Pause, Resume> command;
};

struct DeviceAndConfig {
  std::shared_ptr<PlatformAudioDevice> device;
  SupportedStreamConfig config;
};

// Finds the capturing platform device named exactly like `device` (system-audio host for Output,
// default host for Input) and chooses its configuration: a microphone takes a mono range of its
// default format around its default rate when it offers one.
std::expected<DeviceAndConfig, std::string> get_device_and_config(AudioBackend& backend, const AudioDevice& device);

class AudioStream {
 public:
  static constexpr size_t kBufferCapacity = 250000;
  // How long opening waits for the capture thread's started-or-failed answer.
  static constexpr Duration kStartTimeout = std::chrono::seconds(2);
  static constexpr Duration kStartPollSlice = std::chrono::milliseconds(10);

  // Opens the device and waits on `clock`, up to kStartTimeout, until the capture thread has
  // started the platform stream; a build or start failure, or no answer in time, fails the open.
  // `running` is the caller's run flag: the stream only clears it, on refused access.
  static std::expected<std::shared_ptr<AudioStream>, std::string> from_device(
      AudioBackend& backend, std::shared_ptr<AudioDevice> device, const std::shared_ptr<std::atomic<bool>>& running,
      Clock& clock = real_clock());

  // The opening without the wait: the stream exists as soon as its capture thread does; `started`
  // answers once the platform stream runs (or with the failure text).
  struct Launch {
    std::shared_ptr<AudioStream> stream;
    OneShotReceiver<ControlReply> started;
  };
  static std::expected<Launch, std::string> launch(AudioBackend& backend, std::shared_ptr<AudioDevice> device,
                                                   const std::shared_ptr<std::atomic<bool>>& running,
                                                   Clock& clock = real_clock());

  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;
  ~AudioStream();

  // Marks the stream disconnected, tells the capture thread to stop and waits for it to end.
  // Fails when the capture thread has already ended.
  std::expected<void, std::string> stop();
  // Refused once disconnected; otherwise answered by the capture thread.
  std::expected<void, std::string> pause();
  std::expected<void, std::string> resume();

  // The first call hands out the receiver that has been subscribed since before the capture
  // started; every later call subscribes anew.
  BroadcastReceiver<std::vector<float>> subscribe();
  bool is_disconnected() const { return disconnected->load(); }
  uint32_t sample_rate() const { return config.sample_rate; }

  const std::shared_ptr<AudioDevice> device;
  const std::shared_ptr<SampleBroadcast> sender;
  const std::shared_ptr<std::atomic<bool>> disconnected;
  const SupportedStreamConfig config;

 private:
  // The capture thread's join handle; `faulted` is set when the thread ended by an exception.
  struct ThreadSlot {
    std::mutex mutex;
    std::optional<std::thread> handle;
    std::shared_ptr<std::atomic<bool>> faulted = std::make_shared<std::atomic<bool>>(false);
  };

  AudioStream(Sender<StreamControl> control_tx, std::shared_ptr<AudioDevice> device,
              std::shared_ptr<SampleBroadcast> sender, std::shared_ptr<std::atomic<bool>> disconnected,
              SupportedStreamConfig config, std::shared_ptr<ThreadSlot> thread,
              BroadcastReceiver<std::vector<float>> from_start);

  std::expected<void, std::string> control(bool pause);

  Sender<StreamControl> control_tx_;
  std::shared_ptr<ThreadSlot> thread_;
  std::mutex from_start_mutex_;
  // Subscribed before the capture thread started; handed to the first subscriber, dropped by stop().
  std::optional<BroadcastReceiver<std::vector<float>>> from_start_;
};

}  // namespace pexalo
