/*
 * Plays scripted signals into input callbacks in place of real audio hardware. A host turns its
 * device specs into device objects, a device builds a stream, and each stream walks its list of
 * segments whenever a pump call or its own pacer thread asks for frames. Both hosts of a backend
 * share one core, which lists the streams and holds the lock for their visible state, while a
 * second lock in each stream guards its callbacks and signal position. Where both are needed, the
 * stream's delivery lock is taken first and the core lock second, since delivering itself takes
 * the core lock.
 */
#include "platform/fake/fake_audio.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "base/cancellation.hpp"

namespace pexalo {

FakeSegment FakeSegment::tone(double hz, float amplitude, std::optional<uint64_t> frames) {
  FakeSegment s;
  s.kind = Kind::Tone;
  s.frequency_hz = hz;
  s.amplitude = amplitude;
  s.frames = frames;
  return s;
}

FakeSegment FakeSegment::silence(std::optional<uint64_t> frames) {
  FakeSegment s;
  s.kind = Kind::Silence;
  s.frames = frames;
  return s;
}

FakeSegment FakeSegment::gap(std::optional<uint64_t> frames) {
  FakeSegment s;
  s.kind = Kind::Gap;
  s.frames = frames;
  return s;
}

// Zero frames: a loss takes no signal time, and deliver() handles it before it looks at the
// length.
FakeSegment FakeSegment::loss() {
  FakeSegment s;
  s.kind = Kind::Loss;
  s.frames = 0;
  return s;
}

FakeSegment FakeSegment::error(std::string text) {
  FakeSegment s;
  s.kind = Kind::Error;
  s.frames = 0;
  s.error_text = std::move(text);
  return s;
}

void FakeGate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  // A gate never closes again, so every waiter can be woken at once and later wait() calls return
  // immediately.
  cv_.notify_all();
}

void FakeGate::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return open_; });
}

bool FakeGate::is_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

namespace fake_audio_detail {

struct StreamCore;

// State shared by both hosts, their devices and their streams. cv is notified after a stream is
// listed, changes state or has delivered frames, which is what wait_for_streams() relies on.
struct Core {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::vector<std::shared_ptr<StreamCore>> streams;  // every stream ever built
  uint64_t next_id = 1;
  Clock* paced = nullptr;
  bool system_audio_denied = false;
};

// One fake stream. Info fields are guarded by Core::mutex; the callbacks and the signal position
// by delivery_mutex, which a delivery holds while it calls the callbacks.
struct StreamCore {
  std::shared_ptr<Core> core;
  uint64_t id = 0;
  std::string device;
  StreamConfig config;
  SampleFormat sample_type = SampleFormat::F32;
  std::vector<FakeSegment> signal;
  std::optional<std::string> play_error;
  std::optional<std::string> pause_error;
  bool fault_on_pause = false;

  // Core::mutex
  FakeStreamState state = FakeStreamState::Built;
  int play_calls = 0;
  int pause_calls = 0;
  uint64_t frames_delivered = 0;
  bool lost = false;

  // delivery_mutex
  std::mutex delivery_mutex;
  // Emptied when the platform stream is destroyed; deliver() and flush() take an empty value to
  // mean there is nobody left to call.
  std::optional<InputDataCallback> data;
  StreamErrorCallback error;
  // Index of the current segment and the frames already used of it. Pausing leaves both alone, so
  // a resumed stream continues its tone at the same phase.
  size_t segment = 0;
  uint64_t segment_pos = 0;
  // Interleaved float samples collected during one deliver() call and not yet handed over.
  std::vector<float> staging;

  // Pacer thread, touched only by the thread that owns the platform stream.
  std::thread pacer;
  CancellationToken pacer_token;

  FakeStreamState current_state() {
    std::lock_guard lock(core->mutex);
    return state;
  }
  // The lost flag is only ever raised here: a call with mark_lost false keeps an earlier loss, so
  // play() goes on failing after it.
  void set_state(FakeStreamState s, bool mark_lost = false) {
    {
      std::lock_guard lock(core->mutex);
      state = s;
      if (mark_lost) lost = true;
    }
    core->cv.notify_all();
  }

