#pragma once
// The processing loop of one recording: follows the pause flag, carries out device switches,
// receives both capture streams, feeds the capture watchdog and acts on its verdicts, mixes,
// meters, watches for silence, converts to 16 kHz and cuts 30-second chunks for the chunk sender.
// It ends when `pipeline_running` turns false, the process ends or the watchdog judges the capture
// unrecoverable, then sends what is left as the final chunk and lets go of the chunk channel.
//
// Threads and locks: the loop runs as one executor task and owns everything in it. It reads
// `pipeline_running` without a lock; it takes the RecordingState and AudioState locks only for
// single reads or writes, one at a time, never across a stream operation, a channel wait or a
// sleep. Replacement streams opened by a device switch stay with the loop (AudioState keeps the
// streams the recording started with) and are released when the loop ends. The loop never
// pauses, resumes or stops the streams on its way out. Between passes it sleeps until either
// stream delivers or closes (at most 20 ms), so it wakes as often as audio arrives.
//
// Each source's audio and the mixed audio are converted as continuous streams, whatever the sizes
// of the batches delivered: a partial conversion block waits for the next batch. A stream ends,
// and its held samples are converted, where its rate changes (device switch) and at the end of
// the loop; at a pause the held source samples are dropped with the staging buffers and the mixed
// stream is converted to its end.
//
// A test drives it pass by pass: construct, start(), run_pass() until it answers Ended, finish().

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "audio/resample.hpp"
#include "audio/stream.hpp"
#include "base/broadcast.hpp"
#include "base/cancellation.hpp"
#include "base/clock.hpp"
#include "base/executor.hpp"
#include "platform/audio_backend.hpp"
#include "platform/shell.hpp"
#include "services/recording/capture_failure_teardown.hpp"
#include "services/recording/capture_reports.hpp"
#include "services/recording/capture_sentinel.hpp"
#include "services/recording/chunk.hpp"
#include "services/recording/chunk_cutter.hpp"
#include "services/recording/failed_chunk_sink.hpp"
#include "services/recording/mixer.hpp"

namespace pexalo {

struct ProcessingLoopInputs {
  Shell* shell = nullptr;             // events to the pages; null: none are emitted
  std::shared_ptr<AppState> state;    // RecordingState and AudioState
  AudioBackend* backend = nullptr;    // default devices and replacement streams
  Clock* clock = &real_clock();       // every wait and instant
  std::shared_ptr<FailedChunkSink> failed_chunks;
  std::shared_ptr<CaptureFailureTeardown> teardown;
  std::shared_ptr<CaptureReporter> reporter;  // null: the process's error reporting
  std::shared_ptr<AudioStream> mic_stream;
  std::shared_ptr<AudioStream> system_stream;
  BroadcastReceiver<std::vector<float>> mic_receiver;     // subscribed before the spawn
  BroadcastReceiver<std::vector<float>> system_receiver;  // subscribed before the spawn
  std::shared_ptr<std::atomic<bool>> pipeline_running;
  ChunkSender chunk_tx;
  uint32_t mic_rate = 0;
  uint32_t system_rate = 0;
  uint32_t mixing_rate = 0;  // common_mixing_rate(mic_rate, system_rate)
  uint64_t session_epoch = 0;
  // Cancelled when the process ends: the loop then ends as if the recording had stopped.
  CancellationToken process_ending;
};

class ProcessingLoop {
 public:
  enum class PassResult { Continue, Ended };

  // Clears stale device-switch targets; creates the watchdog at the current instant.
  explicit ProcessingLoop(ProcessingLoopInputs inputs);
  ProcessingLoop(const ProcessingLoop&) = delete;
  ProcessingLoop& operator=(const ProcessingLoop&) = delete;

  // The whole task: start(), passes until Ended, finish().
  void run();

  void start();
  PassResult run_pass();
  // The final chunk, then everything the loop holds is let go (the chunk channel closes).
  void finish();

  // For tests.
  const std::vector<float>& streaming_buffer() const { return streaming_buffer_; }
  const std::vector<float>& mic_staging() const { return mic_.staging; }
  const std::vector<float>& system_staging() const { return system_.staging; }
  uint32_t mixing_rate() const { return mixing_rate_; }
  uint32_t mic_rate() const { return mic_.rate; }
  uint32_t system_rate() const { return system_.rate; }
  const std::shared_ptr<AudioStream>& current_mic_stream() const { return mic_.stream; }
  const std::shared_ptr<AudioStream>& current_system_stream() const { return system_.stream; }
  const CaptureSentinel& sentinel() const { return sentinel_; }
  bool capture_failure_handled() const { return capture_failure_handled_; }
  const ChunkCutter& cutter() const { return cutter_; }

 private:
  struct Source {
    CaptureSource kind;
    std::shared_ptr<AudioStream> stream;
    BroadcastReceiver<std::vector<float>> receiver;
    uint32_t rate = 0;
    StreamResampler to_mixing;  // rate -> the mixing rate, into `staging`
    std::vector<float> staging;
    uint64_t window_samples = 0;
    TimePoint window_started;
    bool lost_reported = false;  // the current lost stream's lookup failure has been logged
    // A lost stream whose replacement would not open: the automatic reopen backs off (1 s, 2 s,
    // 4 s ... up to kReopenBackoffLimit) and a repeat is logged as one line with its count.
    uint32_t failed_reopens = 0;
    TimePoint next_reopen;
    bool stream_stopped = false;  // `stream` was stopped by a switch whose new stream failed
  };

  struct Lost {
    bool mic = false;
    bool system = false;
    bool queued = false;  // a default device was queued as a target
    bool repeat = false;  // every queued target retries a reopen that failed before
  };

  // Blocks until either source has a buffer or a lag to take, or a watched broadcast closes, at
  // most kIdleWait.
  void wait_for_audio();
  void receive_source(Source& src);
  void close_activity_window(Source& src, TimePoint now);
  void append_converted(Source& src, const std::vector<float>& buffer);
  Lost queue_automatic_switch();
  // `quiet`: a repeated automatic reopen, whose routine lines go to the debug level.
  void process_device_switch(bool quiet);
  bool switch_source(Source& src, const std::shared_ptr<AudioDevice>& target, bool quiet);
  void handle_sentinel_actions(const std::vector<SentinelAction>& actions);
  void health_check(TimePoint now);
  void emit(std::string_view event, const nlohmann::json& payload);

  ProcessingLoopInputs in_;
  Clock& clock_;
  CaptureReporter& reporter_;
  Source mic_;
  Source system_;
  uint32_t mixing_rate_;
  std::vector<float> streaming_buffer_;
  bool was_paused_ = false;
  TimePoint last_health_check_;
  Mixer mixer_;
  ChunkCutter cutter_;
  CaptureSentinel sentinel_;
  bool capture_failure_handled_ = false;
  bool finished_ = false;
  std::shared_ptr<BroadcastWaker> audio_waker_ = std::make_shared<BroadcastWaker>();
};

// The longest pause between two automatic reopens of a lost stream that keep failing.
inline constexpr Duration kReopenBackoffLimit = std::chrono::seconds(30);

// Runs the loop as a task of `executor`; nobody needs to wait for it (the chunk channel's
// closing tells its end).
TaskHandle spawn_audio_processing_loop(TaskExecutor& executor, ProcessingLoopInputs inputs);

}  // namespace pexalo
