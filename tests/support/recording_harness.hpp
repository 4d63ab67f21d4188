#pragma once
// A recording service on the fake platform against an in-process scripted transcription service,
// on a manual clock that a ticker moves along while someone waits on it. The processing loop is
// replaced by a scripted one that the test feeds with samples: it cuts them with the real chunk
// cutter (so full chunks, backlog routing and the final chunk behave as in the product) and holds
// its final flush while told to.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "base/executor.hpp"
#include "base/http_client.hpp"
#include "platform/fake/fake_audio.hpp"
#include "platform/fake/fake_permissions.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/power.hpp"
#include "services/recording/chunk_cutter.hpp"
#include "services/recording/recording_service.hpp"
#include "services/upload/chunk_store.hpp"
#include "services/upload/transcription_service.hpp"
#include "support/recording_fakes.hpp"
#include "support/scripted_http_server.hpp"
#include "support/temp_dir.hpp"

namespace pexalo::testing_support {

// Equal PCM, or where the two first differ (the blocks are too large to print).
inline ::testing::AssertionResult same_pcm(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << " bytes; first difference at byte " << at << " (sample " << at / 2 << ")";
}

// Moves the manual clock by `step` whenever a thread waits on it.
class StepTicker {
 public:
  StepTicker(ManualClock& clock, std::chrono::milliseconds step)
      : thread_([this, &clock, step] {
          while (!stop_.load()) {
            if (clock.waiters() > 0) clock.advance(step);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~StepTicker() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class FakePower final : public PowerAssertions {
 public:
  std::expected<uint32_t, std::string> acquire(std::string_view) override {
    std::lock_guard lock(mutex_);
    if (refuse) return std::unexpected(std::string("the login manager is not reachable"));
    held_.push_back(++next_);
    return next_;
  }
  void release(uint32_t id) override {
    std::lock_guard lock(mutex_);
    std::erase(held_, id);
    ++releases_;
  }
  std::vector<uint32_t> held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  int acquired() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(next_);
  }
  // Every later acquire is refused.
  std::atomic<bool> refuse{false};

 private:
  mutable std::mutex mutex_;
  std::vector<uint32_t> held_;
  uint32_t next_ = 0;
  int releases_ = 0;
};

class StaticTokens final : public UserTokenSource {
 public:
  std::expected<std::optional<std::string>, AppError> load_user_token() const override {
    return std::optional<std::string>("user-token");
  }
};

// Stands for the processing loop of one recording.
class ScriptedLoop {
 public:
  explicit ScriptedLoop(ProcessingLoopInputs in)
      : in_(std::move(in)),
        cutter_(std::move(in_.chunk_tx), in_.failed_chunks, in_.state->recording_state, *in_.clock,
                in_.session_epoch),
        thread_([this] { run(); }) {}
  ~ScriptedLoop() {
    {
      std::lock_guard lock(mutex_);
      hold_final_ = false;
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  uint64_t epoch() const { return in_.session_epoch; }
  // Samples the "capture" produced; full chunks are cut and handed over on the loop's thread.
  void feed(std::vector<float> samples) {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(samples));
    }
    cv_.notify_all();
  }
  // Waits (real time) until everything fed has been cut.
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return pending_.empty() && !busy_; });
  }
  void hold_final(bool hold) {
    {
      std::lock_guard lock(mutex_);
      hold_final_ = hold;
    }
    cv_.notify_all();
  }
  bool finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  void run() {
    std::vector<float> buffer;
    for (;;) {
      std::vector<float> next;
      bool stopping = false;
      {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(1), [this] { return !pending_.empty() || quit_; });
        if (!pending_.empty()) {
          next = std::move(pending_.front());
          pending_.pop_front();
          busy_ = true;
        } else {
          stopping = (!in_.pipeline_running->load() && !hold_final_) || quit_;
        }
      }
      if (!next.empty()) {
        buffer.insert(buffer.end(), next.begin(), next.end());
        while (buffer.size() >= kChunkSamples) cutter_.cut_and_send_chunk(buffer, true);
        {
          std::lock_guard lock(mutex_);
          busy_ = false;
        }
        cv_.notify_all();
        continue;
      }
      if (stopping) break;
    }
    cutter_.flush_final_chunk(buffer);
    std::lock_guard lock(mutex_);
    finished_ = true;
  }

  ProcessingLoopInputs in_;
  ChunkCutter cutter_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::vector<float>> pending_;
  bool busy_ = false;
  bool hold_final_ = false;
  bool quit_ = false;
  bool finished_ = false;
  std::thread thread_;
};

