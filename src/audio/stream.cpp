/*
 * Runs each capture stream on its own thread, which builds, plays, pauses and destroys the
 * platform stream, while AudioStream is the handle other threads hold. launch() picks the device
 * and config, creates the channels and starts the thread; from_device() then waits for the
 * thread's start answer. Samples go from the platform's data callback to a broadcast that readers
 * join through subscribe(). Pause, resume and stop travel as commands over a control channel, and
 * the thread carries them out one at a time.
 */
#include "audio/stream.hpp"

#include <fmt/format.h>

#include <chrono>
#include <future>

#include "audio/text_util.hpp"
#include "base/log.hpp"
#include "base/text_bounds.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::audio::core";

// Moved into the capture thread as a whole, so the thread can outlive its AudioStream. `running`
// is weak so that the thread does not keep the flag alive. `clock` is a bare pointer: the Clock
// given to launch() has to outlive the thread.
struct CaptureThreadArgs {
  Receiver<StreamControl> control_rx;
  std::shared_ptr<PlatformAudioDevice> platform_device;
  std::string display;
  bool is_mic = false;
  std::shared_ptr<std::atomic<bool>> disconnected;
  std::weak_ptr<std::atomic<bool>> running;
  std::shared_ptr<SampleBroadcast> sender;
  SupportedStreamConfig config;
  OneShotSender<ControlReply> started;
  Clock* clock = nullptr;
  std::promise<void> begun;  // set by the capture thread before anything else
};

// How long a launch waits (in real time) for its capture thread to run at all.
constexpr auto kThreadBeginLimit = std::chrono::seconds(10);

ControlReply failure(std::string text) { return std::unexpected(std::move(text)); }

// Builds and starts the platform stream; nullptr (with the answer sent) when that fails.
std::unique_ptr<PlatformAudioStream> build_and_start(CaptureThreadArgs& a) {
  const auto& display = a.display;
  log_info(kTarget, "Starting audio stream thread for device: {}", display);
  log_info(kTarget, "Building audio input stream for device: {} - this may trigger permission request", display);

  StreamConfig stream_config{a.config.channels, a.config.sample_rate, std::nullopt};
  // 512 frames last about 10.7 ms at 48000 Hz but 32 ms at 16000 Hz. Below 44100 Hz the size stays
  // nullopt, which leaves it to the backend.
  if (a.config.sample_rate >= 44100) {
    stream_config.buffer_frames = 512;
    log_info(kTarget, "[AUDIO BUFFER] Using fixed buffer size: 512 frames for device: {} ({}Hz)", display,
             a.config.sample_rate);
  } else {
    log_info(kTarget, "[AUDIO BUFFER] Using default buffer size for device: {} ({}Hz - low sample rate device)",
             display, a.config.sample_rate);
  }

  const SampleFormat format = a.config.sample_format;
  // The callback shares ownership of the broadcast, so what it publishes reaches the receivers
  // that subscribe() hands out.
  auto data_callback = make_data_callback(
      {format, a.sender, a.config.sample_rate, a.config.channels, a.is_mic, a.clock, &capture_statistics()});
  if (!data_callback) {
    auto text = fmt::format("unsupported sample format: {}", sample_format_lower_name(format));
    log_error(kTarget, "{}", text);
    a.started.send(failure(std::move(text)));
    return nullptr;
  }
  auto error_callback = make_stream_error_callback(display, a.disconnected, a.running);

  auto built = a.platform_device->build_input_stream(stream_config, std::move(*data_callback), std::move(error_callback));
  if (!built) {
    std::string text;
    if (format == SampleFormat::F32) {
      text = fmt::format("Failed to build input stream for {}: {}", display, built.error());
      log_error(kTarget, "{}", text);
      // The error text is searched only to choose an extra log line; the answer sent below is the
      // same either way.
      const std::string lowered = ascii_lower(built.error());
      if (lowered.find("permission") != std::string::npos || lowered.find("access") != std::string::npos) {
        log_error(kTarget, "PERMISSION ERROR: Cannot build stream - permission denied for device: {}", display);
      }
    } else {
      text = fmt::format("Failed to build input stream: {}", built.error());
      log_error(kTarget, "{}", text);
    }
    a.started.send(failure(std::move(text)));
    return nullptr;
  }
  std::unique_ptr<PlatformAudioStream> stream = std::move(*built);

  log_info(kTarget, "Successfully built input stream for device: {}", display);
  log_info(kTarget, "About to start audio stream for device: {} - this may trigger permission request", display);
  if (auto played = stream->play(); !played) {
    auto text = fmt::format("failed to play stream for {}: {}", display, played.error());
    log_error(kTarget, "{}", text);
    // The first match decides the log line, so a text with both "busy" and "access" is logged as a
    // busy device.
    const std::string lowered = ascii_lower(played.error());
    if (lowered.find("permission") != std::string::npos) {
      log_error(kTarget, "PERMISSION DENIED: Audio permission was denied for device: {}", display);
      log_error(kTarget, "User needs to grant microphone/audio permissions in system settings");
    } else if (lowered.find("busy") != std::string::npos) {
      log_error(kTarget, "Device is busy. Another application might be using it");
    } else if (lowered.find("access") != std::string::npos) {
      log_error(kTarget, "ACCESS DENIED: Cannot access audio device: {}", display);
    } else {
      log_error(kTarget, "Unknown error starting stream: {}", played.error());
    }
    // Gives the device back before the answer goes out, so a caller that reacts to the failure by
    // trying again does not meet this stream still open.
    stream.reset();
    a.started.send(failure(std::move(text)));
    return nullptr;
  }
  log_info(kTarget, "Audio stream started successfully for device: {} - permission granted", display);
  // Success is reported only after play() worked, which is why a stream returned by from_device()
  // has already been started.
  a.started.send(ControlReply{});
  return stream;
}

