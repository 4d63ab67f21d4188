/*
 * Captures a recording in one task: a pass takes the audio both sources have delivered, converts
 * it to a shared mixing rate, has the mixer turn it into one 16 kHz stream and lets the cutter
 * take chunks from that. Samples go from receiver through the source's resampler to its staging
 * buffer, then through the mixer to streaming_buffer_. Passes repeat until one reports the end,
 * and finish() then sends on what is still held. Stop, pause and device switches arrive through
 * shared flags and state that each pass polls. A lost stream is replaced inside the loop, so the
 * recording goes on.
 */
#include "services/recording/processing_loop.hpp"

#include <nlohmann/json.hpp>

#include "audio/device.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTarget = "pexalo::services::recording::pipeline";

// A pass waits for audio at most this long: while none arrives, the watchdog, the activity
// windows and a stop are still seen this often.
constexpr Duration kIdleWait = 20ms;
// While paused a pass sleeps this long, so a resume or a stop is noticed up to about 100 ms late.
constexpr Duration kPausedPass = 100ms;
// The age of the last audio is compared with the 60 s limit only every 30 s, so in steady running
// the warning comes some 60 to 90 s after audio ceased.
constexpr Duration kHealthCheckInterval = 30s;
constexpr Duration kNoAudioLimit = 60s;

// Process-wide, never reset: they only shape log lines.
std::atomic<uint64_t> MIC_TOTAL_SAMPLES{0};
std::atomic<uint64_t> SYSTEM_TOTAL_SAMPLES{0};
std::atomic<uint64_t> MIC_LAG_COUNT{0};
std::atomic<uint64_t> SYSTEM_LAG_COUNT{0};

// Format strings picked at run time by source. The placeholders of each field must match the
// arguments at its log_runtime() call in both tables: lag takes a count, drain_lag takes nothing.
struct SourceTexts {
  std::string_view first_total;
  std::string_view total;
  std::string_view drain_lag;
  std::string_view lag;
  std::string_view receiver_error;
  std::string_view activity;
};

constexpr SourceTexts kMicTexts{
    "[MIC TOTAL] First audio chunk received! {} samples",
    "[MIC TOTAL] {} samples received (~{:.1}s at {}Hz actual rate)",
    "❌ [MIC LAG] Receiver lagged during drain!",
    "❌ [MIC LAG #{}] Receiver lagged - buffer overflow!",
    "Mic receiver error: {}",
    "Mic activity: received {} total samples in last 2s",
};
constexpr SourceTexts kSystemTexts{
    "[SYSTEM TOTAL] First audio chunk received! {} samples",
    "[SYSTEM TOTAL] {} samples received (~{:.1}s at {}Hz actual rate)",
    "❌ [SYSTEM LAG] Receiver lagged during drain!",
    "❌ [SYSTEM LAG #{}] Receiver lagged - buffer overflow!",
    "System receiver error: {}",
    "System audio activity: received {} total samples in last 2s",
};

const SourceTexts& texts_of(CaptureSource s) { return s == CaptureSource::Mic ? kMicTexts : kSystemTexts; }

// fmt::runtime turns off the compile-time check of the format string, so a placeholder without a
// matching argument throws fmt::format_error when the line is logged.
template <class... A>
void log_runtime(LogLevel level, std::string_view text, A&&... args) {
  log_message(level, kTarget, fmt::format(fmt::runtime(text), std::forward<A>(args)...));
}

}  // namespace

