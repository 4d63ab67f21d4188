/*
 * Turns a PulseAudio server's sources and sinks into device objects and records from the sources.
 * Each host query takes a fresh snapshot over a short synchronous connection and builds its
 * devices from that, so nothing is cached between calls. A device keeps the server's name for its
 * source and its own copy of the server address, which is enough to open a capture stream later
 * without the host. The stream connects again on a threaded main loop, starts paused, and pushes
 * whole frames from that loop's thread to the caller's typed callback.
 */
#include "platform/linux/pulse_audio_backend.hpp"

#include <thread>
#include <fmt/format.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::platform::linux::pulse";
// The budget for a whole enumeration (connecting plus three queries), for connecting a capture
// stream, and then separately for each later wait on that stream.
constexpr auto kConnectTimeout = std::chrono::milliseconds(5000);
// Passed to the library through data(), which works only because the view covers a string literal
// and so ends in a NUL.
constexpr std::string_view kClientName = "Pexalo";
constexpr std::string_view kNoInputText = "The device does not support input";

// The pointer borrows from `server`, so the optional must stay unchanged while it is in use; null
// makes the library choose its default server.
const char* server_arg(const std::optional<std::string>& server) { return server ? server->c_str() : nullptr; }

// Attempts that fail at once run at about 0, 50, ... 450 ms. After the one at 450 ms the next
// would start at 500 ms, the end of the window, so there are at most ten.
constexpr std::chrono::milliseconds kRefusedRetryDelay{50};
constexpr std::chrono::milliseconds kRefusedRetryWindow{500};

// A server that refuses or drops a connection before it is ready while many clients connect at
// once (its queues are full) is asked again for a short while; a refusal that lasts (no server
// listening) and every other failure end the attempt. `attempt(err)` makes one connection and, when
// it fails, sets `err` to the server's error code; the last attempt's result is returned.
template <class Attempt>
auto connect_retrying_refusals(std::chrono::steady_clock::time_point deadline, Attempt&& attempt) {
  // The window never extends the caller's deadline: with 200 ms left, no new attempt starts after
  // 200 ms.
  const auto retry_until = std::min(deadline, std::chrono::steady_clock::now() + kRefusedRetryWindow);
  for (;;) {
    // Reset for each attempt, so a failure that sets no code, such as a main loop that could not
    // be created, is returned at once and not retried.
    int err = 0;
    auto result = attempt(err);
    if (result || (err != PA_ERR_CONNECTIONREFUSED && err != PA_ERR_CONNECTIONTERMINATED)) return result;
    if (std::chrono::steady_clock::now() + kRefusedRetryDelay >= retry_until) return result;
    std::this_thread::sleep_for(kRefusedRetryDelay);
  }
}

// ---------------------------------------------------------------------------------------------
// A short synchronous connection on a private main loop, for enumeration.

class SyncConnection {
 public:
  // Also cleans up the half-built objects that attempt() abandons, hence the null checks. The
  // context goes before the loop because it was created on the loop's API.
  ~SyncConnection() {
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (ml_) pa_mainloop_free(ml_);
  }

  static std::expected<std::unique_ptr<SyncConnection>, std::string> open(const std::optional<std::string>& server,
                                                                          std::chrono::milliseconds timeout) {
    // Fixed once for all retries. Each retry builds a new object, because a context that has
    // failed cannot be connected again.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return connect_retrying_refusals(deadline, [&](int& err) { return attempt(server, deadline, err); });
  }

  // Runs the loop until `done` holds or the deadline passes; true when done.
  bool run_until(const std::function<bool()>& done) {
    // The condition is tested before the clock, so a result that is already there counts even when
    // the deadline has passed.
    while (!done()) {
      const auto left = deadline_ - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
      // The wait is given in microseconds and capped at 100 ms, so with 5 s left the loop still
      // wakes about ten times a second to test the condition and the clock again.
      if (pa_mainloop_prepare(ml_, static_cast<int>(std::min<int64_t>(us, 100000))) < 0) return false;
      if (pa_mainloop_poll(ml_) < 0) return false;
      if (pa_mainloop_dispatch(ml_) < 0) return false;
    }
    return true;
  }