// Closes the control channel when the capture thread ends, however it ends, and drops the
// commands still queued so that their callers get their answer channel closed instead of waiting.
struct ControlDrain {
  Receiver<StreamControl>& rx;
  ~ControlDrain() {
    // Closing comes first: a command sent between emptying the queue and closing it would
    // otherwise stay behind with nobody to answer it.
    rx.close();
    while (rx.try_recv()) {
    }
  }
};

void capture_thread_main(CaptureThreadArgs a) {
  a.begun.set_value();
  // Declared before `stream`, so it is destroyed after it: by the time callers see the channel
  // closed, the platform stream is gone. It also covers a failed start and an exception.
  ControlDrain drain{a.control_rx};
  std::unique_ptr<PlatformAudioStream> stream = build_and_start(a);
  if (!stream) return;

  for (;;) {
    auto next = a.control_rx.recv();
    if (!next) {
      // Every sender is gone: the stream was dropped without stop().
      stream.reset();
      return;
    }
    StreamControl& control = *next.item;
    if (auto* pause = std::get_if<StreamControl::Pause>(&control.command)) {
      log_info(kTarget, "pausing audio stream...");
      // A paused stream stays built, so a later resume plays the same one without opening the
      // device again. A failure is answered and the loop goes on, leaving the stream open to
      // further commands.
      if (auto r = stream->pause(); r) {
        log_info(kTarget, "audio stream paused successfully");
        pause->reply.send(ControlReply{});
      } else {
        log_error(kTarget, "failed to pause stream: {}", r.error());
        pause->reply.send(failure(r.error()));
      }
    } else if (auto* resume = std::get_if<StreamControl::Resume>(&control.command)) {
      log_info(kTarget, "resuming audio stream...");
      if (auto r = stream->play(); r) {
        log_info(kTarget, "audio stream resumed successfully");
        resume->reply.send(ControlReply{});
      } else {
        log_error(kTarget, "failed to resume stream: {}", r.error());
        resume->reply.send(failure(r.error()));
      }
    } else if (auto* stop = std::get_if<StreamControl::Stop>(&control.command)) {
      log_info(kTarget, "stopping audio stream...");
      // A failed pause is only logged, because the stream is destroyed next in any case. The
      // answer follows the destruction, so it means the device has been let go. Commands queued
      // behind the stop are dropped by the drain.
      if (auto r = stream->pause(); !r) log_error(kTarget, "failed to pause stream: {}", r.error());
      stream.reset();
      stop->done.send(std::monostate{});
      log_info(kTarget, "audio stream stopped and cleaned up");
      return;
    }
  }
}

}  // namespace