// The inputs must carry a clock and a state, since both are dereferenced here without a check; a
// missing reporter is replaced by the process-wide one. A system stream without a device counts as
// not being an output device for the sentinel.
ProcessingLoop::ProcessingLoop(ProcessingLoopInputs inputs)
    : in_(std::move(inputs)),
      clock_(*in_.clock),
      reporter_(in_.reporter ? *in_.reporter : *process_capture_reporter()),
      mixing_rate_(in_.mixing_rate),
      last_health_check_(clock_.now()),
      mixer_(clock_.now()),
      cutter_(std::move(in_.chunk_tx), in_.failed_chunks, in_.state->recording_state, clock_, in_.session_epoch),
      sentinel_(clock_.now(), in_.system_stream && in_.system_stream->device &&
                                  in_.system_stream->device->device_type == DeviceType::Output) {
  if (!in_.reporter) in_.reporter = process_capture_reporter();
  const TimePoint now = clock_.now();
  mic_ = Source{CaptureSource::Mic, in_.mic_stream, std::move(in_.mic_receiver), in_.mic_rate,
                StreamResampler(in_.mic_rate, mixing_rate_), {}, 0, now, false};
  system_ = Source{CaptureSource::System, in_.system_stream, std::move(in_.system_receiver), in_.system_rate,
                   StreamResampler(in_.system_rate, mixing_rate_), {}, 0, now, false};
  // The sources hold the streams from here on. A reference left in the inputs would keep the first
  // streams alive after a device switch or finish() lets go of them.
  in_.mic_stream.reset();
  in_.system_stream.reset();
  // Room for two chunks up front, so appending does not reallocate as long as the buffer stays
  // below that.
  streaming_buffer_.reserve(2 * kChunkSamples);
}

// finish() follows whichever way the passes ended (stop, application ending, capture failure), so
// audio still held is flushed in every case.
void ProcessingLoop::run() {
  start();
  while (run_pass() == PassResult::Continue) {
  }
  finish();
}

void ProcessingLoop::start() {
  log_info(kTarget, "[AUDIO PIPELINE] Starting audio processing loop - recording initiated");
  log_info(kTarget, "[AUDIO PIPELINE] Mic sample rate: {}, System sample rate: {}, Common mixing rate: {}", mic_.rate,
           system_.rate, mixing_rate_);
}

// The result is dropped on purpose: an event that cannot be delivered must not disturb the
// recording. Without a shell this does nothing.
void ProcessingLoop::emit(std::string_view event, const nlohmann::json& payload) {
  if (in_.shell) (void)in_.shell->emit_all(event, payload);
}