  // Waits for an operation; false on a time-out or a failed connection.
  bool wait(pa_operation* op) {
    // A null operation means that the request could not be issued, so callers can pass a request's
    // result straight in.
    if (!op) return false;
    const bool done = run_until([&] {
      // A failed context ends the wait as well; otherwise a lost server would hold the caller
      // until the deadline.
      return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_));
    });
    // A cancelled operation is no longer running either, so the end of the wait alone does not
    // prove success.
    const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return ok;
  }

  std::string error_text() const { return pa_strerror(pa_context_errno(ctx_)); }

  pa_context* ctx() const { return ctx_; }

 private:
  SyncConnection() = default;

  // One connection attempt; `err` holds the server's error code when it fails.
  static std::expected<std::unique_ptr<SyncConnection>, std::string> attempt(const std::optional<std::string>& server,
                                                                             std::chrono::steady_clock::time_point deadline,
                                                                             int& err) {
    auto c = std::unique_ptr<SyncConnection>(new SyncConnection());
    // Must be set before the first run_until(). The object keeps it for later wait() calls, so
    // connecting and querying share one budget.
    c->deadline_ = deadline;
    c->ml_ = pa_mainloop_new();
    if (!c->ml_) return std::unexpected("Failed to create the audio main loop");
    c->ctx_ = pa_context_new(pa_mainloop_get_api(c->ml_), kClientName.data());
    if (!c->ctx_) return std::unexpected("Failed to create the audio server context");
    if (pa_context_connect(c->ctx_, server_arg(server), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      err = pa_context_errno(c->ctx_);
      return std::unexpected(fmt::format("Failed to connect to the audio server: {}", pa_strerror(err)));
    }
    auto state = [&] { return pa_context_get_state(c->ctx_); };
    // The result can be ignored because the state is checked next: a time-out, a failure and a
    // loop error all leave it short of READY.
    c->run_until([&] { return !PA_CONTEXT_IS_GOOD(state()) || state() == PA_CONTEXT_READY; });
    if (state() != PA_CONTEXT_READY) {
      // A plain time-out leaves no error code; 0 then reads as "Timeout" and, not being a refusal,
      // is not retried.
      err = pa_context_errno(c->ctx_);
      return std::unexpected(fmt::format("Failed to connect to the audio server: {}",
                                         err ? pa_strerror(err) : "Timeout"));
    }
    return c;
  }

  pa_mainloop* ml_ = nullptr;
  pa_context* ctx_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
};

// ---------------------------------------------------------------------------------------------
// What the server has: a snapshot taken per enumeration.

struct SourceInfo {
  std::string name;
  std::string description;
  // True when the source records what a sink plays rather than an input of its own.
  bool monitor = false;
  pa_sample_spec sample_format{};
};

struct SinkInfo {
  std::string name;
  std::string description;
  // The name of the source that records this sink, empty when the server gives none;
  // system_host_devices() looks it up among the sources.
  std::string monitor_source;
  pa_sample_spec sample_format{};
};

// Holds copies of the server's strings, since the library's info structs are valid only during
// their callbacks. Both defaults are server names, not descriptions.
struct Snapshot {
  std::string default_sink;
  std::string default_source;
  std::vector<SourceInfo> sources;
  std::vector<SinkInfo> sinks;
};

// Blocks the calling thread. The three requests run one after another and their callbacks fill
// `snap` from inside c.wait() on this same thread, so no lock is needed. The first wait that fails
// ends the chain and the partly filled snapshot is dropped.
std::expected<Snapshot, std::string> take_snapshot(const std::optional<std::string>& server) {
  auto conn = SyncConnection::open(server, kConnectTimeout);
  if (!conn) return std::unexpected(conn.error());
  auto& c = **conn;
  Snapshot snap;

  auto on_server = [](pa_context*, const pa_server_info* i, void* ud) {
    auto* s = static_cast<Snapshot*>(ud);
    if (!i) return;
    s->default_sink = i->default_sink_name ? i->default_sink_name : "";
    s->default_source = i->default_source_name ? i->default_source_name : "";
  };
  auto on_source = [](pa_context*, const pa_source_info* i, int eol, void* ud) {
    // A list callback runs once per entry and then a last time with `eol` set, when there is no
    // entry to read.
    if (eol || !i) return;
    auto* s = static_cast<Snapshot*>(ud);
    // A missing description falls back to the name, as the description becomes the device's
    // visible name.
    s->sources.push_back({i->name ? i->name : "", i->description ? i->description : (i->name ? i->name : ""),
                          i->monitor_of_sink != PA_INVALID_INDEX, i->sample_spec});
  };
  auto on_sink = [](pa_context*, const pa_sink_info* i, int eol, void* ud) {
    if (eol || !i) return;
    auto* s = static_cast<Snapshot*>(ud);
    s->sinks.push_back({i->name ? i->name : "", i->description ? i->description : (i->name ? i->name : ""),
                        i->monitor_source_name ? i->monitor_source_name : "", i->sample_spec});
  };
  if (!c.wait(pa_context_get_server_info(c.ctx(), on_server, &snap)) ||
      !c.wait(pa_context_get_source_info_list(c.ctx(), on_source, &snap)) ||
      !c.wait(pa_context_get_sink_info_list(c.ctx(), on_sink, &snap))) {
    return std::unexpected(fmt::format("Failed to list audio devices: {}", c.error_text()));
  }
  return snap;
}