inline constexpr std::string_view kStartPath = "/api/meetings/start-stream/";
inline std::string chunk_path(std::string_view id) { return "/api/meetings/" + std::string(id) + "/stream-chunk/"; }
inline std::string process_path(std::string_view id) { return "/api/meetings/" + std::string(id) + "/process-audio/"; }
inline std::string meeting_path(std::string_view id) { return "/api/meetings/" + std::string(id) + "/"; }
inline ScriptedResponse session_answer(std::string_view id) {
  return ScriptedResponse{200, nlohmann::json{{"transcription_id", std::string(id)}}.dump()};
}

// Distinct, reproducible samples: sample n of a recording whose samples start at `offset`.
inline std::vector<float> numbered_samples(size_t count, size_t offset) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t n = offset + i;
    out[i] = static_cast<float>(static_cast<int>((n * 7919) % 60001) - 30000) / 32768.0f;
  }
  return out;
}

class RecordingHarness {
 public:
  explicit RecordingHarness(std::chrono::milliseconds tick = std::chrono::milliseconds(20)) : ticker_(clock, tick) {
    backend.add_standard_devices();
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.executor = &executor;
    app.clock = &clock;
    app.data_dir = dir.path();
    app.audio_backend = &backend;
    app.permissions = &permissions;
    app.power = &power;
    transcription = std::make_shared<TranscriptionService>(std::make_shared<HttpClient>(), std::make_shared<StaticTokens>(),
                                                           [url = server.base_url()] { return url; }, clock);
    service = std::make_shared<RecordingService>(app, transcription);
    app.container->transcription_service = transcription;
    app.container->recording_service = service;
    service->session_owner_source = [url = server.base_url()] { return SessionOwner{"user-1", url}; };
    service->reporter = reporter;
    service->loop_spawner = [this](ProcessingLoopInputs in) {
      std::lock_guard lock(loops_mutex_);
      loops_.push_back(std::make_unique<ScriptedLoop>(std::move(in)));
    };
    server.script("POST", std::string(kStartPath), {}, session_answer("t-1"));
    server.script("PATCH", chunk_path("t-1"), {}, ScriptedResponse{200, "{}"});
    server.script("PATCH", process_path("t-1"), {}, ScriptedResponse{200, "{}"});
    server.script("DELETE", meeting_path("t-1"), {}, ScriptedResponse{204, ""});
  }
  ~RecordingHarness() {
    // Let every pipeline end before the service and the executor go.
    if (auto running = app.container->state->audio_state->read()->pipeline_running) running->store(false);
    std::vector<std::unique_ptr<ScriptedLoop>> loops;
    {
      std::lock_guard lock(loops_mutex_);
      loops.swap(loops_);
    }
    loops.clear();
    executor.shutdown();
  }

  ScriptedLoop& loop(size_t i = 0) {
    std::lock_guard lock(loops_mutex_);
    return *loops_.at(i);
  }
  size_t loop_count() {
    std::lock_guard lock(loops_mutex_);
    return loops_.size();
  }

  // The PCM the service accepted for session `id`, in upload order. `refused` lists the requests
  // (by their index among that session's uploads) that the script answered with an error.
  std::string uploaded(std::string_view id, const std::vector<std::pair<size_t, size_t>>& refused = {}) const {
    std::string out;
    const auto requests = server.requests_to("PATCH", chunk_path(id));
    for (size_t i = 0; i < requests.size(); ++i) {
      const bool skip = std::any_of(refused.begin(), refused.end(), [i](const auto& r) { return i >= r.first && i < r.second; });
      if (!skip && !requests[i].parts.empty()) out += requests[i].parts[0].data;
    }
    return out;
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : shell.events()) names.push_back(e.name);
    return names;
  }

  std::filesystem::path failed_chunks_dir() const { return dir.path() / FAILED_CHUNKS_FOLDER; }

  ManualClock clock;
  FakeShell shell;
  FakeAudioBackend backend;
  FakePermissionProvider permissions{&backend};
  FakePower power;
  TempDir dir;
  ScriptedHttpServer server;
  TaskExecutor executor;
  App app;
  std::shared_ptr<RecordingCaptureReporter> reporter = std::make_shared<RecordingCaptureReporter>();
  std::shared_ptr<TranscriptionService> transcription;
  std::shared_ptr<RecordingService> service;

 private:
  StepTicker ticker_;
  std::mutex loops_mutex_;
  std::vector<std::unique_ptr<ScriptedLoop>> loops_;
};

}  // namespace pexalo::testing_support