  // Takes no lock itself: the caller must hold Core::mutex, which is not recursive.
  FakeStreamInfo info() const {
    return FakeStreamInfo{id, device, config, sample_type, state, play_calls, pause_calls, frames_delivered, lost};
  }

  template <class T>
  static T convert(float x) {
    if constexpr (std::is_same_v<T, float>) {
      return x;
    } else {
      // Works in double because the largest int32_t has no exact float value. For int16_t, 0.5
      // gives 16383.5 and rounds to 16384, -1.0 gives -32767, and 2.0 is clamped to 32767.
      constexpr double top = static_cast<double>(std::numeric_limits<T>::max());
      const double v = std::clamp(std::round(static_cast<double>(x) * top), -top - 1.0, top);
      return static_cast<T>(v);
    }
  }

  template <class T>
  void call_typed(const InputCallback<T>& cb) {
    std::vector<T> typed(staging.size());
    for (size_t i = 0; i < staging.size(); ++i) typed[i] = convert<T>(staging[i]);
    cb(std::span<const T>(typed));
  }

  // Hands the staged frames to the data callback. Caller holds delivery_mutex.
  void flush() {
    if (staging.empty() || !data) return;
    const uint64_t frames = staging.size() / std::max<uint16_t>(1, config.channels);
    if (auto* f = std::get_if<InputCallback<float>>(&*data)) {
      (*f)(std::span<const float>(staging));
    } else if (auto* i8 = std::get_if<InputCallback<int8_t>>(&*data)) {
      call_typed(*i8);
    } else if (auto* i16 = std::get_if<InputCallback<int16_t>>(&*data)) {
      call_typed(*i16);
    } else if (auto* i32 = std::get_if<InputCallback<int32_t>>(&*data)) {
      call_typed(*i32);
    }
    staging.clear();
    {
      // Counted after the callback has returned, so a waiter that sees the new total knows those
      // frames have been fully handled.
      std::lock_guard lock(core->mutex);
      frames_delivered += frames;
    }
    core->cv.notify_all();
  }

  void report(const std::string& text) {
    if (error) error(text);
  }

  // Advances the signal by up to the given number of frames. Tone and silence next to each other
  // share one buffer; a gap, loss or error first flushes what is staged, which keeps the order of
  // events. With a 100-frame tone, a 50-frame gap and an endless tone, deliver(200) makes two
  // callbacks, of 100 and 50 frames, and adds 150 to frames_delivered.
  void deliver(uint64_t frames) {
    std::lock_guard delivery(delivery_mutex);
    // Checked again under delivery_mutex, because the stream may have been paused or released
    // since pump() chose it.
    if (!data || current_state() != FakeStreamState::Playing) return;
    const uint16_t channels = std::max<uint16_t>(1, config.channels);
    const double rate = config.sample_rate == 0 ? 1.0 : config.sample_rate;
    staging.clear();
    uint64_t remaining = frames;
    while (remaining > 0 && segment < signal.size()) {
      const FakeSegment& s = signal[segment];
      if (s.kind == FakeSegment::Kind::Loss) {
        flush();
        ++segment;
        segment_pos = 0;
        // The state changes before the report, so the error callback already finds the stream
        // paused and lost. The frames still remaining in this call are dropped.
        set_state(FakeStreamState::Paused, true);
        report(std::string(kFakeDeviceLossText));
        return;
      }
      // An error uses up no frames. One that sits exactly at the end of a request waits for the
      // next: after a 100-frame tone, deliver(100) stops before it and the following deliver()
      // reports it.
      if (s.kind == FakeSegment::Kind::Error) {
        flush();
        ++segment;
        segment_pos = 0;
        report(s.error_text);
        continue;
      }
      // An endless segment never limits the step. A segment of length 0 gives k = 0 and is skipped
      // below without using any of the request.
      const uint64_t left = s.frames ? *s.frames - segment_pos : std::numeric_limits<uint64_t>::max();
      const uint64_t k = std::min(remaining, left);
      if (s.kind == FakeSegment::Kind::Gap) {
        flush();
      } else {
        for (uint64_t n = 0; n < k; ++n) {
          float v = 0.0f;
          if (s.kind == FakeSegment::Kind::Tone) {
            // Time counts from the start of the segment, not of the buffer, so the wave does not
            // depend on how requests are split. At 1000 Hz and a rate of 48000, frame 12 is a
            // quarter period and yields the full amplitude.
            const double t = static_cast<double>(segment_pos + n) / rate;
            v = static_cast<float>(s.amplitude * std::sin(2.0 * std::numbers::pi * s.frequency_hz * t));
          }
          for (uint16_t c = 0; c < channels; ++c) staging.push_back(v);
        }
      }
      segment_pos += k;
      remaining -= k;
      if (s.frames && segment_pos >= *s.frames) {
        ++segment;
        segment_pos = 0;
      }
    }
    flush();
  }