// Gives each description a unique name within one kind: "X", "X (2)", "X (3)", ...
class UniqueNames {
 public:
  // The loop covers a description that equals a name already made up. For "X", "X", "X (2)" the
  // results are "X", "X (2)" and "X (2) (2)": the third is the first of its own description, finds
  // "X (2)" used and counts on to 2.
  std::string take(const std::string& description) {
    int n = ++seen_[description];
    std::string name = n == 1 ? description : fmt::format("{} ({})", description, n);
    while (used_.contains(name)) {
      n = ++seen_[description];
      name = fmt::format("{} ({})", description, n);
    }
    used_.insert(name);
    return name;
  }

 private:
  std::map<std::string, int> seen_;
  std::set<std::string> used_;
};

// Gives the closest of three formats to advertise for a source: 24-bit samples go to I32 so that
// no bits are lost, and 8-bit and companded ones go to I16. Byte order is ignored because open()
// asks the server for native-endian samples anyway.
SampleFormat format_of(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE:
      return SampleFormat::F32;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
      return SampleFormat::I32;
    case PA_SAMPLE_U8:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::I16;
    default:
      return SampleFormat::F32;
  }
}

// ---------------------------------------------------------------------------------------------
// A capture stream on its own connection and threaded main loop.

std::string failure_text(int err) {
  // These codes mean that the connection or the source went away, so the text gets the device-loss
  // wording; other codes keep the library's text.
  switch (err) {
    case PA_ERR_KILLED:
    case PA_ERR_NOENTITY:
    case PA_ERR_CONNECTIONTERMINATED:
      return fmt::format("The requested device is no longer available ({})", pa_strerror(err));
    default:
      return pa_strerror(err);
  }
}

// Records from one source. build() connects and leaves the stream corked; play() and pause() then
// only cork or uncork it. Library callbacks run on the loop's thread with its lock held, while the
// other methods take the lock themselves, so the plain fields need no further guard. The caller's
// callbacks run on that thread too and must not call play() or pause() or destroy the stream.
class PulseCaptureStream final : public PlatformAudioStream {
 public:
  static std::expected<std::unique_ptr<PulseCaptureStream>, std::string> build(
      const std::optional<std::string>& server, const std::string& source, const StreamConfig& config,
      InputDataCallback data, StreamErrorCallback error) {
    auto s = std::unique_ptr<PulseCaptureStream>(new PulseCaptureStream(std::move(data), std::move(error)));
    // When open() fails half-way, the destructor of `s` releases whatever it had created.
    if (auto r = s->open(server, source, config); !r) return std::unexpected(r.error());
    return s;
  }