std::expected<DeviceAndConfig, std::string> get_device_and_config(AudioBackend& backend, const AudioDevice& device) {
  const bool is_output = device.device_type == DeviceType::Output;
  // Output records are looked up among the system-audio sources and Input records among the
  // default host's devices. The host must match the type, since the record holds only a name.
  AudioHost& host = is_output ? backend.system_audio_host() : backend.default_host();
  auto devices = host.devices();
  if (!devices) return std::unexpected(devices.error());

  std::shared_ptr<PlatformAudioDevice> found;
  for (const auto& d : *devices) {
    if (!d->supports_input()) continue;
    auto name = d->name();
    // The name has to match exactly, and the first capture-capable device that bears it wins. A
    // device whose name cannot be read is passed over, not treated as an error.
    if (name && *name == device.name) {
      found = d;
      break;
    }
  }
  if (!found) return std::unexpected(fmt::format("Device not found: {}", bounded_text(device.name)));

  auto default_config = found->default_input_config();
  if (!default_config) return std::unexpected(fmt::format("Failed to get default input config: {}", default_config.error()));
  const SupportedStreamConfig& def = *default_config;
  // System audio takes its default config as it is; several channels are mixed down later by the
  // data callback. The search for a mono config below is for microphones only.
  if (is_output) return DeviceAndConfig{found, def};

  log_info(kTarget, "[AUDIO CONFIG] Device '{}' default config: sample_rate={}, channels={}, format={}", device.name,
           def.sample_rate, def.channels, sample_format_name(def.sample_format));
  auto ranges = found->supported_input_configs();
  // The list of ranges is only needed to find something better, so failing to get it falls back to
  // the default config.
  if (!ranges) return DeviceAndConfig{found, def};

  log_info(kTarget, "[AUDIO CONFIG] Device has {} supported configurations", ranges->size());
  for (size_t i = 0; i < ranges->size(); ++i) {
    const auto& r = (*ranges)[i];
    log_info(kTarget, "[AUDIO CONFIG] Config {}: channels={}, sample_rate={}-{}, format={}", i, r.channels,
             r.min_sample_rate, r.max_sample_rate, sample_format_name(r.sample_format));
  }
  for (const auto& r : *ranges) {
    // Only the channel count may differ from the default. With a default of 2 channels, 48000 Hz,
    // F32, a range of 1 channel, 44100 to 96000 Hz, F32 is taken at 48000 Hz; one that ends at
    // 44100 Hz or holds I16 is skipped. The first match is used.
    if (r.channels == 1 && r.sample_format == def.sample_format && r.min_sample_rate <= def.sample_rate &&
        r.max_sample_rate >= def.sample_rate) {
      SupportedStreamConfig mono = r.with_sample_rate(def.sample_rate);
      log_info(kTarget, "[AUDIO CONFIG] Using mono config instead of default stereo: channels={}, sample_rate={}, format={}",
               mono.channels, mono.sample_rate, sample_format_name(mono.sample_format));
      return DeviceAndConfig{found, mono};
    }
  }
  log_info(kTarget, "[AUDIO CONFIG] No suitable mono config found, using default config");
  return DeviceAndConfig{found, def};
}

AudioStream::AudioStream(Sender<StreamControl> control_tx, std::shared_ptr<AudioDevice> dev,
                         std::shared_ptr<SampleBroadcast> snd, std::shared_ptr<std::atomic<bool>> disc,
                         SupportedStreamConfig cfg, std::shared_ptr<ThreadSlot> thread,
                         BroadcastReceiver<std::vector<float>> from_start)
    : device(std::move(dev)),
      sender(std::move(snd)),
      disconnected(std::move(disc)),
      config(cfg),
      control_tx_(std::move(control_tx)),
      thread_(std::move(thread)),
      from_start_(std::move(from_start)) {}

BroadcastReceiver<std::vector<float>> AudioStream::subscribe() {
  {
    std::lock_guard lock(from_start_mutex_);
    // The first caller gets the receiver that launch() created before the thread started, and so
    // also the buffers captured since then. The reset is needed because a moved-from optional
    // still counts as filled, and the next caller would be given an empty shell.
    if (from_start_) {
      auto first = std::move(*from_start_);
      from_start_.reset();
      return first;
    }
  }
  return sender->subscribe();
}

// Detaches instead of joining. The thread may be waiting in recv() for a command, and
// `control_tx_` is destroyed only after this body, so a join here could wait forever. Once the
// sender is gone, the thread sees the closed channel, destroys the platform stream and ends by
// itself. The handle cannot simply be left, as destroying a joinable std::thread terminates the
// process. After a completed stop() there is no handle left.
AudioStream::~AudioStream() {
  if (!thread_) return;
  std::lock_guard lock(thread_->mutex);
  if (thread_->handle && thread_->handle->joinable()) thread_->handle->detach();
}

