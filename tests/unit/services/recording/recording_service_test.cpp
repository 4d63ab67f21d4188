#include <gtest/gtest.h>

#include <future>

#include "base/log.hpp"
#include "services/recording/recording_service.hpp"
#include "support/recording_harness.hpp"
#include "support/wait.hpp"

namespace pexalo {
namespace {

using namespace std::chrono_literals;
using testing_support::chunk_path;
using testing_support::kStartPath;
using testing_support::meeting_path;
using testing_support::numbered_samples;
using testing_support::process_path;
using testing_support::RecordingHarness;
using testing_support::same_pcm;

constexpr std::string_view kMicText =
    "Recording error: Microphone permission not granted. Enable it in System Settings → Privacy & Security → "
    "Microphone, then restart the app.";

size_t start_requests(const RecordingHarness& h) { return h.server.requests_to("POST", kStartPath).size(); }

TEST(RecordingStart, RefusalsComeInOrderWithTheirEvents) {
  RecordingHarness h;
  ScopedLogCapture logs;

  // The system dialog gives no answer: counts as refused; its event, its text, nothing claimed.
  h.permissions.set_microphone_authorization(MicAuthorization::NotDetermined);
  h.permissions.set_screen_capture(FakePermissionMode::Denied);
  h.permissions.hold_microphone_requests(true);
  auto pending = std::async(std::launch::async, [&] { return h.service->start_recording(); });
  for (int i = 0; i < 2000 && h.permissions.microphone_requests() < 1; ++i) std::this_thread::sleep_for(1ms);
  h.permissions.drop_held_requests();
  auto r = pending.get();
  h.permissions.hold_microphone_requests(false);
  ASSERT_FALSE(r);
  EXPECT_TRUE(logs->contains(LogLevel::Error, "Microphone permission not granted (PulseAudio status: Denied) - "
                                              "refusing to start recording"));
  EXPECT_EQ(r.error().display(), kMicText);
  EXPECT_EQ(h.event_names(), std::vector<std::string>{"recording-permission-missing"});
  EXPECT_EQ(h.shell.events()[0].payload, nlohmann::json("microphone"));
  EXPECT_EQ(h.permissions.microphone_requests(), 1);
  EXPECT_EQ(h.permissions.screen_capture_requests(), 0) << "the microphone is checked first";

  // Microphone granted, screen recording refused: asked once, reported, capture-failure emitted.
  h.permissions.set_microphone(FakePermissionMode::Granted);
  r = h.service->start_recording();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Recording error: Screen Recording permission is not granted");
  EXPECT_EQ(h.event_names(), (std::vector<std::string>{"recording-permission-missing", "capture-failure"}));
  EXPECT_EQ(h.shell.events()[1].payload, (nlohmann::json{{"action", "none"}, {"stage", "preflight"}}));
  EXPECT_EQ(h.permissions.screen_capture_requests(), 1);
  ASSERT_EQ(h.reporter->messages().size(), 1u);
  EXPECT_EQ(h.reporter->messages()[0].text, "Desktop capture preflight failed — screen recording permission missing");
  EXPECT_EQ(h.reporter->messages()[0].tags,
            (Tags{{"capture_stage", "preflight"}, {"capture_source", "system"}}));
  EXPECT_FALSE(h.service->is_recording());
  EXPECT_EQ(h.power.acquired(), 0);
  EXPECT_EQ(start_requests(h), 0u) << "no meeting is created by a refused start";

  // Granted after the system's prompt: still refused this time, the next start passes.
  h.permissions.set_screen_capture(FakePermissionMode::GrantedAfterRequest);
  r = h.service->start_recording();
  ASSERT_FALSE(r);
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Screen Recording access granted during preflight request"));
  r = h.service->start_recording();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(h.service->is_recording());
  EXPECT_EQ(h.event_names().back(), "transcription-session-started");
  EXPECT_EQ(h.shell.events().back().payload, (nlohmann::json{{"transcription_id", "t-1"}}));
  // The session's folder carries its owner record.
  auto owner = read_session_owner(h.failed_chunks_dir() / "t-1");
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_EQ(owner->user_id, "user-1");
  EXPECT_EQ(h.power.held().size(), 1u);

  // Already recording: refused before any permission is read.
  const int mic_requests = h.permissions.microphone_requests();
  const size_t events = h.shell.events().size();
  r = h.service->start_recording();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Recording error: Recording already in progress");
  EXPECT_EQ(h.permissions.microphone_requests(), mic_requests);
  EXPECT_EQ(h.shell.events().size(), events);
  EXPECT_EQ(start_requests(h), 1u);
}

TEST(RecordingStart, OfTwoConcurrentStartsOneWins) {
  RecordingHarness h;
  h.permissions.set_microphone_authorization(MicAuthorization::NotDetermined);
  h.permissions.hold_microphone_requests(true);
  auto a = std::async(std::launch::async, [&] { return h.service->start_recording(); });
  auto b = std::async(std::launch::async, [&] { return h.service->start_recording(); });
  // Both wait in the permission dialog, past the first "already recording" test.
  for (int i = 0; i < 500 && h.permissions.microphone_requests() < 2; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(h.permissions.microphone_requests(), 2);
  h.permissions.answer_held_requests();
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_NE(ra.has_value(), rb.has_value());
  const auto& lost = ra ? rb : ra;
  EXPECT_EQ(lost.error().display(), "Recording error: Recording already in progress");
  EXPECT_EQ(start_requests(h), 1u);
  EXPECT_EQ(h.loop_count(), 1u);
  EXPECT_EQ(h.power.held().size(), 1u);
}

TEST(RecordingStart, AFailureAfterTheClaimLeavesNothingRunning) {
  RecordingHarness h;
  // No system-audio source at all: refused after the claim; everything is rolled back.
  h.backend.system_audio_host().remove_device("Fake System Audio");
  h.backend.default_host().remove_device("Fake Output");
  auto r = h.service->start_recording();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("Audio device error: System audio not available: ")) << r.error().display();
  EXPECT_FALSE(h.service->is_recording());
  EXPECT_EQ(h.power.acquired(), 1);
  EXPECT_TRUE(h.power.held().empty());
  EXPECT_EQ(h.backend.live_stream_count("Fake Microphone"), 0u);
  {
    auto as = h.app.container->state->audio_state->read();
    EXPECT_FALSE(as->mic_stream);
    EXPECT_FALSE(as->pipeline_running);
  }
  EXPECT_EQ(start_requests(h), 0u);

  // The source is back: the next start succeeds (the failed one left no claim behind).
  FakeDeviceSpec source;
  source.name = "Fake System Audio";
  h.backend.system_audio_host().add_device(source);
  r = h.service->start_recording();
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(h.service->is_recording());
}

// Power assertions that run a hook when one is taken: the claim's last step, before the streams.
class HookedPower final : public PowerAssertions {
 public:
  std::function<void()> on_acquire;
  std::expected<uint32_t, std::string> acquire(std::string_view) override {
    if (auto hook = std::exchange(on_acquire, nullptr)) hook();
    return ++taken;
  }
  void release(uint32_t) override { ++released; }
  std::atomic<uint32_t> taken{0};
  std::atomic<uint32_t> released{0};
};

TEST(RecordingStart, ARecordingEndedDuringItsStartIsRolledBackFully) {
  enum class When { BeforeTheStreams, DuringTheSessionStart };
  enum class End { Discard, Reset };
  struct Case {
    std::string name;
    When when;
    End end;
  };
  const std::vector<Case> cases = {
      {"discard before the streams are stored", When::BeforeTheStreams, End::Discard},
      {"reset before the streams are stored", When::BeforeTheStreams, End::Reset},
      {"discard while the session starts", When::DuringTheSessionStart, End::Discard},
      {"reset while the session starts", When::DuringTheSessionStart, End::Reset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHarness h;
    HookedPower power;
    h.app.power = &power;
    auto end = [&] {
      if (c.end == End::Discard) {
        EXPECT_TRUE(h.service->discard_recording());
      } else {
        h.service->cleanup_recording_state(true);
      }
    };
    std::expected<void, AppError> result;
    if (c.when == When::BeforeTheStreams) {
      power.on_acquire = end;
      result = h.service->start_recording();
    } else {
      // The service answers the session start only once the recording has been ended.
      h.server.script("POST", std::string(kStartPath), {}, [] {
        auto answer = testing_support::session_answer("t-1");
        answer.held = true;
        return answer;
      }());
      auto started = std::async(std::launch::async, [&] { return h.service->start_recording(); });
      const bool asked = test::wait_until([&] { return start_requests(h) == 1; });
      end();
      h.server.release_held();
      result = started.get();
      ASSERT_TRUE(asked);
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "Recording error: Recording was ended while it was starting");
    EXPECT_FALSE(h.service->is_recording());
    EXPECT_EQ(h.backend.live_stream_count("Fake Microphone"), 0u);
    EXPECT_EQ(h.backend.live_stream_count("Fake System Audio"), 0u);
    EXPECT_EQ(h.loop_count(), 0u);
    {
      auto as = h.app.container->state->audio_state->read();
      EXPECT_FALSE(as->mic_stream);
      EXPECT_FALSE(as->system_stream);
      EXPECT_FALSE(as->pipeline_running);
    }
    // Every meeting the start made on the service is deleted again, and no folder is left.
    EXPECT_EQ(h.server.requests_to("DELETE", meeting_path("t-1")).size(), start_requests(h));
    EXPECT_TRUE(ChunkStore::list_session_folders(h.dir.path()).empty());
    EXPECT_EQ(power.taken.load(), power.released.load());
    // Nothing of the ended start stands in the way of the next one.
    h.app.power = &h.power;
    ASSERT_TRUE(h.service->start_recording());
  }
}

// Fills the session's backlog with `n` chunks while the service refuses uploads.
void fill_backlog(RecordingHarness& h, uint64_t epoch, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    h.service->enqueue_failed_chunk(FailedChunkHandOff{numbered_samples(1600, i * 1600), 0, epoch, i});
  }
}

TEST(RecordingFinalization, CountsTheChunksOnDiskAndSendsThemInOrder) {
  RecordingHarness h;
  ScopedLogCapture logs;
  // The chunk sender's last pass meets a refusing service (four uploads of four attempts each) and
  // leaves the whole backlog to finalization.
  h.server.script("PATCH", chunk_path("t-1"), std::vector<ScriptedResponse>(16, ScriptedResponse{503, "{}"}),
                  ScriptedResponse{200, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  const uint64_t epoch = h.loop().epoch();
  fill_backlog(h, epoch, 10);
  {
    auto rs = h.app.container->state->recording_state->read();
    EXPECT_EQ(rs->failed_chunk_queue.size(), MAX_IN_MEMORY_FAILED_CHUNKS);
  }
  EXPECT_EQ(h.service->pending_failed_chunks(epoch), 10u);

  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(logs->contains(LogLevel::Info, "Finalization retry round 1/5: 10 chunk(s) remaining"));
  std::string expected;
  for (size_t i = 0; i < 10; ++i) expected += samples_to_pcm16le(numbered_samples(1600, i * 1600));
  EXPECT_TRUE(same_pcm(h.uploaded("t-1").substr(16 * 3200), expected));
  const auto requests = h.server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, process_path("t-1"));
  EXPECT_FALSE(std::filesystem::exists(h.failed_chunks_dir() / "t-1"));
}

TEST(RecordingFinalization, AnAnswer404CleansUpButKeepsTheFiles) {
  RecordingHarness h;
  h.server.script("PATCH", process_path("t-1"), {}, ScriptedResponse{404, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  auto r = h.service->stop_recording();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Transcription error: Failed to finalize recording (status: 404 Not Found). Please check your connection "
            "and try again.");
  EXPECT_FALSE(h.service->is_recording());
  EXPECT_TRUE(std::filesystem::exists(h.failed_chunks_dir() / "t-1" / SESSION_OWNER_FILE));
}

TEST(RecordingFinalization, Answers401403And429KeepTheSessionForARetry) {
  for (int status : {401, 403, 429}) {
    RecordingHarness h;
    h.server.script("PATCH", process_path("t-1"), {ScriptedResponse{status, "{}"}}, ScriptedResponse{200, "{}"});
    ASSERT_TRUE(h.service->start_recording());
    ASSERT_FALSE(h.service->stop_recording()) << status;
    {
      auto rs = h.app.container->state->recording_state->read();
      EXPECT_TRUE(rs->is_recording) << status;
      EXPECT_TRUE(rs->finalization_failed) << status;
      EXPECT_TRUE(rs->chunk_store) << status;
    }
    // The session waits for the retry; the microphone and the system audio do not.
    EXPECT_EQ(h.backend.live_stream_count("Fake Microphone"), 0u) << status;
    EXPECT_EQ(h.backend.live_stream_count("Fake System Audio"), 0u) << status;
    EXPECT_FALSE(h.app.container->state->audio_state->read()->mic_stream) << status;
    ASSERT_TRUE(h.service->stop_recording()) << status;
    EXPECT_FALSE(h.service->is_recording());
  }
}

// The PCM of every chunk file in session folder `name`, oldest first.
std::string pcm_on_disk(const RecordingHarness& h, const std::string& name) {
  auto store = ChunkStore::open(h.dir.path(), name);
  if (!store) return {};
  auto chunks = store->scan();
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const auto& a, const auto& b) { return a.second.captured_at_unix_ms < b.second.captured_at_unix_ms; });
  std::string out;
  for (const auto& [path, chunk] : chunks) out += samples_to_pcm16le(chunk.samples);
  return out;
}

TEST(RecordingQuit, TheUnsentAudioGoesToTheStoreAndAStopAfterwardsUploadsItOnce) {
  RecordingHarness h;
  h.server.script("PATCH", chunk_path("t-1"), {}, ScriptedResponse{503, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  const uint64_t epoch = h.loop().epoch();
  const auto captured = numbered_samples(kChunkSamples + kChunkSamples / 2, 0);
  h.loop().feed(captured);
  ASSERT_TRUE(h.loop().wait_idle());
  for (int i = 0; i < 10000 && h.service->pending_failed_chunks(epoch) < 1; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(h.service->pending_failed_chunks(epoch), 1u);

  // The half chunk still in the pipeline is cut and written within the quit's bound (a chunk the
  // sender has just taken is written by the sender); capture is closed at once.
  h.service->keep_unsent_audio();
  EXPECT_EQ(h.backend.live_stream_count("Fake Microphone"), 0u);
  EXPECT_EQ(h.backend.live_stream_count("Fake System Audio"), 0u);
  const std::string expected = samples_to_pcm16le(captured);
  for (int i = 0; i < 2000 && !same_pcm(pcm_on_disk(h, "t-1"), expected); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(same_pcm(pcm_on_disk(h, "t-1"), expected));

  // The service is back: the stop uploads what is on disk, in order and once.
  h.server.script("PATCH", chunk_path("t-1"), {}, ScriptedResponse{200, "{}"});
  h.server.clear_requests();
  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(same_pcm(h.uploaded("t-1"), expected));
  EXPECT_FALSE(std::filesystem::exists(h.failed_chunks_dir() / "t-1"));
}

TEST(RecordingQuit, ChunksWaitingBehindAHangingUploadAreWritten) {
  RecordingHarness h;
  ScriptedResponse hang{200, "{}"};
  hang.delay = 600s;  // ends when the server stops
  h.server.script("PATCH", chunk_path("t-1"), {}, hang);
  ASSERT_TRUE(h.service->start_recording());
  const auto captured = numbered_samples(2 * kChunkSamples + kChunkSamples / 4, 0);
  h.loop().feed(captured);
  ASSERT_TRUE(h.loop().wait_idle());
  for (int i = 0; i < 5000 && h.server.requests_to("PATCH", chunk_path("t-1")).empty(); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(h.server.requests_to("PATCH", chunk_path("t-1")).size(), 1u) << "the first chunk's upload hangs";

  h.service->keep_unsent_audio();
  // The second chunk and the final quarter waited in the channel: both are on disk now. The chunk
  // whose upload hangs is on disk as well when the sender writes before it uploads.
  const std::string all = samples_to_pcm16le(captured);
  const std::string disk = pcm_on_disk(h, "t-1");
  const std::string behind = all.substr(kChunkSamples * 2);
  EXPECT_TRUE(disk == all || same_pcm(disk, behind)) << disk.size() << " bytes on disk";
  h.server.stop();
}

TEST(RecordingDiscard, AnAnswer404RemovesTheFolder) {
  RecordingHarness h;
  h.server.script("DELETE", meeting_path("t-1"), {}, ScriptedResponse{404, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  ASSERT_TRUE(std::filesystem::exists(h.failed_chunks_dir() / "t-1"));
  auto r = h.service->discard_recording();
  ASSERT_FALSE(r);
  EXPECT_FALSE(h.service->is_recording());
  EXPECT_FALSE(std::filesystem::exists(h.failed_chunks_dir() / "t-1"));
  EXPECT_TRUE(h.app.container->state->recording_state->read()->session_discarded);
}

TEST(RecordingDiscard, WithoutASessionItNeverReachesTheService) {
  RecordingHarness h;
  h.server.script("POST", std::string(kStartPath), {}, ScriptedResponse{503, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  EXPECT_EQ(start_requests(h), 4u);
  const auto folders = ChunkStore::list_session_folders(h.dir.path());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].pending);
  EXPECT_TRUE(read_session_owner(folders[0].path));

  ASSERT_TRUE(h.service->discard_recording());
  // The pipeline's last chunk arrives after the mark: no late session start for it.
  h.executor.shutdown();
  EXPECT_EQ(start_requests(h), 4u);
  EXPECT_EQ(h.server.requests().size(), 4u);
  EXPECT_TRUE(ChunkStore::list_session_folders(h.dir.path()).empty());
  EXPECT_TRUE(h.shell.events_named("recording-discarded").empty());
}

TEST(RecordingStop, AudioWithoutASessionStartsOneAtStopOrStaysForARetry) {
  RecordingHarness h;
  h.server.script("POST", std::string(kStartPath), {}, ScriptedResponse{503, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  const uint64_t epoch = h.loop().epoch();
  // Three lazy starts are used up by the first three chunks; then the chunks just wait on disk.
  h.loop().feed(numbered_samples(4 * kChunkSamples, 0));
  ASSERT_TRUE(h.loop().wait_idle());
  ASSERT_TRUE(test::wait_until([&] { return h.service->pending_failed_chunks(epoch) >= 4; }, 60s));
  ASSERT_EQ(h.service->pending_failed_chunks(epoch), 4u);

  auto r = h.service->stop_recording();
  ASSERT_FALSE(r) << "the service is still down";
  {
    auto rs = h.app.container->state->recording_state->read();
    EXPECT_TRUE(rs->finalization_failed);
    EXPECT_TRUE(rs->is_recording);
  }
  EXPECT_EQ(h.service->pending_failed_chunks(epoch), 4u);

  h.server.script("POST", std::string(kStartPath), {}, testing_support::session_answer("t-1"));
  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(same_pcm(h.uploaded("t-1"), samples_to_pcm16le(numbered_samples(4 * kChunkSamples, 0))));
  EXPECT_TRUE(ChunkStore::list_session_folders(h.dir.path()).empty());
}

}  // namespace
}  // namespace pexalo