// The order of the steps matters: a switch comes before receiving, so audio of a new device is
// converted with its own rate, and the activity windows close before the watchdog ticks, because
// they feed it. After Ended the caller has to call finish(), as samples may still be staged.
ProcessingLoop::PassResult ProcessingLoop::run_pass() {
  if (!in_.pipeline_running || !in_.pipeline_running->load()) return PassResult::Ended;
  if (in_.process_ending.is_cancelled()) {
    log_info(kTarget, "[AUDIO PIPELINE] The application is ending - sending the final chunk");
    return PassResult::Ended;
  }

  // Pause.
  const bool paused = in_.state->recording_state->read()->is_paused;
  if (paused) {
    // Done once per pause: was_paused_ keeps the following passes from pausing the streams and
    // flushing the mixer again every 100 ms.
    if (!was_paused_) {
      log_info(kTarget,
               "Recording paused - pausing audio streams and clearing temporary buffers (preserving streaming "
               "buffer: {} samples)",
               streaming_buffer_.size());
      if (mic_.stream) {
        if (auto r = mic_.stream->pause(); !r) log_error(kTarget, "Failed to pause mic stream: {}", r.error());
      }
      if (system_.stream) {
        if (auto r = system_.stream->pause(); !r) log_error(kTarget, "Failed to pause system stream: {}", r.error());
      }
      // Only the staged audio is dropped. The resamplers are reset with it, so that no conversion
      // block joins samples from before the pause to samples from after it.
      mic_.staging.clear();
      system_.staging.clear();
      mic_.to_mixing.reset();
      system_.to_mixing.reset();
      // Audio already mixed is kept: the samples held by the conversion are appended to the
      // streaming buffer. This also makes the mixer treat the first surplus after the resume as a
      // head start, with the tolerance of a tenth of a second.
      mixer_.flush_upload(streaming_buffer_);
      was_paused_ = true;
    }
    (void)sentinel_.tick(clock_.now(), true);
    clock_.sleep_for(kPausedPass);
    return PassResult::Continue;
  }
  // Nothing is cleared on resume. New audio is appended behind what the streaming buffer kept, so
  // one chunk may hold audio from both sides of a pause.
  if (was_paused_) {
    log_info(kTarget, "Recording resumed - resuming audio streams and continuing with streaming buffer: {} samples",
             streaming_buffer_.size());
    if (mic_.stream) {
      if (auto r = mic_.stream->resume(); !r) log_error(kTarget, "Failed to resume mic stream: {}", r.error());
    }
    if (system_.stream) {
      if (auto r = system_.stream->resume(); !r) log_error(kTarget, "Failed to resume system stream: {}", r.error());
    }
    was_paused_ = false;
  }

  // Device switching. Once the recording stops, its streams are stopped on purpose: nothing is
  // opened again in their place.
  if (in_.pipeline_running->load()) {
    // Read before queue_automatic_switch(), which raises the same flag; afterwards a request from
    // outside could no longer be told from an automatic one. Such a request is never processed
    // quietly.
    const bool requested = in_.state->recording_state->read()->device_switch_requested;
    const Lost lost = queue_automatic_switch();
    if (requested || lost.queued) process_device_switch(!requested && lost.repeat);
  }

  // Receiving. The pass sleeps until a source delivers (the capture hands over a buffer every 10 to
  // 20 ms), then takes what both have queued without waiting further.
  wait_for_audio();
  receive_source(mic_);
  close_activity_window(mic_, clock_.now());
  receive_source(system_);
  close_activity_window(system_, clock_.now());

  // Watchdog.
  if (!capture_failure_handled_) {
    // The windows closed just above have handed their sample counts to the sentinel, so this tick
    // judges the sources with the current numbers.
    handle_sentinel_actions(sentinel_.tick(clock_.now(), false));
    if (capture_failure_handled_) return PassResult::Ended;
  }

  // Mixing.
  const TimePoint now = clock_.now();
  const Mixer::Outcome mixed = mixer_.mix(mic_.staging, system_.staging, mixing_rate_, streaming_buffer_, now);
  if (mixed.level) emit("mic-level", nlohmann::json(*mixed.level));
  if (mixed.silence_warning) emit("recording-silence-warning", nlohmann::json(nullptr));
  if (mixed.silence_recovered) emit("recording-silence-recovered", nlohmann::json(nullptr));
  // Set when one source alone has at most a tenth of a second staged, such as 4,000 samples at
  // 48,000 Hz, where the bound is 4,800. They stay staged for the next pass. With nothing staged
  // at all skip is false, so the health check below still runs.
  if (mixed.skip) return PassResult::Continue;
  if (mixed.appended > 0) {
    // Written only when samples reached the streaming buffer; health_check() measures the absence
    // of audio from it. The lock ends with this block, before the cutter, which was given the same
    // state, runs.
    auto rs = in_.state->recording_state->write();
    rs->last_audio_at = clock_.now();
  }

  // Chunking. Once the recording stops, the samples the rate conversion still holds belong to the
  // final chunk this pass cuts.
  const bool running = in_.pipeline_running->load();
  // The flag may have been cleared since the pass began. mix() can have left a source waiting for
  // its partner, so both staging buffers are emptied first and the conversion is flushed after
  // them; the next pass then ends the loop.
  if (!running) {
    mixer_.mix_remaining(mic_.staging, system_.staging, mixing_rate_, streaming_buffer_);
    mixer_.flush_upload(streaming_buffer_);
  }
  cutter_.cut_and_send_chunk(streaming_buffer_, running);

  health_check(clock_.now());
  return PassResult::Continue;
}