  void start_pacer() {
    Clock* clock = nullptr;
    {
      std::lock_guard lock(core->mutex);
      clock = core->paced;
    }
    // Without a clock, delivery is left to pump(). A pacer that is already running is kept, so a
    // repeated play() does not start a second one.
    if (!clock || pacer.joinable()) return;
    pacer_token = CancellationToken();
    // At 48000 Hz the default is 480 frames every 10,000,000 ns. Rates below 100 would divide to
    // 0, so at least one frame is sent: at 50 Hz, one every 20 ms.
    const uint64_t frames = config.buffer_frames.value_or(std::max<uint32_t>(1, config.sample_rate / 100));
    const auto period = std::chrono::nanoseconds(
        config.sample_rate == 0 ? 10'000'000 : static_cast<int64_t>(frames * 1'000'000'000ULL / config.sample_rate));
    pacer = std::thread([this, clock, frames, period, token = pacer_token] {
      TimePoint next = clock->now();
      while (!token.is_cancelled()) {
        // Deadlines build on each other instead of on the time of waking, so lateness does not add
        // up; a late pacer delivers without sleeping until it has caught up.
        next += period;
        const auto wait = next - clock->now();
        if (wait > Duration::zero() && !clock->sleep_for(wait, &token)) break;
        if (token.is_cancelled()) break;
        deliver(frames);
      }
    });
  }

  void stop_pacer() {
    if (!pacer.joinable()) return;
    pacer_token.cancel();
    // A callback may pause its stream from the pacer thread, and a thread cannot join itself. The
    // cancelled token then ends the loop once the callback returns.
    if (pacer.get_id() == std::this_thread::get_id()) {
      pacer.detach();
    } else {
      pacer.join();
    }
  }
};

}  // namespace fake_audio_detail

namespace {

using fake_audio_detail::Core;
using fake_audio_detail::StreamCore;

// The case numbers follow the order of the alternatives in InputDataCallback and must change with
// it; flush() selects by type instead.
SampleFormat sample_type_of(const InputDataCallback& cb) {
  switch (cb.index()) {
    case 0:
      return SampleFormat::I8;
    case 1:
      return SampleFormat::I16;
    case 2:
      return SampleFormat::I32;
    default:
      return SampleFormat::F32;
  }
}

class FakePlatformStream final : public PlatformAudioStream {
 public:
  explicit FakePlatformStream(std::shared_ptr<StreamCore> s) : s_(std::move(s)) {}
  ~FakePlatformStream() override {
    // Joined before delivery_mutex is taken: a pacer in the middle of a delivery needs that mutex
    // to finish, so joining while holding it would deadlock.
    s_->stop_pacer();
    {
      std::lock_guard delivery(s_->delivery_mutex);
      // Waits for a running pump, then drops the callbacks and what they captured. The StreamCore
      // itself stays in the core's list, so its final counts can still be read.
      s_->data.reset();
      s_->error = nullptr;
    }
    s_->set_state(FakeStreamState::Released);
  }