  ~PulseCaptureStream() override {
    // open() makes the loop before the context and the stream, so without a loop there is nothing
    // else to release.
    if (!ml_) return;
    pa_threaded_mainloop_lock(ml_);
    closing_ = true;
    if (stream_) {
      // Callbacks are cleared before disconnecting, because the disconnect itself changes the
      // state and would call back into an object that is being destroyed.
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    release_context_locked();
    // The lock must be given up before stopping: stop waits for the loop's thread to end, and that
    // thread needs the lock to get there.
    pa_threaded_mainloop_unlock(ml_);
    pa_threaded_mainloop_stop(ml_);
    pa_threaded_mainloop_free(ml_);
  }

  std::expected<void, std::string> play() override { return cork(false); }
  std::expected<void, std::string> pause() override { return cork(true); }

 private:
  PulseCaptureStream(InputDataCallback data, StreamErrorCallback error)
      : data_(std::move(data)), error_(std::move(error)) {}

  // Holds the loop's lock for a scope, so that each early return releases it. It must not be taken
  // on the loop's own thread, where callbacks already run under the lock.
  class Lock {
   public:
    explicit Lock(pa_threaded_mainloop* ml) : ml_(ml) { pa_threaded_mainloop_lock(ml_); }
    ~Lock() { pa_threaded_mainloop_unlock(ml_); }

   private:
    pa_threaded_mainloop* ml_;
  };

  std::expected<void, std::string> open(const std::optional<std::string>& server, const std::string& source,
                                        const StreamConfig& config) {
    // The case numbers follow the order of the alternatives in InputDataCallback, while dispatch()
    // chooses by type. If that order changes, this switch must change with it, or samples would be
    // read in the wrong format.
    switch (data_.index()) {
      case 0:
        sample_format_.format = PA_SAMPLE_U8;  // delivered as signed 8-bit
        break;
      case 1:
        sample_format_.format = PA_SAMPLE_S16NE;
        break;
      case 2:
        sample_format_.format = PA_SAMPLE_S32NE;
        break;
      default:
        sample_format_.format = PA_SAMPLE_FLOAT32NE;
        break;
    }
    // Clamped before narrowing so that the cast cannot wrap: 258 channels would otherwise become
    // 2. The test below uses the unclamped count and so still rejects such a request.
    sample_format_.channels = static_cast<uint8_t>(std::min<uint16_t>(config.channels, PA_CHANNELS_MAX));
    sample_format_.rate = config.sample_rate;
    if (config.channels == 0 || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&sample_format_)) {
      return std::unexpected(std::string(pa_strerror(PA_ERR_INVALID)));
    }
    // Bytes for one sample of every channel, for example 8 for two channels of 32-bit float.
    frame_size_ = pa_frame_size(&sample_format_);

    ml_ = pa_threaded_mainloop_new();
    if (!ml_) return std::unexpected("Failed to create the audio main loop");
    if (pa_threaded_mainloop_start(ml_) < 0) return std::unexpected("Failed to start the audio main loop");
    const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
    // Called without the lock, since connect_context() takes it for each attempt. The loop is
    // therefore not blocked during the pauses between attempts.
    if (auto c = connect_retrying_refusals(deadline, [&](int& err) { return connect_context(server, deadline, err); });
        !c) {
      return c;
    }

    Lock lock(ml_);
    pa_channel_map map;
    // The extending variant gives a map for channel counts that have no standard layout, by
    // filling the rest with auxiliary channels.
    pa_channel_map_init_extend(&map, sample_format_.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(ctx_, "Pexalo capture", &sample_format_, &map);
    if (!stream_) return std::unexpected(context_error_locked());
    pa_stream_set_state_callback(stream_, &PulseCaptureStream::on_stream_state, this);
    pa_stream_set_read_callback(stream_, &PulseCaptureStream::on_read, this);

    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof(attr));  // every field: the server's default
    // Starting corked means that no data arrives before play(). The stream is also pinned to its
    // source, so it ends when that source goes away instead of being moved to another one.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
    if (config.buffer_frames) {
      // The fragment size is in bytes: 480 frames of 8 bytes ask for 3840. The latency flag lets
      // the server adjust the source's own latency towards that size.
      attr.fragsize = static_cast<uint32_t>(*config.buffer_frames * frame_size_);
      flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_ADJUST_LATENCY);
    }
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
      return std::unexpected(context_error_locked());
    }
    // This wait has its own full time-out, apart from the connection's deadline, so building a
    // stream can take up to the sum of the two.
    wait_locked([&] {
      const auto st = pa_stream_get_state(stream_);
      return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      const int err = pa_context_errno(ctx_);
      // A source that does not exist is not a lost device here: report the server's own text.
      return std::unexpected(std::string(err ? pa_strerror(err) : "Timeout"));
    }
    // From here on failures go to the error callback; earlier ones were returned to the caller of
    // build() and must not be reported twice.
    built_ = true;
    return {};
  }

  // One connection attempt on the running main loop. When it fails, `err` holds the server's error
  // code and the context is released, so that another attempt starts afresh.
  std::expected<void, std::string> connect_context(const std::optional<std::string>& server,
                                                   std::chrono::steady_clock::time_point deadline, int& err) {
    Lock lock(ml_);
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(ml_), kClientName.data());
    if (!ctx_) return std::unexpected("Failed to create the audio server context");
    pa_context_set_state_callback(ctx_, &PulseCaptureStream::on_context_state, this);
    if (pa_context_connect(ctx_, server_arg(server), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      // What remains of the shared deadline may be negative after retries, so it is raised to zero
      // before it is used as a time-out.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_locked(
          [&] {
            const auto st = pa_context_get_state(ctx_);
            return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
          },
          std::max(left, std::chrono::milliseconds(0)));
      if (pa_context_get_state(ctx_) == PA_CONTEXT_READY) return {};
    }
    // The code and the text are read before the release, which clears `ctx_`; afterwards
    // context_error_locked() could only answer "Timeout".
    err = pa_context_errno(ctx_);
    auto text = context_error_locked();
    release_context_locked();
    return std::unexpected(std::move(text));
  }

  void release_context_locked() {
    if (!ctx_) return;
    // Cleared first so that the state change caused by the disconnect does not reach
    // on_context_state().
    pa_context_set_state_callback(ctx_, nullptr, nullptr);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    // Lets the next attempt create a new context and keeps the destructor from releasing this one
    // again.
    ctx_ = nullptr;
  }

  std::string context_error_locked() const {
    const int err = ctx_ ? pa_context_errno(ctx_) : 0;
    return err ? pa_strerror(err) : "Timeout";
  }

  // Waits on the main loop's condition (lock held) until `done` or the time-out.
  bool wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout = kConnectTimeout) {
    // The wait gives up the lock while it sleeps, so the loop's thread can run callbacks, and
    // `done` is tested again after each signal. The timer provides a wake-up when no callback
    // signals. It must not be called on the loop's thread, which would then wait for itself.
    timed_out_ = false;
    pa_time_event* te = pa_context_rttime_new(
        ctx_, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* ud) {
          auto* self = static_cast<PulseCaptureStream*>(ud);
          self->timed_out_ = true;
          pa_threaded_mainloop_signal(self->ml_, 0);
        },
        this);
    while (!done() && !timed_out_) pa_threaded_mainloop_wait(ml_);
    if (te) pa_threaded_mainloop_get_api(ml_)->time_free(te);
    // Asks the condition again rather than the timer flag, so a result that arrives together with
    // the time-out counts as success.
    return done();
  }

  std::expected<void, std::string> cork(bool pause) {
    Lock lock(ml_);
    if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
      // A ready state was expected, so a context without an error code is reported as a bad state
      // instead of as "OK".
      return std::unexpected(failure_text(pa_context_errno(ctx_) ? pa_context_errno(ctx_) : PA_ERR_BADSTATE));
    }
    // -1 means no answer yet, 0 refused and 1 done. Only 1 is accepted below, so a time-out and a
    // refusal both fail.
    cork_result_ = -1;
    pa_operation* op = pa_stream_cork(
        stream_, pause ? 1 : 0,
        [](pa_stream*, int success, void* ud) {
          auto* self = static_cast<PulseCaptureStream*>(ud);
          self->cork_result_ = success ? 1 : 0;
          pa_threaded_mainloop_signal(self->ml_, 0);
        },
        this);
    if (!op) return std::unexpected(context_error_locked());
    wait_locked([&] {
      // Losing the stream ends the wait too, as no answer can be expected from it then.
      return pa_operation_get_state(op) != PA_OPERATION_RUNNING || pa_stream_get_state(stream_) != PA_STREAM_READY;
    });
    pa_operation_unref(op);
    if (cork_result_ != 1) return std::unexpected(context_error_locked());
    return {};
  }

  void report_failure(int err) {
    // The exchange comes last so that a failure ignored while building or closing does not use up
    // the single report. A lost connection can fail both the context and the stream, and only the
    // first of these reaches the caller.
    if (!built_ || closing_ || reported_.exchange(true)) return;
    const std::string text = failure_text(err);
    try {
      // Exceptions are caught here because this runs inside a callback of a C library, which they
      // must not unwind through.
      if (error_) error_(text);
    } catch (const std::exception& e) {
      log_error(kTarget, "audio stream error callback failed: {}", e.what());
    }
  }

  static void on_context_state(pa_context* c, void* ud) {
    auto* self = static_cast<PulseCaptureStream*>(ud);
    const auto st = pa_context_get_state(c);
    // A context that ended without an error code is treated as a terminated connection, which
    // failure_text() words as device loss.
    if (!PA_CONTEXT_IS_GOOD(st)) self->report_failure(pa_context_errno(c) ? pa_context_errno(c)
                                                                          : PA_ERR_CONNECTIONTERMINATED);
    // Wakes wait_locked(), whose condition looks at the state that has just changed.
    pa_threaded_mainloop_signal(self->ml_, 0);
  }

  static void on_stream_state(pa_stream* s, void* ud) {
    auto* self = static_cast<PulseCaptureStream*>(ud);
    if (pa_stream_get_state(s) == PA_STREAM_FAILED) self->report_failure(pa_context_errno(self->ctx_));
    pa_threaded_mainloop_signal(self->ml_, 0);
  }

  static void on_read(pa_stream* s, size_t, void* ud) {
    auto* self = static_cast<PulseCaptureStream*>(ud);
    for (;;) {
      const void* data = nullptr;
      size_t n = 0;
      // Peeking returns the same fragment until it is dropped. A size of 0 means that the buffer
      // is empty, and then nothing may be dropped.
      if (pa_stream_peek(s, &data, &n) < 0 || n == 0) return;
      if (data) {
        try {
          self->deliver(static_cast<const uint8_t*>(data), n);
        } catch (const std::exception& e) {
          log_error(kTarget, "audio data callback failed: {}", e.what());
        }
      }
      // Runs even when the callback threw, so that recording goes on with the next fragment.
      pa_stream_drop(s);  // a hole (no data) is skipped
    }
  }

  // Hands whole frames to the data callback; a partial frame waits for the next fragment.
  void deliver(const uint8_t* bytes, size_t n) {
    // The direct path needs an empty carry; with bytes left over, handing this fragment on first
    // would put the samples out of order.
    if (carry_.empty() && n % frame_size_ == 0) {
      dispatch(bytes, n);
      return;
    }
    carry_.insert(carry_.end(), bytes, bytes + n);
    // Rounds down to whole frames. With 8-byte frames, 20 bytes give 16 to dispatch and 4 to keep;
    // 12 more then make 16, and nothing is left.
    const size_t whole = carry_.size() / frame_size_ * frame_size_;
    if (whole == 0) return;
    dispatch(carry_.data(), whole);
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(whole));
  }

  template <class T>
  void call(const InputCallback<T>& cb, const uint8_t* bytes, size_t n) {
    const size_t count = n / sizeof(T);
    // A typed span needs aligned memory. Aligned fragments are passed on without a copy, others go
    // through a temporary, so the callback must not keep the span in either case.
    if (reinterpret_cast<uintptr_t>(bytes) % alignof(T) == 0) {
      cb(std::span<const T>(reinterpret_cast<const T*>(bytes), count));
      return;
    }
    std::vector<T> aligned(count);
    std::memcpy(aligned.data(), bytes, count * sizeof(T));
    cb(std::span<const T>(aligned));
  }

  void dispatch(const uint8_t* bytes, size_t n) {
    if (auto* f = std::get_if<InputCallback<float>>(&data_)) {
      call(*f, bytes, n);
    } else if (auto* i16 = std::get_if<InputCallback<int16_t>>(&data_)) {
      call(*i16, bytes, n);
    } else if (auto* i32 = std::get_if<InputCallback<int32_t>>(&data_)) {
      call(*i32, bytes, n);
    } else if (auto* i8 = std::get_if<InputCallback<int8_t>>(&data_)) {
      std::vector<int8_t> converted(n);
      // Moves unsigned samples, whose silence is 128, to signed ones around 0: 0 becomes -128, 128
      // becomes 0 and 255 becomes 127.
      for (size_t i = 0; i < n; ++i) converted[i] = static_cast<int8_t>(static_cast<int>(bytes[i]) - 128);
      (*i8)(std::span<const int8_t>(converted));
    }
  }

  InputDataCallback data_;
  StreamErrorCallback error_;
  pa_sample_spec sample_format_{};
  size_t frame_size_ = 1;
  pa_threaded_mainloop* ml_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
  // Touched on the main loop's thread or under its lock.
  bool built_ = false;
  bool closing_ = false;
  bool timed_out_ = false;
  int cork_result_ = -1;
  // The start of a frame whose remaining bytes have not arrived; shorter than one frame between
  // successful deliveries.
  std::vector<uint8_t> carry_;
  std::atomic<bool> reported_{false};
};