// A second call returns at once, since the first one has sent the final chunk and released the
// buffers.
void ProcessingLoop::finish() {
  if (finished_) return;
  finished_ = true;
  // The three steps build on each other: staged audio goes into the 16 kHz conversion, the
  // conversion gives up its held samples, and only then is the final chunk complete. After a stop
  // seen in mid-pass the first two find nothing left.
  mixer_.mix_remaining(mic_.staging, system_.staging, mixing_rate_, streaming_buffer_);
  mixer_.flush_upload(streaming_buffer_);
  cutter_.flush_final_chunk(streaming_buffer_);
  // Let go of everything: a replacement stream held only here ends its capture thread.
  mic_.receiver = {};
  system_.receiver = {};
  mic_.stream.reset();
  system_.stream.reset();
  // Swapping with an empty temporary frees the memory; clear() would keep the capacity.
  std::vector<float>().swap(mic_.staging);
  std::vector<float>().swap(system_.staging);
  std::vector<float>().swap(streaming_buffer_);
}

// The resampler may keep a partial block back until the next push, so staging can grow by less
// than the buffer's length would suggest.
void ProcessingLoop::append_converted(Source& src, const std::vector<float>& buffer) {
  src.to_mixing.push(buffer, src.staging);
}

// Both receivers share one waker and the condition covers both, so a silent source does not delay
// the audio of the other. The outcome of the wait is not needed: receive_source() finds out by
// itself what has arrived.
void ProcessingLoop::wait_for_audio() {
  // A replacement stream's receiver is watched from its first wait on; watching again is free.
  mic_.receiver.watch(audio_waker_);
  system_.receiver.watch(audio_waker_);
  audio_waker_->wait_for(clock_, kIdleWait,
                         [this] { return mic_.receiver.has_pending() || system_.receiver.has_pending(); });
}

// Takes everything the source has queued, without blocking. The first buffer is handled apart
// because errors and the running totals are reported with it; the loop at the end drains the rest.
void ProcessingLoop::receive_source(Source& src) {
  const SourceTexts& t = texts_of(src.kind);
  auto first = src.receiver.try_recv();
  switch (first.status) {
    case BroadcastStatus::Timeout:
      return;
    case BroadcastStatus::Lagged:
    case BroadcastStatus::Closed: {
      if (first.status == BroadcastStatus::Lagged) {
        // The counter holds the lags seen before, so adding one numbers this one, starting at 1.
        // It runs on across recordings of the same process.
        auto& counter = src.kind == CaptureSource::Mic ? MIC_LAG_COUNT : SYSTEM_LAG_COUNT;
        log_runtime(LogLevel::Error, t.lag, counter.fetch_add(1) + 1);
      } else {
        log_runtime(LogLevel::Error, t.receiver_error, "channel closed");
      }
      // After a lag or a closed channel the source starts over with a fresh subscription and adds
      // nothing in this pass. Without a stream the old receiver stays.
      if (src.stream) src.receiver = src.stream->subscribe();
      return;
    }
    case BroadcastStatus::Item:
      break;
  }
  const std::vector<float>& buffer = *first.item;
  const uint64_t n = buffer.size();
  src.window_samples += n;
  auto& totals = src.kind == CaptureSource::Mic ? MIC_TOTAL_SAMPLES : SYSTEM_TOTAL_SAMPLES;
  const uint64_t previous = totals.fetch_add(n);
  const uint64_t total = previous + n;
  // A line is due when the total passes the next multiple of five seconds. At 48,000 Hz that is
  // 240,000 samples: going from 239,800 to 240,280 logs, and the next threshold is 480,000. A rate
  // of zero would divide by zero, hence the check below.
  const uint64_t five_seconds = 5ull * src.rate;
  if (previous == 0) log_runtime(LogLevel::Info, t.first_total, n);
  if (previous == 0 || (five_seconds > 0 && total > (previous / five_seconds + 1) * five_seconds)) {
    log_runtime(LogLevel::Info, t.total, total, static_cast<float>(total) / static_cast<float>(src.rate), src.rate);
  }
  append_converted(src, buffer);

  // Whatever is queued already is taken without waiting. A backlog (the capture ran while the
  // start waited for the service) is so taken whole from both sources in one pass, and the mixer
  // never sees one source ahead of the other only because the two were drained at different paces.
  for (;;) {
    // An empty queue ends the drain. So does a closed channel, which is left for the first receive
    // of the next pass to report.
    auto more = src.receiver.try_recv();
    if (more.status == BroadcastStatus::Item) {
      src.window_samples += more.item->size();
      append_converted(src, *more.item);
      continue;
    }
    if (more.status == BroadcastStatus::Lagged) {
      log_runtime(LogLevel::Error, t.drain_lag);
      if (src.stream) src.receiver = src.stream->subscribe();
    }
    break;
  }
}