std::expected<AudioStream::Launch, std::string> AudioStream::launch(AudioBackend& backend,
                                                                    std::shared_ptr<AudioDevice> device,
                                                                    const std::shared_ptr<std::atomic<bool>>& running,
                                                                    Clock& clock) {
  // Copied now because `device` is moved into the stream at the end.
  const std::string display = device->display();
  log_info(kTarget, "Initializing audio stream for device: {}", display);
  auto sender = std::make_shared<SampleBroadcast>(kBufferCapacity, clock);

  auto found = get_device_and_config(backend, *device);
  if (!found) {
    log_error(kTarget, "Failed to get device and config: {}", found.error());
    return std::unexpected(fmt::format("Failed to initialize audio device: {}", found.error()));
  }
  auto platform_name = found->device->name();
  if (!platform_name) return std::unexpected(platform_name.error());
  log_info(kTarget, "Successfully got device and config for: {}", *platform_name);

  const bool is_mic = device->device_type == DeviceType::Input;
  if (is_mic) {
    // The value is only logged, but a microphone that cannot report its default config still fails
    // the launch.
    auto def = found->device->default_input_config();
    if (!def) {
      auto text = fmt::format("Failed to get default input config: {}", def.error());
      log_error(kTarget, "{}", text);
      return std::unexpected(std::move(text));
    }
    log_info(kTarget, "Default input config: {}", debug_string(*def));
  }
  const SupportedStreamConfig config = found->config;
  log_info(kTarget, "[{} DEVICE] '{}' - Sample rate: {}Hz, Channels: {}, Format: {}",
           is_mic ? "MICROPHONE" : "SYSTEM AUDIO", device->name, config.sample_rate, config.channels,
           sample_format_name(config.sample_format));

  auto disconnected = std::make_shared<std::atomic<bool>>(false);
  // Subscribed before the capture thread exists: its first buffer already has a reader.
  auto from_start = sender->subscribe();
  // The largest possible capacity makes the queue unbounded in practice, so a full queue is no
  // reason for a command to be refused.
  auto [control_tx, control_rx] = make_channel<StreamControl>(std::numeric_limits<size_t>::max(), clock);
  auto [started_tx, started_rx] = make_oneshot<ControlReply>(clock);
  auto slot = std::make_shared<ThreadSlot>();

  CaptureThreadArgs args{std::move(control_rx), found->device, display,    is_mic,
                         disconnected,          running,       sender,     config,
                         std::move(started_tx), &clock,        {}};
  // Has to be taken before `args` is moved into the thread, since the promise goes with it.
  std::future<void> begun = args.begun.get_future();
  try {
    std::lock_guard lock(slot->mutex);
    // The thread holds its own reference to the fault flag, so it can set it even after the
    // AudioStream is gone. Both handlers are needed because an exception leaving a thread function
    // terminates the process. While the exception unwinds, the arguments are destroyed, which
    // closes the start answer if none was sent.
    slot->handle.emplace([args = std::move(args), faulted = slot->faulted]() mutable {
      try {
        capture_thread_main(std::move(args));
      } catch (const std::exception& e) {
        faulted->store(true);
        log_error(kTarget, "audio stream thread ended by a fault: {}", e.what());
      } catch (...) {
        faulted->store(true);
        log_error(kTarget, "audio stream thread ended by a fault");
      }
    });
  } catch (const std::system_error& e) {
    return std::unexpected(fmt::format("Failed to start audio stream thread: {}", e.what()));
  }
  // The stream is handed out once its thread runs, so a bound that the opener puts on the device's
  // answer counts from then: a thread that a loaded machine schedules late has not asked the device
  // anything yet (and a clock that tests move along could otherwise run out before it got any time).
  (void)begun.wait_for(kThreadBeginLimit);

  std::shared_ptr<AudioStream> stream(
      new AudioStream(std::move(control_tx), std::move(device), std::move(sender), std::move(disconnected), config, slot,
                      std::move(from_start)));
  // At this point the device may still be opening or may have failed; only the receiver returned
  // beside the stream tells.
  return Launch{std::move(stream), std::move(started_rx)};
}

