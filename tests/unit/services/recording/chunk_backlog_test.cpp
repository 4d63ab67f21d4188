// The chunk backlog against the disk: a chunk is on disk before any network step, never goes out
// twice when a retry pass lists the folder while it is being queued, is written again once a full
// disk has room, and a discarded session's audio never comes back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>

#include "base/log.hpp"
#include "services/recording/recording_service.hpp"
#include "support/recording_harness.hpp"

namespace pexalo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::chunk_path;
using testing_support::kStartPath;
using testing_support::meeting_path;
using testing_support::numbered_samples;
using testing_support::process_path;
using testing_support::RecordingHarness;
using testing_support::same_pcm;
using testing_support::session_answer;

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 30000ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The PCM of every chunk stored in `folder`, oldest first.
std::string pcm_on_disk(const fs::path& folder) {
  auto store = ChunkStore::open(folder.parent_path().parent_path(), folder.filename().string());
  if (!store) return {};
  auto chunks = store->scan();
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const auto& a, const auto& b) { return a.second.captured_at_unix_ms < b.second.captured_at_unix_ms; });
  std::string out;
  for (const auto& [path, chunk] : chunks) out += samples_to_pcm16le(chunk.samples);
  return out;
}

// The service switched from refusing to accepting at one moment, so what it accepted is a tail of
// the uploads it received: true when some tail carries exactly `want`.
::testing::AssertionResult accepted_tail_is(const RecordingHarness& h, std::string_view id, const std::string& want) {
  const auto requests = h.server.requests_to("PATCH", chunk_path(id));
  std::string tail;
  for (size_t i = requests.size(); i-- > 0;) {
    if (!requests[i].parts.empty()) tail.insert(0, requests[i].parts[0].data);
    if (tail == want) return ::testing::AssertionSuccess();
    if (tail.size() > want.size()) break;
  }
  return ::testing::AssertionFailure() << "no tail of the " << requests.size() << " uploads carries the "
                                       << want.size() / 2 << " samples captured";
}

size_t chunk_files(const fs::path& folder) {
  std::error_code ec;
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder, ec)) n += e.path().extension() == ".bin" ? 1 : 0;
  return n;
}

size_t count_lines(const ScopedLogCapture& logs, LogLevel level, std::string_view prefix, std::string_view target = {}) {
  return std::ranges::count_if(logs->messages(level, target),
                               [prefix](const std::string& m) { return m.starts_with(prefix); });
}