void ProcessingLoop::close_activity_window(Source& src, TimePoint now) {
  // The cast cuts off fractions, so a window of 1.9 s counts as 1 and stays open, and one of 2.0 s
  // closes.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - src.window_started).count() <= 1) return;
  log_runtime(LogLevel::Info, texts_of(src.kind).activity, src.window_samples);
  // An empty window is logged but not passed on, so the sentinel is told only of sources that
  // really delivered.
  if (src.window_samples != 0) sentinel_.add_samples(src.kind, src.window_samples);
  src.window_samples = 0;
  src.window_started = now;
}

// Finds the default device for each lost source that is due, stores it as the switch target and
// raises the request flag. It opens nothing itself; process_device_switch() does that later in the
// same pass.
ProcessingLoop::Lost ProcessingLoop::queue_automatic_switch() {
  Lost lost;
  lost.mic = mic_.stream && mic_.stream->is_disconnected();
  lost.system = system_.stream && system_.stream->is_disconnected();
  const TimePoint now = clock_.now();
  // A source whose reopen failed waits out its back-off before it is tried again.
  const bool mic_due = lost.mic && (mic_.failed_reopens == 0 || now >= mic_.next_reopen);
  const bool system_due = lost.system && (system_.failed_reopens == 0 || now >= system_.next_reopen);
  // A lost stream whose default-device lookup already failed is reported once per loss; the
  // lookup is retried on every pass without repeating the lines.
  const bool report = (mic_due && !mic_.lost_reported) || (system_due && !system_.lost_reported);
  if (report) {
    log_info(kTarget, "Detected disconnected audio devices - mic: {}, system: {}", lost.mic, lost.system);
  }
  // Starts true and turns false as soon as a queued source has no failed reopen behind it. With
  // the microphone on its third attempt and the system audio newly lost, the switch is logged in
  // full.
  bool repeat = true;
  if (mic_due) {
    if (!mic_.lost_reported) log_info(kTarget, "Microphone device disconnected, switching to default input device");
    auto device = default_input_device(*in_.backend);
    if (!device) {
      if (!mic_.lost_reported) {
        log_error(kTarget, "Failed to get default input device for automatic switching: {}", device.error());
      }
      mic_.lost_reported = true;
    } else {
      {
        // This lock is released before the recording state is locked, so the two are not held
        // together here.
        auto audio = in_.state->audio_state->write();
        audio->mic_device = std::make_shared<AudioDevice>(*device);
      }
      auto rs = in_.state->recording_state->write();
      rs->device_switch_requested = true;
      if (mic_.failed_reopens == 0) log_info(kTarget, "Queued automatic switch to default microphone device");
      repeat = repeat && mic_.failed_reopens > 0;
      lost.queued = true;
    }
  }
  // Handled independently of the microphone: a failed lookup for one source does not keep the
  // other from being queued.
  if (system_due) {
    if (!system_.lost_reported) {
      log_info(kTarget, "System audio device disconnected, switching to default output device");
    }
    auto device = default_output_device(*in_.backend);
    if (!device) {
      if (!system_.lost_reported) {
        log_error(kTarget, "Failed to get default output device for automatic switching: {}", device.error());
      }
      system_.lost_reported = true;
    } else {
      {
        auto audio = in_.state->audio_state->write();
        audio->system_device = std::make_shared<AudioDevice>(*device);
      }
      auto rs = in_.state->recording_state->write();
      rs->device_switch_requested = true;
      if (system_.failed_reopens == 0) log_info(kTarget, "Queued automatic switch to default system audio device");
      repeat = repeat && system_.failed_reopens > 0;
      lost.queued = true;
    }
  }
  // repeat is still true when nothing was queued, so it counts only together with queued.
  lost.repeat = lost.queued && repeat;
  return lost;
}

