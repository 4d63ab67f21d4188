/*
 * Finds out which programs are recording by asking the PulseAudio server for its recording streams
 * and the sources they read. A long-lived watch on its own thread subscribes to changes and raises
 * a flag, and the detector lists streams again only when that flag is up, no earlier result is
 * kept or no watch is running. The listing uses a separate short connection driven on the calling
 * thread. If the watch dies, the next check tries to start a new one, and without it each check
 * lists afresh.
 */
#include "platform/linux/pulse_mic_detector.hpp"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>

#include "base/log.hpp"

namespace pexalo::linux_platform {

namespace {

constexpr std::string_view kTarget = "pexalo::platform::linux::pulse_mic_detector";

// Returns a copy, so the result outlives the property list, which belongs to the library and is
// valid only during the callback.
std::optional<std::string> prop(const pa_proplist* list, const char* key) {
  if (!list) return std::nullopt;
  const char* value = pa_proplist_gets(list, key);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<uint32_t> prop_u32(const pa_proplist* list, const char* key) {
  auto text = prop(list, key);
  if (!text || text->empty()) return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be a number that fits: "1234" is accepted, while "12a", "-1" and
  // "4294967296" all give no value.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Collects the answers to two requests that are in flight together. Streams keep the raw index of
// their source, and the monitor flag is joined in only after both lists are complete.
struct Query {
  std::map<uint32_t, bool> source_is_monitor;
  struct Output {
    uint32_t source = PA_INVALID_INDEX;
    SourceOutputRecord record;
  };
  std::vector<Output> outputs;
  bool sources_done = false;
  bool outputs_done = false;
  std::string error;
};

void on_source(pa_context* ctx, const pa_source_info* info, int eol, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  if (eol < 0) {
    // A failed list also counts as done, so the caller stops waiting at once and finds the reason
    // in `error`.
    q->error = pa_strerror(pa_context_errno(ctx));
    q->sources_done = true;
    return;
  }
  if (eol > 0) {
    q->sources_done = true;
    return;
  }
  q->source_is_monitor[info->index] = info->monitor_of_sink != PA_INVALID_INDEX;
}

void on_source_output(pa_context* ctx, const pa_source_output_info* info, int eol, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  if (eol < 0) {
    q->error = pa_strerror(pa_context_errno(ctx));
    q->outputs_done = true;
    return;
  }
  if (eol > 0) {
    q->outputs_done = true;
    return;
  }
  Query::Output out;
  out.source = info->source;
  out.record.has_client = info->client != PA_INVALID_INDEX;
  out.record.process_binary = prop(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
  out.record.app_name = prop(info->proplist, PA_PROP_APPLICATION_NAME);
  out.record.app_id = prop(info->proplist, PA_PROP_APPLICATION_ID);
  out.record.pid = prop_u32(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
  q->outputs.push_back(std::move(out));
}

// Runs the main loop until `done()` or the deadline; false on time-out or a loop failure.
template <class F>
bool iterate_until(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, F done) {
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // The cap keeps the cast to int in range: an hour is 3,600,000,000 microseconds, more than a
    // 32-bit int can hold.
    if (pa_mainloop_prepare(loop, static_cast<int>(std::min<int64_t>(left, 1'000'000))) < 0) return false;
    if (pa_mainloop_poll(loop) < 0) return false;
    if (pa_mainloop_dispatch(loop) < 0) return false;
  }
  return true;
}

}  // namespace

// The server connection that follows the recording streams and the sources. Its callbacks run on
// the loop's own thread and only set flags.
class SourceOutputWatch {
 public:
  // A watch whose subscription the server confirmed within `timeout`, or null.
  static std::unique_ptr<SourceOutputWatch> start(std::chrono::milliseconds timeout) {
    std::unique_ptr<SourceOutputWatch> watch(new SourceOutputWatch());
    // When begin() fails at some step, the destructor releases what had been created so far.
    return watch->begin(timeout) ? std::move(watch) : nullptr;
  }

  ~SourceOutputWatch() {
    // The thread is stopped first, so that the context can be taken down without the lock.
    // Disconnecting may still call on_state() on this thread, which is harmless as the members are
    // alive. The loop is freed last because the context uses its API.
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }
  SourceOutputWatch(const SourceOutputWatch&) = delete;
  SourceOutputWatch& operator=(const SourceOutputWatch&) = delete;

  // False once the connection failed or ended.
  bool healthy() const { return healthy_.load(); }
  // Whether a stream or source changed since the last call.
  bool take_changed() { return changed_.exchange(false); }
  void mark_changed() { changed_.store(true); }

 private:
  // The progress of begin(), advanced by the callbacks. Failed is final.
  enum class Step { Connecting, Ready, Subscribed, Failed };

  SourceOutputWatch() = default;

  bool begin(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Pexalo microphone-use watch");
    if (!ctx_) return false;
    pa_context_set_state_callback(ctx_, &SourceOutputWatch::on_state, this);
    pa_context_set_subscribe_callback(ctx_, &SourceOutputWatch::on_event, this);
    // Until the loop's thread starts nothing else touches the context, so the calls up to here
    // need no lock.
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_) < 0) return false;
    if (!wait_past(Step::Connecting, deadline)) return false;
    // The thread is running now, so calls on the context need the loop's lock. It is released
    // before waiting, or the confirmation could not be processed.
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op = pa_context_subscribe(
        ctx_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SOURCE),
        &SourceOutputWatch::on_subscribed, this);
    // Gives up only this reference; the library keeps the operation alive until it completes.
    if (op) pa_operation_unref(op);
    pa_threaded_mainloop_unlock(loop_);
    if (!op || !wait_past(Step::Ready, deadline)) return false;
    // The connection may have been lost since the confirmation, so the flag is read once more.
    return healthy_.load();
  }