  std::expected<void, std::string> play() override {
    bool lost = false;
    {
      std::lock_guard lock(s_->core->mutex);
      // Failed attempts count too. A scripted play error takes precedence over the device-loss
      // text.
      ++s_->play_calls;
      lost = s_->lost;
    }
    if (s_->play_error) return std::unexpected(*s_->play_error);
    if (lost) return std::unexpected(std::string(kFakeDeviceLossText));
    // Playing must be set before the pacer starts, since deliver() ignores a stream in any other
    // state.
    s_->set_state(FakeStreamState::Playing);
    s_->start_pacer();
    return {};
  }

  std::expected<void, std::string> pause() override {
    {
      std::lock_guard lock(s_->core->mutex);
      ++s_->pause_calls;
    }
    // The throw and the scripted error both come after the call is counted but before anything
    // stops, so the stream keeps playing and its pacer keeps running.
    if (s_->fault_on_pause) throw std::runtime_error("fake audio layer fault");
    if (s_->pause_error) return std::unexpected(*s_->pause_error);
    s_->stop_pacer();
    s_->set_state(FakeStreamState::Paused);
    return {};
  }

 private:
  std::shared_ptr<StreamCore> s_;
};

// Holds its own copy of the spec, so a device already handed out still works as scripted after the
// host removes it.
class FakePlatformDevice final : public PlatformAudioDevice {
 public:
  FakePlatformDevice(FakeDeviceSpec device_spec, std::shared_ptr<Core> core, bool system_audio)
      : device_(std::move(device_spec)), core_(std::move(core)), system_audio_(system_audio) {}

  std::expected<std::string, std::string> name() const override {
    if (!device_.name_readable) return std::unexpected("The device name cannot be read");
    return device_.name;
  }
  bool supports_input() const override { return device_.input; }
  bool supports_output() const override { return device_.output; }
  std::expected<SupportedStreamConfig, std::string> default_input_config() const override {
    return device_.default_config;
  }
  std::expected<std::vector<SupportedStreamConfigRange>, std::string> supported_input_configs() const override {
    return device_.ranges;
  }

  std::expected<std::unique_ptr<PlatformAudioStream>, std::string> build_input_stream(
      const StreamConfig& config, InputDataCallback data, StreamErrorCallback error) override {
    // The gate comes first, so even a build that is going to fail blocks until it opens.
    if (device_.build_gate) device_.build_gate->wait();
    if (!device_.input) return std::unexpected("The device does not support input");
    if (device_.build_error) return std::unexpected(*device_.build_error);
    auto s = std::make_shared<StreamCore>();
    s->core = core_;
    s->device = device_.name;
    s->config = config;
    // Must be read before data is moved into the stream below.
    s->sample_type = sample_type_of(data);
    s->signal = device_.signal;
    s->play_error = device_.play_error;
    s->pause_error = device_.pause_error;
    s->fault_on_pause = device_.fault_on_pause;
    s->data = std::move(data);
    s->error = std::move(error);
    {
      std::lock_guard lock(core_->mutex);
      // Checked under the same lock that registers the stream: a refused build uses no id and
      // never appears in streams().
      if (system_audio_ && core_->system_audio_denied) return std::unexpected(std::string(kFakeSystemAudioDeniedText));
      s->id = core_->next_id++;
      core_->streams.push_back(s);
    }
    core_->cv.notify_all();
    return std::make_unique<FakePlatformStream>(std::move(s));
  }