// ---------------------------------------------------------------------------------------------
// Devices.

enum class Kind { Microphone, Monitor, Sink };

// Describes one endpoint as it was when the snapshot was taken; it does not follow later changes
// on the server. Opening a stream uses `pa_name_`, while `name_` is only for display.
class PulseDevice final : public PlatformAudioDevice {
 public:
  PulseDevice(Kind kind, std::string pa_name, std::string name, pa_sample_spec sample_format,
              std::optional<std::string> server)
      : kind_(kind), pa_name_(std::move(pa_name)), name_(std::move(name)), sample_format_(sample_format), server_(std::move(server)) {}

  std::expected<std::string, std::string> name() const override { return name_; }
  bool supports_input() const override { return kind_ != Kind::Sink; }
  bool supports_output() const override { return kind_ == Kind::Sink; }

  std::expected<SupportedStreamConfig, std::string> default_input_config() const override {
    switch (kind_) {
      case Kind::Sink:
        return std::unexpected(std::string(kNoInputText));
      case Kind::Monitor:
        // Monitors are offered in one fixed format whatever the sink uses, and the server converts
        // to it.
        return SupportedStreamConfig{2, 48000, SampleFormat::F32, std::nullopt};
      case Kind::Microphone:
        break;
    }
    // A microphone reports its native settings: one channel of S16LE at 44100 Hz gives 1, 44100
    // and I16.
    return SupportedStreamConfig{sample_format_.channels, sample_format_.rate, format_of(sample_format_.format), std::nullopt};
  }