// Every file written from here on larger than `bytes` fails (EFBIG), as on a full disk; lifted
// when the object goes.
class DiskFull {
 public:
  explicit DiskFull(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~DiskFull() { lift(); }
  void lift() {
    if (!lifted_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    lifted_ = true;
  }

 private:
  rlimit saved_{};
  bool lifted_ = false;
};

TEST(ChunkBacklog, EveryCutChunkIsOnDiskBeforeItsUploadIsTried) {
  RecordingHarness h;
  ScopedLogCapture logs;
  // Each refusal takes a moment, so the uploads below are still under way when the disk is looked at.
  h.server.script("PATCH", chunk_path("t-1"), {}, ScriptedResponse{503, "{}", "application/json", 150ms});
  ASSERT_TRUE(h.service->start_recording());
  const auto folder = h.failed_chunks_dir() / "t-1";
  const auto first = numbered_samples(kChunkSamples, 0);
  const auto second = numbered_samples(kChunkSamples, kChunkSamples);

  // The first chunk's first attempt is under way: its file is there already.
  h.loop().feed(first);
  ASSERT_TRUE(wait_until([&] { return !h.server.requests_to("PATCH", chunk_path("t-1")).empty(); }));
  EXPECT_TRUE(same_pcm(pcm_on_disk(folder), samples_to_pcm16le(first)));
  ASSERT_TRUE(wait_until([&] { return count_lines(logs, LogLevel::Warn, "Added failed chunk to retry queue") == 1; }));

  // The second chunk waits while the sender retries the first one: on disk all the while.
  h.loop().feed(second);
  ASSERT_TRUE(wait_until([&] {
    return count_lines(logs, LogLevel::Info, "Waiting 1000ms before retry attempt 2", "pexalo::services::recording") > 0;
  }));
  std::vector<float> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_TRUE(same_pcm(pcm_on_disk(folder), samples_to_pcm16le(both)));
  EXPECT_EQ(chunk_files(folder), 2u) << "one file per chunk";

  // The service is back: everything goes out once, in order, and the files go.
  ASSERT_TRUE(wait_until([&] { return count_lines(logs, LogLevel::Warn, "Added failed chunk to retry queue") == 2; }));
  h.server.script("PATCH", chunk_path("t-1"), {}, ScriptedResponse{200, "{}"});
  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(accepted_tail_is(h, "t-1", samples_to_pcm16le(both)));
  EXPECT_FALSE(fs::exists(folder));
}

TEST(ChunkBacklog, ChunksWaitingForABusySenderAreOnDiskAsTheyAreCut) {
  RecordingHarness h;
  // The first upload hangs (until released below); the chunks cut meanwhile wait for the sender.
  ScriptedResponse hanging{503, "{}"};
  hanging.held = true;
  h.server.script("PATCH", chunk_path("t-1"), {hanging}, ScriptedResponse{200, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  const auto folder = h.failed_chunks_dir() / "t-1";
  const auto audio = numbered_samples(3 * kChunkSamples, 0);
  h.loop().feed({audio.begin(), audio.begin() + kChunkSamples});
  ASSERT_TRUE(wait_until([&] { return !h.server.requests_to("PATCH", chunk_path("t-1")).empty(); }));
  h.loop().feed({audio.begin() + kChunkSamples, audio.end()});
  ASSERT_TRUE(h.loop().wait_idle());
  // A kill now loses nothing that was cut.
  EXPECT_EQ(chunk_files(folder), 3u);
  EXPECT_TRUE(same_pcm(pcm_on_disk(folder), samples_to_pcm16le(audio)));

  h.server.release_held();
  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(same_pcm(h.uploaded("t-1", {{0, 1}}), samples_to_pcm16le(audio))) << "each chunk once, in order";
  EXPECT_FALSE(fs::exists(folder));
}

TEST(ChunkBacklog, ChunksStoredInAPendingFolderGoOutOnceAfterALateSessionStart) {
  RecordingHarness h;
  // No session at the start; the late start answers after the second chunk has been cut and stored.
  std::vector<ScriptedResponse> answers(4, ScriptedResponse{503, "{}"});
  ScriptedResponse late{200, R"({"transcription_id":"t-late"})"};
  late.held = true;
  answers.push_back(late);
  h.server.script("POST", std::string(kStartPath), answers, session_answer("t-other"));
  h.server.script("PATCH", chunk_path("t-late"), {}, ScriptedResponse{200, "{}"});
  h.server.script("PATCH", process_path("t-late"), {}, ScriptedResponse{200, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  const auto audio = numbered_samples(2 * kChunkSamples, 0);
  h.loop().feed(audio);
  ASSERT_TRUE(h.loop().wait_idle());
  h.server.release_held();

  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(same_pcm(h.uploaded("t-late"), samples_to_pcm16le(audio))) << "each chunk once, in order";
  EXPECT_TRUE(ChunkStore::list_session_folders(h.dir.path()).empty()) << "no chunk file left behind";
}

TEST(ChunkBacklog, AChunkBeingQueuedIsNotUploadedByARetryPassThatListsTheFolderMeanwhile) {
  RecordingHarness h;
  ASSERT_TRUE(h.service->start_recording());
  const uint64_t epoch = h.loop().epoch();
  // The sender's retry pass runs between the chunk's write and its entry in the queue.
  int passes = 0;
  h.service->chunk_written_hook = [&](uint64_t e) {
    if (passes++ == 0) h.service->retry_failed_chunks(e, 0);
  };
  const auto samples = numbered_samples(16000, 0);
  h.service->enqueue_failed_chunk(FailedChunkHandOff{samples, 0, epoch, 0});
  ASSERT_EQ(passes, 1);
  h.service->retry_failed_chunks(epoch, 0);
  h.service->retry_failed_chunks(epoch, 0);
  EXPECT_TRUE(same_pcm(h.uploaded("t-1"), samples_to_pcm16le(samples))) << "uploaded exactly once";
  EXPECT_EQ(h.service->pending_failed_chunks(epoch), 0u);
  EXPECT_EQ(chunk_files(h.failed_chunks_dir() / "t-1"), 0u);
}

TEST(ChunkBacklog, AChunkWhoseWriteFailedIsWrittenWhenTheDiskHasRoomAgain) {
  RecordingHarness h;
  ScopedLogCapture logs;
  h.server.script("PATCH", chunk_path("t-1"), {}, ScriptedResponse{503, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  const uint64_t epoch = h.loop().epoch();
  const auto folder = h.failed_chunks_dir() / "t-1";
  const auto first = numbered_samples(kChunkSamples, 0);
  const auto second = numbered_samples(kChunkSamples, kChunkSamples);
  {
    DiskFull full(4096);
    h.loop().feed(first);
    ASSERT_TRUE(wait_until([&] { return count_lines(logs, LogLevel::Warn, "Added failed chunk to retry queue") == 1; }));
    EXPECT_EQ(chunk_files(folder), 0u);
    EXPECT_EQ(h.service->pending_failed_chunks(epoch), 1u) << "held in memory";
  }
  // Room again: the next pass (before the second chunk's upload) writes the first chunk.
  h.loop().feed(second);
  ASSERT_TRUE(wait_until([&] { return count_lines(logs, LogLevel::Warn, "Added failed chunk to retry queue") == 2; }));
  std::vector<float> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_TRUE(same_pcm(pcm_on_disk(folder), samples_to_pcm16le(both)));

  h.server.script("PATCH", chunk_path("t-1"), {}, ScriptedResponse{200, "{}"});
  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(accepted_tail_is(h, "t-1", samples_to_pcm16le(both)));
}

TEST(ChunkBacklog, AnOwnerRecordThatCouldNotBeWrittenAtTheStartIsWrittenBeforeTheFirstChunk) {
  RecordingHarness h;
  h.server.script("PATCH", chunk_path("t-1"), {}, ScriptedResponse{503, "{}"});
  const auto folder = h.failed_chunks_dir() / "t-1";
  {
    DiskFull full(1);
    ASSERT_TRUE(h.service->start_recording());
    ASSERT_TRUE(fs::exists(folder));
    EXPECT_FALSE(read_session_owner(folder));
  }
  const uint64_t epoch = h.loop().epoch();
  const auto samples = numbered_samples(kChunkSamples, 0);
  h.loop().feed(samples);
  ASSERT_TRUE(wait_until([&] { return h.service->pending_failed_chunks(epoch) == 1 && chunk_files(folder) == 1; }));
  auto owner = read_session_owner(folder);
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_EQ(owner->user_id, "user-1");
}

// A discard whose clean-up wait ends while a task of the session still runs, then a new
// recording at once: the discarded audio is never written again (and so never recovered).
struct DiscardRow {
  std::string name;
  // Scripts the service so that the first session's task is slow, and answers that session's
  // folder prefix (its id, or "pending-").
  std::function<std::string(RecordingHarness&)> slow_task;
  size_t requests_when_busy;  // once the service has seen this many requests, the slow one runs
};

class DiscardedAudio : public ::testing::TestWithParam<DiscardRow> {};

TEST_P(DiscardedAudio, IsNeverWrittenAgainOnceANewRecordingStarted) {
  RecordingHarness h;
  ScopedLogCapture logs;
  const std::string first_folder = GetParam().slow_task(h);
  h.server.script("PATCH", chunk_path("t-2"), {}, ScriptedResponse{200, "{}"});
  auto first = h.service->start_recording();
  ASSERT_TRUE(first) << first.error().display();
  // One full chunk (now in the slow task) and the start of the next (the final flush).
  h.loop(0).feed(numbered_samples(kChunkSamples + 4000, 0));
  ASSERT_TRUE(h.loop(0).wait_idle());
  ASSERT_TRUE(wait_until([&] { return h.server.requests().size() >= GetParam().requests_when_busy; }));
  ASSERT_TRUE(h.service->discard_recording());
  ASSERT_TRUE(h.service->start_recording());
  // The first session's slow task ends only now, with the new recording running.
  h.server.release_held();
  const std::string second_folder = h.app.container->state->recording_state->read()->chunk_store->folder_name();

  ASSERT_TRUE(wait_until([&] { return count_lines(logs, LogLevel::Info, "[CHUNK SENDER] Background chunk sender task ended") == 1; }));
  for (const auto& folder : ChunkStore::list_session_folders(h.dir.path())) {
    EXPECT_EQ(folder.name, second_folder) << "the discarded session's folder came back";
    EXPECT_FALSE(folder.name.starts_with(first_folder));
  }
  EXPECT_TRUE(h.server.requests_to("PATCH", chunk_path("t-2")).empty()) << "nothing of it reached the new session";
  EXPECT_TRUE(h.server.requests_to("PATCH", chunk_path("t-late")).empty()) << "nor a session started for it late";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiscardedAudio,
    ::testing::Values(
        DiscardRow{"UploadStillRunning",
                   [](RecordingHarness& h) {
                     h.server.script("POST", std::string(kStartPath), {session_answer("t-1")}, session_answer("t-2"));
                     // Answered (refused) only once the next recording has started.
                     ScriptedResponse held{503, "{}"};
                     held.held = true;
                     h.server.script("PATCH", chunk_path("t-1"), {held}, ScriptedResponse{503, "{}"});
                     return std::string("t-1");
                   },
                   2},
        DiscardRow{"LazySessionStartStillRunning",
                   [](RecordingHarness& h) {
                     std::vector<ScriptedResponse> answers(4, ScriptedResponse{503, "{}"});
                     ScriptedResponse late{200, R"({"transcription_id":"t-late"})"};
                     late.held = true;
                     answers.push_back(late);
                     h.server.script("POST", std::string(kStartPath), answers, session_answer("t-2"));
                     h.server.script("PATCH", chunk_path("t-late"), {}, ScriptedResponse{200, "{}"});
                     return std::string(PENDING_FOLDER_PREFIX);
                   },
                   5}),
    [](const ::testing::TestParamInfo<DiscardRow>& info) { return info.param.name; });

}  // namespace
}  // namespace pexalo