 private:
  FakeDeviceSpec device_;
  std::shared_ptr<Core> core_;
  bool system_audio_;
};

}  // namespace

FakeAudioHost::FakeAudioHost(std::shared_ptr<Core> core, bool system_audio)
    : core_(std::move(core)), system_audio_(system_audio) {}

void FakeAudioHost::add_device(FakeDeviceSpec device_spec) {
  std::lock_guard lock(mutex_);
  specs_.push_back(std::move(device_spec));
}

bool FakeAudioHost::remove_device(std::string_view name) {
  std::lock_guard lock(mutex_);
  // Removes every device with that name; false means there was none.
  return std::erase_if(specs_, [&](const FakeDeviceSpec& s) { return s.name == name; }) > 0;
}

void FakeAudioHost::set_default_input(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  // Tells "never set" apart from "set to no default", which both leave the name empty.
  default_input_set_ = true;
  default_input_ = std::move(name);
}

void FakeAudioHost::set_default_output(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  default_output_set_ = true;
  default_output_ = std::move(name);
}

void FakeAudioHost::fail_enumeration(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  enumeration_error_ = std::move(error);
}

std::shared_ptr<PlatformAudioDevice> FakeAudioHost::make_device(const FakeDeviceSpec& device_spec) const {
  return std::make_shared<FakePlatformDevice>(device_spec, core_, system_audio_);
}

std::expected<std::vector<std::shared_ptr<PlatformAudioDevice>>, std::string> FakeAudioHost::devices() {
  std::lock_guard lock(mutex_);
  if (enumeration_error_) return std::unexpected(*enumeration_error_);
  std::vector<std::shared_ptr<PlatformAudioDevice>> out;
  for (const auto& s : specs_) out.push_back(make_device(s));
  return out;
}

std::shared_ptr<PlatformAudioDevice> FakeAudioHost::default_input_device() {
  std::lock_guard lock(mutex_);
  if (enumeration_error_) return nullptr;
  for (const auto& s : specs_) {
    // Once a default is set, only the name decides, and the device's input flag is not consulted.
    // Before that, the first device with input wins.
    if (default_input_set_ ? (default_input_ && s.name == *default_input_) : s.input) return make_device(s);
  }
  return nullptr;
}

std::shared_ptr<PlatformAudioDevice> FakeAudioHost::default_output_device() {
  std::lock_guard lock(mutex_);
  if (enumeration_error_) return nullptr;
  for (const auto& s : specs_) {
    if (default_output_set_ ? (default_output_ && s.name == *default_output_) : s.output) return make_device(s);
  }
  return nullptr;
}

// The hosts are built from core_, so it has to be declared before them. Sharing it makes stream
// ids unique across both.
FakeAudioBackend::FakeAudioBackend()
    : core_(std::make_shared<Core>()), default_host_(core_, false), system_host_(core_, true) {}

FakeAudioBackend::~FakeAudioBackend() {
  // Streams refer to the core; the core lists the streams. Streams still alive keep what they
  // need; the list goes with the backend.
  std::lock_guard lock(core_->mutex);
  core_->streams.clear();
}

void FakeAudioBackend::add_standard_devices() {
  FakeDeviceSpec mic;
  mic.name = "Fake Microphone";
  mic.default_config = SupportedStreamConfig{2, 48000, SampleFormat::F32, std::nullopt};
  mic.ranges = std::vector<SupportedStreamConfigRange>{{2, 8000, 48000, SampleFormat::F32, std::nullopt},
                                                       {1, 8000, 48000, SampleFormat::F32, std::nullopt}};
  mic.signal = {FakeSegment::tone(440.0)};
  default_host_.add_device(mic);

  FakeDeviceSpec out;
  out.name = "Fake Output";
  out.input = false;
  out.output = true;
  default_host_.add_device(out);

  FakeDeviceSpec system;
  system.name = "Fake System Audio";
  system.default_config = SupportedStreamConfig{2, 48000, SampleFormat::F32, std::nullopt};
  system.signal = {FakeSegment::tone(1000.0)};
  system_host_.add_device(system);
}

// Targets are copied under the core lock and served after its release, because deliver() takes
// that lock again. The shared pointers keep them alive meanwhile. The result counts the streams
// chosen, including those whose signal has run out.
size_t FakeAudioBackend::pump(std::string_view device, uint64_t frames) {
  std::vector<std::shared_ptr<StreamCore>> targets;
  {
    std::lock_guard lock(core_->mutex);
    for (auto& s : core_->streams) {
      if (s->device == device && s->state == FakeStreamState::Playing) targets.push_back(s);
    }
  }
  for (auto& s : targets) s->deliver(frames);
  return targets.size();
}

size_t FakeAudioBackend::pump_all(uint64_t frames) {
  std::vector<std::shared_ptr<StreamCore>> targets;
  {
    std::lock_guard lock(core_->mutex);
    for (auto& s : core_->streams) {
      if (s->state == FakeStreamState::Playing) targets.push_back(s);
    }
  }
  for (auto& s : targets) s->deliver(frames);
  return targets.size();
}

void FakeAudioBackend::set_paced(Clock* clock) {
  std::lock_guard lock(core_->mutex);
  // Read only when a stream starts playing; running pacers keep the clock they began with, which
  // must outlive them.
  core_->paced = clock;
}

void FakeAudioBackend::lose_device(std::string_view name) {
  // Removed from the hosts before any stream is told, so an error callback that lists the devices
  // no longer finds this one.
  default_host_.remove_device(name);
  system_host_.remove_device(name);
  std::vector<std::shared_ptr<StreamCore>> targets;
  {
    std::lock_guard lock(core_->mutex);
    for (auto& s : core_->streams) {
      // Built and paused streams are included: they are marked lost as well, and a later play() on
      // them fails.
      if (s->device == name && s->state != FakeStreamState::Released) targets.push_back(s);
    }
  }
  for (auto& s : targets) {
    std::lock_guard delivery(s->delivery_mutex);
    // The stream was released after the list was made, so its final state must not be overwritten.
    if (!s->data) continue;
    s->set_state(FakeStreamState::Paused, true);
    s->report(std::string(kFakeDeviceLossText));
  }
}

void FakeAudioBackend::inject_error(std::string_view device, const std::string& text) {
  std::vector<std::shared_ptr<StreamCore>> targets;
  {
    std::lock_guard lock(core_->mutex);
    for (auto& s : core_->streams) {
      if (s->device == device && s->state != FakeStreamState::Released) targets.push_back(s);
    }
  }
  for (auto& s : targets) {
    std::lock_guard delivery(s->delivery_mutex);
    s->report(text);
  }
}

void FakeAudioBackend::set_system_audio_denied(bool denied) {
  std::lock_guard lock(core_->mutex);
  core_->system_audio_denied = denied;
}

std::vector<FakeStreamInfo> FakeAudioBackend::streams() const {
  std::lock_guard lock(core_->mutex);
  std::vector<FakeStreamInfo> out;
  for (auto& s : core_->streams) out.push_back(s->info());
  return out;
}

size_t FakeAudioBackend::live_stream_count(std::string_view device) const {
  std::lock_guard lock(core_->mutex);
  return static_cast<size_t>(std::count_if(core_->streams.begin(), core_->streams.end(), [&](const auto& s) {
    // Built, paused and lost streams count as live until their platform stream is destroyed.
    return s->device == device && s->state != FakeStreamState::Released;
  }));
}

bool FakeAudioBackend::wait_for_streams(const std::function<bool(const std::vector<FakeStreamInfo>&)>& pred,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(core_->mutex);
  // Repeats the work of streams(), which would lock the mutex already held here. For the same
  // reason pred must judge by the snapshot it is given and not call back into the backend.
  auto snapshot = [&] {
    std::vector<FakeStreamInfo> out;
    for (auto& s : core_->streams) out.push_back(s->info());
    return out;
  };
  return core_->cv.wait_for(lock, timeout, [&] { return pred(snapshot()); });
}

}  // namespace pexalo