  std::expected<std::vector<SupportedStreamConfigRange>, std::string> supported_input_configs() const override {
    auto def = default_input_config();
    if (!def) return std::unexpected(def.error());
    if (kind_ == Kind::Monitor) {
      return std::vector<SupportedStreamConfigRange>{{2, 48000, 48000, SampleFormat::F32, std::nullopt}};
    }
    // The server converts channel counts and rates: the source's own channel count and mono, in
    // its format, at any rate the server accepts.
    std::vector<SupportedStreamConfigRange> ranges{{def->channels, 1, PA_RATE_MAX, def->sample_format, std::nullopt}};
    // A stereo source therefore gets two ranges, 2 channels and 1, while a mono source gets one
    // and no duplicate.
    if (def->channels != 1) ranges.push_back({1, 1, PA_RATE_MAX, def->sample_format, std::nullopt});
    return ranges;
  }

  std::expected<std::unique_ptr<PlatformAudioStream>, std::string> build_input_stream(
      const StreamConfig& config, InputDataCallback data, StreamErrorCallback error) override {
    if (kind_ == Kind::Sink) return std::unexpected(std::string(kNoInputText));
    auto s = PulseCaptureStream::build(server_, pa_name_, config, std::move(data), std::move(error));
    if (!s) return std::unexpected(s.error());
    return std::unique_ptr<PlatformAudioStream>(std::move(*s));
  }