  // Waits until the step moved on from `from`; false when it failed or time ran out.
  bool wait_past(Step from, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a step that changed before this call is not
    // missed.
    cv_.wait_until(lock, deadline, [&] { return step_ != from; });
    return step_ != from && step_ != Step::Failed;
  }

  void set_step(Step step) {
    {
      std::lock_guard lock(mutex_);
      // A late Ready or Subscribed must not hide a failure that was already recorded.
      if (step_ == Step::Failed) return;
      step_ = step;
    }
    cv_.notify_all();
  }

  static void on_state(pa_context* ctx, void* userdata) {
    auto* self = static_cast<SourceOutputWatch*>(userdata);
    switch (pa_context_get_state(ctx)) {
      case PA_CONTEXT_READY:
        self->set_step(Step::Ready);
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        // Stored before the step, so that a waiter woken by the step already sees both flags.
        self->healthy_.store(false);
        self->changed_.store(true);
        self->set_step(Step::Failed);
        break;
      default:
        break;
    }
  }

  static void on_subscribed(pa_context* /*ctx*/, int success, void* userdata) {
    auto* self = static_cast<SourceOutputWatch*>(userdata);
    self->healthy_.store(success != 0);
    self->set_step(success ? Step::Subscribed : Step::Failed);
  }

  static void on_event(pa_context* /*ctx*/, pa_subscription_event_type_t /*type*/, uint32_t /*index*/, void* userdata) {
    // The kind of event does not matter, since any change leads to a complete new listing.
    static_cast<SourceOutputWatch*>(userdata)->changed_.store(true);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  Step step_ = Step::Connecting;  // under mutex_
  std::atomic<bool> healthy_{false};
  // Starts raised, so the first check with a new watch always lists; changes made while no watch
  // was running are covered that way.
  std::atomic<bool> changed_{true};
};

// Blocks the calling thread, which also runs the callbacks, so `q` needs no lock. One deadline
// covers connecting and both lists.
std::expected<std::vector<SourceOutputRecord>, std::string> list_source_outputs(std::chrono::milliseconds timeout) {
  // The server's answers arrive in real time: the bound is on the steady clock.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return std::unexpected(std::string("cannot create the audio main loop"));
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "Pexalo microphone-use check");
  if (!ctx) {
    pa_mainloop_free(loop);
    return std::unexpected(std::string("cannot create the audio context"));
  }
  std::string error;
  Query q;
  if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error = pa_strerror(pa_context_errno(ctx));
  } else {
    bool failed = false;
    const bool ready = iterate_until(loop, deadline, [&] {
      const auto state = pa_context_get_state(ctx);
      failed = state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
      return failed || state == PA_CONTEXT_READY;
    });
    if (!ready) {
      error = "timed out connecting to the audio server";
    } else if (failed) {
      error = pa_strerror(pa_context_errno(ctx));
    } else {
      // Both requests are sent before waiting, so their answers share one wait and may arrive in
      // either order.
      pa_operation* a = pa_context_get_source_info_list(ctx, on_source, &q);
      pa_operation* b = pa_context_get_source_output_info_list(ctx, on_source_output, &q);
      if (!a || !b) {
        error = pa_strerror(pa_context_errno(ctx));
      } else if (!iterate_until(loop, deadline, [&] { return q.sources_done && q.outputs_done; })) {
        error = "timed out listing the recording streams";
      } else if (!q.error.empty()) {
        error = q.error;
      }
      if (a) {
        // A request that is still running after a time-out is cancelled, so that no callback
        // writes to `q` any more.
        if (pa_operation_get_state(a) == PA_OPERATION_RUNNING) pa_operation_cancel(a);
        pa_operation_unref(a);
      }
      if (b) {
        if (pa_operation_get_state(b) == PA_OPERATION_RUNNING) pa_operation_cancel(b);
        pa_operation_unref(b);
      }
    }
    pa_context_disconnect(ctx);
  }
  pa_context_unref(ctx);
  pa_mainloop_free(loop);
  if (!error.empty()) return std::unexpected(error);

