#pragma once
// Recording fakes of the processing loop's outward interfaces: the failed-chunk backlog, the
// capture-failure teardown and the capture reports.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "services/recording/capture_failure_teardown.hpp"
#include "services/recording/capture_reports.hpp"
#include "services/recording/failed_chunk_sink.hpp"

namespace pexalo::testing_support {

// Keeps every hand-off; the pending count is what was handed over minus what a test drained.
class RecordingFailedChunkSink final : public FailedChunkSink {
 public:
  void enqueue_failed_chunk(FailedChunkHandOff chunk) override {
    std::lock_guard lock(mutex_);
    chunks_.push_back(std::move(chunk));
  }
  // No store: a cut chunk is held in memory only.
  std::optional<std::filesystem::path> store_cut_chunk(uint64_t, uint64_t, const std::vector<float>&) override {
    return std::nullopt;
  }
  size_t pending_failed_chunks(uint64_t session_epoch) override {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (size_t i = drained_; i < chunks_.size(); ++i) n += chunks_[i].session_epoch == session_epoch ? 1 : 0;
    return n;
  }
  // The retry machinery took everything handed over so far.
  void drain() {
    std::lock_guard lock(mutex_);
    drained_ = chunks_.size();
  }
  std::vector<FailedChunkHandOff> chunks() const {
    std::lock_guard lock(mutex_);
    return chunks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<FailedChunkHandOff> chunks_;
  size_t drained_ = 0;
};

class RecordingTeardown final : public CaptureFailureTeardown {
 public:
  struct Call {
    std::string stage;
    bool discard = false;
  };
  void spawn_capture_failure_teardown(std::string stage, bool discard) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(stage), discard});
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

class RecordingCaptureReporter final : public CaptureReporter {
 public:
  struct Message {
    std::string text;
    ReportLevel level;
    Tags tags;
  };
  void breadcrumb(Breadcrumb crumb) override {
    std::lock_guard lock(mutex_);
    breadcrumbs_.push_back(std::move(crumb));
  }
  void message(std::string_view text, ReportLevel level, const Tags& tags) override {
    std::lock_guard lock(mutex_);
    messages_.push_back({std::string(text), level, tags});
  }
  std::vector<Breadcrumb> breadcrumbs() const {
    std::lock_guard lock(mutex_);
    return breadcrumbs_;
  }
  std::vector<Message> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Breadcrumb> breadcrumbs_;
  std::vector<Message> messages_;
};

}  // namespace pexalo::testing_support