 private:
  Kind kind_;
  std::string pa_name_;
  std::string name_;
  pa_sample_spec sample_format_;
  // A copy rather than a reference, so a device stays usable after the host that listed it is
  // gone.
  std::optional<std::string> server_;
};

struct Devices {
  std::vector<std::shared_ptr<PlatformAudioDevice>> list;
  std::shared_ptr<PlatformAudioDevice> default_input;
  std::shared_ptr<PlatformAudioDevice> default_output;
};

Devices default_host_devices(const Snapshot& snap, const std::optional<std::string>& server) {
  Devices d;
  // Microphones and sinks are counted apart, so one of each may carry the same plain name.
  UniqueNames mics;
  UniqueNames sinks;
  for (const auto& s : snap.sources) {
    // Skipping monitors also means that `default_input` stays null when the server's default
    // source is a monitor.
    if (s.monitor) continue;
    auto dev = std::make_shared<PulseDevice>(Kind::Microphone, s.name, mics.take(s.description), s.sample_format, server);
    // Must come before the push, which moves the pointer away; the default and the list entry then
    // share one device.
    if (s.name == snap.default_source) d.default_input = dev;
    d.list.push_back(std::move(dev));
  }
  for (const auto& s : snap.sinks) {
    auto dev = std::make_shared<PulseDevice>(Kind::Sink, s.name, sinks.take(s.description), s.sample_format, server);
    if (s.name == snap.default_sink) d.default_output = dev;
    d.list.push_back(std::move(dev));
  }
  return d;
}