  std::vector<SourceOutputRecord> records;
  records.reserve(q.outputs.size());
  for (auto& out : q.outputs) {
    auto it = q.source_is_monitor.find(out.source);
    // A stream whose source is not in the list counts as not coming from a monitor. With only
    // source 7 listed, as a monitor, a stream on 7 gets true and one on 9 gets false.
    out.record.from_monitor_source = it != q.source_is_monitor.end() && it->second;
    records.push_back(std::move(out.record));
  }
  return records;
}

PulseMicDetector::PulseMicDetector(Clock& clock, std::chrono::milliseconds timeout) : clock_(clock), timeout_(timeout) {}

PulseMicDetector::~PulseMicDetector() = default;

std::string PulseMicDetector::detector_name() const { return "PulseAudio Recording Stream Detector"; }

std::expected<MicUsageState, std::string> PulseMicDetector::check_mic_usage() {
  const SystemTime now = clock_.system_now();
  // Starting a watch can take up to `timeout_` and the listing below as long again, so one check
  // may block for about twice that time.
  if (!watch_ || !watch_->healthy()) watch_ = SourceOutputWatch::start(timeout_);
  const bool watching = watch_ && watch_->healthy();
  // The flag is taken before the listing, so a change during it is seen by the next pass.
  const bool changed = !watching || watch_->take_changed();
  if (!changed && last_) {
    // Nothing has changed since the kept result, so only its two times are renewed.
    MicUsageState state = *last_;
    state.detected_at = now;
    state.last_checked = now;
    return state;
  }
  // Dropped before the listing, so that a failure leaves no outdated result to be served later.
  last_.reset();
  auto outputs = list_source_outputs(timeout_);
  if (!outputs) {
    // take_changed() has already cleared the flag, so it is raised again to have the next check
    // repeat the listing.
    if (watching) watch_->mark_changed();
    return std::unexpected(fmt::format("Failed to list recording streams: {}", outputs.error()));
  }
  MicUsageState state = idle_mic_usage_state(now);
  state.using_processes = classify_source_outputs(*outputs, static_cast<uint32_t>(::getpid()));
  state.is_in_use = !state.using_processes.empty();
  // Kept only while a watch is running, because without one nothing would signal that the result
  // is out of date.
  if (watching) last_ = state;
  return state;
}

MicDetectorFactory platform_mic_detector_factory(Clock& clock) {
  // The factory holds the clock by reference, so the clock must live at least as long as the
  // factory is used.
  return [&clock]() -> std::expected<std::unique_ptr<MicDetector>, std::string> {
    if (system_log_tool_available()) {
      log_info(kTarget, "🎤 [PLATFORM DETECTOR] Creating PulseAudio microphone detector");
      return std::make_unique<SystemLogMicDetector>(clock);
    }
    log_info(kTarget, "🎤 [PLATFORM DETECTOR] Creating PulseAudio microphone detector");
    return std::make_unique<PulseMicDetector>(clock);
  };
}

}  // namespace pexalo::linux_platform