// Returns true only when a new stream has taken over. The target must not be null.
bool ProcessingLoop::switch_source(Source& src, const std::shared_ptr<AudioDevice>& target, bool quiet) {
  const bool mic = src.kind == CaptureSource::Mic;
  const LogLevel routine = quiet ? LogLevel::Debug : LogLevel::Info;
  if (mic) {
    log_runtime(routine, "Switching to new microphone device: {}", target->name);
  } else {
    log_runtime(routine, "Switching to new system device: {}", target->name);
  }
  // The old stream is stopped before the new one is opened. stream_stopped is set even when
  // stopping fails, so later attempts to reopen do not stop the same stream again.
  if (src.stream && !src.stream_stopped) {
    if (mic) log_info(kTarget, "Stopping current microphone stream...");
    if (auto r = src.stream->stop(); !r) {
      log_runtime(LogLevel::Error,
                  mic ? "Failed to stop current mic stream: {}" : "Failed to stop current system stream: {}", r.error());
    } else if (mic) {
      log_info(kTarget, "Current microphone stream stopped successfully");
    }
    src.stream_stopped = true;
  }
  if (mic) log_runtime(routine, "Creating new microphone stream for device: {}", target->name);
  auto stream = AudioStream::from_device(*in_.backend, target, in_.pipeline_running, clock_);
  // The old stream object stays in src.stream although it is stopped: its disconnected mark is
  // what makes queue_automatic_switch() try again.
  if (!stream) {
    // Only an automatic reopen of a lost stream backs off; a switch the user asked for is theirs.
    if (src.stream && src.stream->is_disconnected()) {
      src.failed_reopens += 1;
      const Duration limit = kReopenBackoffLimit;
      Duration pause = std::chrono::seconds(1);
      // The pause doubles with each failure in a row: 1 s after the first, 2 s after the second, 4
      // s after the third. Doubling ends once the limit is reached, so a long series cannot
      // overflow, and the minimum below trims the last step.
      for (uint32_t i = 1; i < src.failed_reopens && pause < limit; ++i) pause *= 2;
      pause = std::min(pause, limit);
      src.next_reopen = clock_.now() + pause;
      src.lost_reported = true;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause).count();
      if (src.failed_reopens == 1) {
        log_runtime(LogLevel::Error,
                    mic ? "Failed to create new mic stream: {}" : "Failed to create new system stream: {}", stream.error());
        log_runtime(LogLevel::Warn, mic ? "Reopening the microphone failed; next attempt in {}s"
                                        : "Reopening the system audio failed; next attempt in {}s",
                    seconds);
      } else {
        log_runtime(LogLevel::Warn,
                    mic ? "Reopening the microphone on {} failed again ({} attempts): {}; next attempt in {}s"
                        : "Reopening the system audio on {} failed again ({} attempts): {}; next attempt in {}s",
                    target->name, src.failed_reopens, stream.error(), seconds);
      }
    } else {
      log_runtime(LogLevel::Error,
                  mic ? "Failed to create new mic stream: {}" : "Failed to create new system stream: {}", stream.error());
    }
    return false;
  }
  const uint32_t old_rate = src.rate;
  // Only the rate changes here. The source's resampler still holds samples of the old device,
  // which process_device_switch() flushes before it builds a new one.
  src.rate = (*stream)->sample_rate();
  log_runtime(LogLevel::Info, mic ? "Mic device switched: {} Hz -> {} Hz" : "System device switched: {} Hz -> {} Hz",
              old_rate, src.rate);
  if (src.failed_reopens > 0) {
    log_runtime(LogLevel::Info, mic ? "Microphone reopened after {} failed attempts" : "System audio reopened after {} failed attempts",
                src.failed_reopens);
  }
  src.stream = std::move(*stream);
  src.receiver = src.stream->subscribe();
  // Clears the record of the loss, so that a later one is reported again and starts its back-off
  // from one second.
  src.lost_reported = false;
  src.failed_reopens = 0;
  src.stream_stopped = false;
  if (mic) {
    log_info(kTarget, "Successfully switched microphone device and subscribed to new stream");
    if (src.stream->is_disconnected()) {
      log_error(kTarget, "WARNING: New microphone stream is already marked as disconnected!");
    } else {
      log_info(kTarget, "New microphone stream is connected and ready");
    }
  } else {
    log_info(kTarget, "Successfully switched system device");
  }
  // Starts a new activity window, so that samples of the old device are not credited to the new
  // one.
  src.window_samples = 0;
  src.window_started = clock_.now();
  return true;
}