Devices system_host_devices(const Snapshot& snap, const std::optional<std::string>& server) {
  Devices d;
  UniqueNames monitors;
  for (const auto& sink : snap.sinks) {
    auto it = std::find_if(snap.sources.begin(), snap.sources.end(),
                           [&](const SourceInfo& s) { return s.name == sink.monitor_source; });
    // A sink whose monitor is not among the listed sources cannot be recorded, so it is left out.
    if (it == snap.sources.end()) continue;
    auto dev = std::make_shared<PulseDevice>(Kind::Monitor, it->name, monitors.take(it->description), it->sample_format, server);
    // Compares the sink's name, not the monitor's: what counts is which sink is the default.
    if (sink.name == snap.default_sink) d.default_input = dev;
    d.list.push_back(std::move(dev));
  }
  // When the default sink is unknown or was left out, the first listed monitor takes its place.
  if (!d.default_input && !d.list.empty()) d.default_input = d.list.front();
  return d;
}

}  // namespace

// Each call takes its own snapshot and may block until the connect budget is used up. Devices from
// separate calls are therefore distinct objects even for the same source. devices() passes on the
// error text, while the default getters turn a failure into null.
class PulseAudioBackend::DefaultHost final : public AudioHost {
 public:
  explicit DefaultHost(const std::optional<std::string>& server) : server_(server) {}
  std::expected<std::vector<std::shared_ptr<PlatformAudioDevice>>, std::string> devices() override {
    auto snap = take_snapshot(server_);
    if (!snap) return std::unexpected(snap.error());
    return default_host_devices(*snap, server_).list;
  }
  std::shared_ptr<PlatformAudioDevice> default_input_device() override {
    auto snap = take_snapshot(server_);
    return snap ? default_host_devices(*snap, server_).default_input : nullptr;
  }
  std::shared_ptr<PlatformAudioDevice> default_output_device() override {
    auto snap = take_snapshot(server_);
    return snap ? default_host_devices(*snap, server_).default_output : nullptr;
  }

 private:
  // Refers to the backend's own member, so the host must not outlive its backend.
  const std::optional<std::string>& server_;
};

// Works like DefaultHost but offers sink monitors as inputs, and so has no output device.
class PulseAudioBackend::SystemHost final : public AudioHost {
 public:
  explicit SystemHost(const std::optional<std::string>& server) : server_(server) {}
  std::expected<std::vector<std::shared_ptr<PlatformAudioDevice>>, std::string> devices() override {
    auto snap = take_snapshot(server_);
    if (!snap) return std::unexpected(snap.error());
    return system_host_devices(*snap, server_).list;
  }
  std::shared_ptr<PlatformAudioDevice> default_input_device() override {
    auto snap = take_snapshot(server_);
    return snap ? system_host_devices(*snap, server_).default_input : nullptr;
  }
  std::shared_ptr<PlatformAudioDevice> default_output_device() override { return nullptr; }

 private:
  const std::optional<std::string>& server_;
};

// The hosts keep references to `server_`, which the class declares before them, so it is built
// first and destroyed last. Inside this list `server_` must be passed, not the parameter, which is
// gone after construction.
PulseAudioBackend::PulseAudioBackend(std::optional<std::string> server)
    : server_(std::move(server)),
      default_host_(std::make_unique<DefaultHost>(server_)),
      system_host_(std::make_unique<SystemHost>(server_)) {}

// Defined here because destroying the host pointers needs the complete host classes, which the
// header only declares.
PulseAudioBackend::~PulseAudioBackend() = default;

AudioHost& PulseAudioBackend::default_host() { return *default_host_; }
AudioHost& PulseAudioBackend::system_audio_host() { return *system_host_; }

std::expected<void, std::string> pulse_server_answers(const std::optional<std::string>& server,
                                                      std::chrono::milliseconds timeout) {
  // The same deadline covers connecting and the reply to the query.
  auto conn = SyncConnection::open(server, timeout);
  if (!conn) return std::unexpected(conn.error());
  bool answered = false;
  auto on_server = [](pa_context*, const pa_server_info* i, void* ud) { *static_cast<bool*>(ud) = i != nullptr; };
  // A finished operation alone is not enough: the callback may have run without any information,
  // and `answered` is then still false.
  if (!(*conn)->wait(pa_context_get_server_info((*conn)->ctx(), on_server, &answered)) || !answered) {
    return std::unexpected(fmt::format("The audio server did not answer: {}", (*conn)->error_text()));
  }
  return {};
}

}  // namespace pexalo