std::expected<std::shared_ptr<AudioStream>, std::string> AudioStream::from_device(
    AudioBackend& backend, std::shared_ptr<AudioDevice> device, const std::shared_ptr<std::atomic<bool>>& running,
    Clock& clock) {
  auto launched = launch(backend, std::move(device), running, clock);
  if (!launched) return std::unexpected(launched.error());
  // The answer is awaited in short slices up to one deadline: a manual clock that jumps to each
  // deadline still leaves the capture thread real time to answer before the open gives up.
  const TimePoint deadline = clock.deadline_after(kStartTimeout);
  for (;;) {
    // The last slice is cut to the time left, so the wait does not run past the deadline. The
    // answer is examined before the clock, so one that arrives in the final slice still counts.
    auto answer = launched->started.recv_for(std::min<Duration>(kStartPollSlice, deadline - clock.now()));
    if (answer.status == RecvStatus::Item) {
      if (!*answer.item) return std::unexpected(answer.item->error());
      return std::move(launched->stream);
    }
    // Each failure in build_and_start() sends an answer, so a channel closed without one means
    // that the thread was ended by an exception.
    if (answer.status == RecvStatus::Closed) {
      return std::unexpected("audio stream thread ended before the stream started");
    }
    if (clock.now() >= deadline) break;
  }
  // Returning drops the stream, which detaches the thread. If the device opens after all, the
  // thread finds its control channel closed and destroys the platform stream again.
  auto text = fmt::format("Audio stream did not start within 2 s for device: {}", launched->stream->device->display());
  log_error(kTarget, "{}", text);
  return std::unexpected(std::move(text));
}

std::expected<void, std::string> AudioStream::stop() {
  // Set before the command is sent, so that pause() and resume() calls from here on are refused at
  // once. The flag stays set even if the rest of the stop fails.
  disconnected->store(true);
  {
    std::lock_guard lock(from_start_mutex_);
    from_start_.reset();
  }
  auto [done_tx, done_rx] = make_oneshot<std::monostate>();
  // Fails when the thread has already ended, as on a second stop. The handle, if still there, is
  // then left for the destructor to detach.
  if (control_tx_.send(StreamControl{StreamControl::Stop{std::move(done_tx)}}) != SendStatus::Ok) {
    return std::unexpected(std::string(kControlSendErrorText));
  }
  if (!thread_) return {};
  std::lock_guard lock(thread_->mutex);
  // Taking the handle out of the slot leaves nothing for a later stop or the destructor to join or
  // detach a second time.
  std::optional<std::thread> handle = std::move(thread_->handle);
  thread_->handle.reset();
  if (handle && handle->joinable()) {
    // A thread cannot join itself, so a stop called on the capture thread lets it finish alone.
    if (handle->get_id() == std::this_thread::get_id()) {
      handle->detach();
    } else {
      handle->join();
      // The flag is read after the join, when the thread can no longer change it. The thread is
      // gone in either case; the error only reports how it ended.
      if (thread_->faulted->load()) return std::unexpected("failed to join stream thread");
    }
  }
  return {};
}

std::expected<void, std::string> AudioStream::control(bool pause) {
  const std::string_view verb = pause ? "pause" : "resume";
  // Checked first because the thread may still be running after the device was lost, and would
  // accept the command.
  if (disconnected->load()) {
    log_info(kTarget, "Stream is already disconnected, cannot {}", verb);
    return std::unexpected("Stream is disconnected");
  }
  auto [reply_tx, reply_rx] = make_oneshot<ControlReply>();
  StreamControl command = pause ? StreamControl{StreamControl::Pause{std::move(reply_tx)}}
                                : StreamControl{StreamControl::Resume{std::move(reply_tx)}};
  if (control_tx_.send(std::move(command)) != SendStatus::Ok) {
    log_error(kTarget, "Failed to send {} command to stream: {}", verb, kControlSendErrorText);
    return std::unexpected("Stream control channel is closed");
  }
  // Waits without a time limit, until the thread answers or drops the command on its way out. A
  // closed channel thus means the thread ended first, while an error inside the answer is the
  // platform's own refusal, reported below as "Failed to pause stream: ..." or its resume form.
  auto answer = reply_rx.recv();
  if (!answer) return std::unexpected(std::string(kAnswerClosedText));
  if (!*answer.item) return std::unexpected(fmt::format("Failed to {} stream: {}", verb, answer.item->error()));
  return {};
}

std::expected<void, std::string> AudioStream::pause() { return control(true); }
std::expected<void, std::string> AudioStream::resume() { return control(false); }

}  // namespace pexalo