// Opens the requested devices, finishes the audio of the old ones at the old mixing rate, and only
// then sets the new rate and rebuilds the resamplers. Both staging buffers are always at
// mixing_rate_, which is why the rate must not change before they are dealt with.
void ProcessingLoop::process_device_switch(bool quiet) {
  const LogLevel routine = quiet ? LogLevel::Debug : LogLevel::Info;
  log_runtime(routine, "Processing device switch request...");
  std::shared_ptr<AudioDevice> mic_target;
  std::shared_ptr<AudioDevice> system_target;
  {
    // Moving the targets out means each request is taken once, and the lock is not held while
    // streams are stopped and opened.
    auto audio = in_.state->audio_state->write();
    mic_target = std::move(audio->mic_device);
    system_target = std::move(audio->system_device);
    audio->mic_device.reset();
    audio->system_device.reset();
  }
  bool replaced = false;
  // The call stands on the left of the || so that it always runs; the other way round, a replaced
  // microphone would keep the system source from being switched.
  if (mic_target) replaced = switch_source(mic_, mic_target, quiet) || replaced;
  if (system_target) replaced = switch_source(system_, system_target, quiet) || replaced;

  // The staged audio of the old devices is at the old mixing rate. Only a replaced stream can
  // change that rate; when nothing was replaced the staged audio stays for the normal mix.
  const uint32_t old_rate = mixing_rate_;
  if (replaced) {
    // The old devices' streams end here: their held samples join the staged audio.
    mic_.to_mixing.flush(mic_.staging);
    system_.to_mixing.flush(system_.staging);
    // Only the part both sources cover is mixed. With 3,000 microphone and 2,400 system samples
    // staged, 2,400 pairs go on and the other 600 are dropped and logged below.
    const size_t n = std::min(mic_.staging.size(), system_.staging.size());
    if (n > 0) {
      log_info(kTarget, "Processing {} remaining samples from old devices (using old mixing rate: {} Hz)", n, old_rate);
      std::vector<float> mixed(n);
      for (size_t i = 0; i < n; ++i) mixed[i] = mix_sample(mic_.staging[i], system_.staging[i]);
      log_info(kTarget, "Resampling old device audio from {} Hz to {} Hz", old_rate, kUploadRate);
      // The old rate is passed explicitly. If the new one differs, the mixer ends its 16 kHz
      // stream by itself at the next append.
      const size_t added = mixer_.append_upload(mixed, old_rate, streaming_buffer_);
      log_info(kTarget, "Added {} samples to streaming buffer from old devices", added);
      mic_.staging.erase(mic_.staging.begin(), mic_.staging.begin() + static_cast<std::ptrdiff_t>(n));
      system_.staging.erase(system_.staging.begin(), system_.staging.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  // For example, 44,100 and 48,000 Hz give 48,000, while two devices at 16,000 Hz give the floor
  // of 44,100.
  mixing_rate_ = common_mixing_rate(mic_.rate, system_.rate);
  log_runtime(routine, "Updated common mixing rate for new devices: {} Hz (mic: {} Hz, system: {} Hz)", mixing_rate_,
              mic_.rate, system_.rate);
  {
    auto rs = in_.state->recording_state->write();
    // Cleared even when opening failed, or every pass would repeat the switch at once. A lost
    // stream raises it again after its back-off.
    rs->device_switch_requested = false;
  }
  if (replaced) {
    if (!mic_.staging.empty() || !system_.staging.empty()) {
      log_warn(kTarget, "Discarded {} mic + {} system samples from old devices to prevent sample rate contamination",
               mic_.staging.size(), system_.staging.size());
    }
    mic_.staging.clear();
    system_.staging.clear();
    // Both are rebuilt even if only one source was replaced, because the mixing rate they convert
    // to is shared.
    mic_.to_mixing = StreamResampler(mic_.rate, mixing_rate_);
    system_.to_mixing = StreamResampler(system_.rate, mixing_rate_);
  }
  log_runtime(routine, "Device switch processing completed - buffers cleared for new sample rates");
}

void ProcessingLoop::handle_sentinel_actions(const std::vector<SentinelAction>& actions) {
  for (const SentinelAction& action : actions) {
    switch (action.kind) {
      case SentinelAction::Kind::Recreate: {
        const std::string name(capture_source_name(action.source));
        log_error(kTarget, "[CAPTURE SENTINEL] {} stream silent past threshold — triggering recreation", name);
        reporter_.breadcrumb(Breadcrumb{"capture", fmt::format("{} stream silent — recreating", name),
                                        ReportLevel::Warning, {}, std::nullopt});
        const auto& stream = action.source == CaptureSource::Mic ? mic_.stream : system_.stream;
        // Nothing is reopened here. Marking the stream as disconnected makes the next pass treat
        // it as a lost device and move to the default one.
        if (stream) stream->disconnected->store(true);
        break;
      }
      case SentinelAction::Kind::Dead: {
        const std::string name(capture_source_name(action.source));
        log_error(kTarget, "[CAPTURE SENTINEL] {} stream dead beyond recovery — continuing with the other source",
                  name);
        report_capture_degraded(reporter_, action.source);
        emit("capture-degraded", nlohmann::json{{"source", name}});
        break;
      }
      case SentinelAction::Kind::Unrecoverable: {
        const size_t queued = in_.state->recording_state->read()->failed_chunk_queue.size();
        // All three conditions must hold. Any sign of audio, be it in the streaming buffer or as a
        // failed chunk in the queue, means the recording is finalized and not discarded.
        const bool discard = action.no_audio_ever && streaming_buffer_.empty() && queued == 0;
        const std::string stage(capture_stage_name(action.stage));
        log_error(kTarget, "[CAPTURE SENTINEL] Capture unrecoverable (stage: {}) — {}", stage,
                  discard ? "no audio was ever captured; discarding the meeting"
                          : "stopping and finalizing the captured audio");
        report_capture_failure(reporter_, action.stage);
        emit("capture-failure", nlohmann::json{{"action", discard ? "discarding" : "finalizing"}, {"stage", stage}});
        if (in_.teardown) in_.teardown->spawn_capture_failure_teardown(stage, discard);
        // Makes run_pass() return Ended right after this call, so the loop goes on to finish().
        capture_failure_handled_ = true;
        break;
      }
    }
  }
}

// Only logs; it takes no action on the streams.
void ProcessingLoop::health_check(TimePoint now) {
  if (now - last_health_check_ < kHealthCheckInterval) return;
  std::optional<TimePoint> last;
  {
    auto rs = in_.state->recording_state->read();
    last = rs->last_audio_at;
  }
  // Without a time of last audio there is nothing to measure from, so no error is logged.
  if (last && now - *last > kNoAudioLimit) {
    log_error(kTarget, "❌ [HEALTH CHECK] No audio received for over 1 minute - possible Windows audio capture failure!");
    log_error(kTarget, "🔧 [HEALTH CHECK] Consider restarting the recording or checking audio device permissions.");
  }
  last_health_check_ = now;
}

TaskHandle spawn_audio_processing_loop(TaskExecutor& executor, ProcessingLoopInputs inputs) {
  auto loop = std::make_shared<ProcessingLoop>(std::move(inputs));
  return executor.spawn([loop]() mutable {
    loop->run();
    // Drops the task's reference as soon as run() is done, so the loop does not live on for as
    // long as the stored function object does.
    loop.reset();
  }, "audio-processing-loop");
}

}  // namespace pexalo
