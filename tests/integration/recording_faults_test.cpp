// Faults between the recording and the transcription service, one row each. Every row ends with
// what the service holds checked against what was captured: every sample, in order, exactly once
// (a discarded meeting: an in-order prefix, and nothing after the delete).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "base/log.hpp"
#include "services/recording/recording_service.hpp"
#include "support/recording_harness.hpp"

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
using testing_support::session_answer;

// Checks the condition at least once, then about every millisecond. False means the deadline
// passed, so the rows wrap the call in ASSERT_TRUE to end there.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 30000ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Feeds one recording's capture in pieces and remembers all of it.
struct Capture {
  std::vector<float> all;
  void feed(RecordingHarness& h, size_t loop, size_t samples) {
    // Numbering continues from what this capture has fed so far, and each loop starts in a range
    // of its own, loop 1 at 100,000,000, so that two recordings do not share numbers.
    auto piece = numbered_samples(samples, all.size() + loop * 100'000'000);
    all.insert(all.end(), piece.begin(), piece.end());
    h.loop(loop).feed(std::move(piece));
    // Waiting for the loop to go idle keeps a row's steps in order. A failed ASSERT here returns
    // from feed only; the row itself goes on.
    ASSERT_TRUE(h.loop(loop).wait_idle());
  }
  std::string pcm() const { return samples_to_pcm16le(all); }
};

// Reads back the audio a session left on disk, by capture time; the stable sort keeps scan order
// for equal times. The store is opened with the directory two levels above folder, so folder must
// be the session's own. A store that does not open gives an empty string, which lets a caller poll
// for the first saved chunk.
std::string pcm_of_folder(const std::filesystem::path& folder, const std::string& name) {
  auto store = ChunkStore::open(folder.parent_path().parent_path(), name);
  if (!store) return {};
  auto chunks = store->scan();
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const auto& a, const auto& b) { return a.second.captured_at_unix_ms < b.second.captured_at_unix_ms; });
  std::string out;
  for (const auto& [path, chunk] : chunks) out += samples_to_pcm16le(chunk.samples);
  return out;
}

// Counts upload requests received, refused ones and retries included, so it does not tell how many
// chunks were accepted.
size_t uploads(RecordingHarness& h, std::string_view id) { return h.server.requests_to("PATCH", chunk_path(id)).size(); }

// The name becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
struct FaultRow {
  std::string name;
  std::function<void(RecordingHarness&)> run;
};

void service_down_for_the_first_session_start(RecordingHarness& h) {
  ScopedLogCapture logs;
  // The start's four attempts and the first late start's four fail; the second late start works.
  h.server.script("POST", std::string(kStartPath), std::vector<ScriptedResponse>(8, ScriptedResponse{503, "{}"}),
                  session_answer("t-1"));
  ASSERT_TRUE(h.service->start_recording());
  EXPECT_FALSE(h.app.container->state->recording_state->read()->transcription_id);
  // Without a transcription id, the loop's epoch is what the failed chunks are looked up by.
  const uint64_t epoch = h.loop().epoch();
  Capture capture;
  capture.feed(h, 0, kChunkSamples);
  ASSERT_TRUE(wait_until([&] { return h.service->pending_failed_chunks(epoch) == 1; }));
  auto folders = ChunkStore::list_session_folders(h.dir.path());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].pending);
  EXPECT_TRUE(read_session_owner(folders[0].path));
  capture.feed(h, 0, kChunkSamples);
  // The two uploads are the chunk stored in the pending folder and the new one, so the count shows
  // that the folder was sent too.
  ASSERT_TRUE(wait_until([&] { return uploads(h, "t-1") == 2; }));
  EXPECT_TRUE(logs->contains(LogLevel::Info, fmt::format("[FAILED CHUNKS] Pending chunk folder {} now belongs to session t-1",
                                                         folders[0].name)));
  capture.feed(h, 0, 12345);
  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(same_pcm(h.uploaded("t-1"), capture.pcm()));
  // One event each, although the start requests failed eight times before one worked.
  EXPECT_EQ(h.shell.events_named("transcription-session-started").size(), 1u);
  EXPECT_EQ(h.shell.events_named("recording-finalized").size(), 1u);
}

void storms_of_503_on_chunks(RecordingHarness& h) {
  // Six refusals, then 200 from there on. The refusals are upload requests 0 to 5, so the range
  // {0, 6} given to uploaded below leaves them out and the retried audio counts once.
  h.server.script("PATCH", chunk_path("t-1"), std::vector<ScriptedResponse>(6, ScriptedResponse{503, "{}"}),
                  ScriptedResponse{200, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  Capture capture;
  for (int i = 0; i < 3; ++i) capture.feed(h, 0, kChunkSamples);
  capture.feed(h, 0, 999);
  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(same_pcm(h.uploaded("t-1", {{0, 6}}), capture.pcm()));
}

// Takes three stops: the first cannot send the last chunk, the second sends it but is refused
// processing, and the third completes. In between the recording must stay open, with nothing lost
// or sent twice.
void unauthorized_at_stop(RecordingHarness& h) {
  ScopedLogCapture logs;
  ASSERT_TRUE(h.service->start_recording());
  const uint64_t epoch = h.loop().epoch();
  Capture capture;
  capture.feed(h, 0, 2 * kChunkSamples);
  // Both answered, not only received, before the service starts refusing.
  ASSERT_TRUE(wait_until([&] {
    return std::ranges::count_if(logs->messages(LogLevel::Info), [](const std::string& m) {
             return m.starts_with("[CHUNK SENDER] Chunk sent successfully");
           }) == 2;
  }));
  h.server.script("PATCH", chunk_path("t-1"), {}, ScriptedResponse{401, "{}"});
  // Index of the first upload to be refused. With refused_to, the count after the failed stop, it
  // forms the half-open range that the final comparison skips.
  const size_t refused_from = uploads(h, "t-1");
  capture.feed(h, 0, 4321);
  auto r = h.service->stop_recording();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Recording error: Unable to send 1 audio chunk(s) to the server. Please check your internet connection and "
            "try again.");
  EXPECT_TRUE(h.app.container->state->recording_state->read()->finalization_failed);
  EXPECT_EQ(h.service->pending_failed_chunks(epoch), 1u);
  // The folder holds the tail alone, 4321 samples numbered from 2 * kChunkSamples, because the two
  // chunks before it were accepted.
  EXPECT_TRUE(same_pcm(pcm_of_folder(h.failed_chunks_dir() / "t-1", "t-1"),
                       samples_to_pcm16le(numbered_samples(4321, 2 * kChunkSamples))));

  // Signed in again: the chunk goes out, but processing is refused once more with 401.
  const size_t refused_to = uploads(h, "t-1");
  h.server.script("PATCH", chunk_path("t-1"), {}, ScriptedResponse{200, "{}"});
  h.server.script("PATCH", process_path("t-1"), {ScriptedResponse{401, "{}"}}, ScriptedResponse{200, "{}"});
  r = h.service->stop_recording();
  ASSERT_FALSE(r);
  EXPECT_TRUE(h.app.container->state->recording_state->read()->finalization_failed);
  EXPECT_TRUE(h.service->is_recording());
  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(same_pcm(h.uploaded("t-1", {{refused_from, refused_to}}), capture.pcm()));
}

void drain_times_out_then_the_stop_is_retried(RecordingHarness& h) {
  ASSERT_TRUE(h.service->start_recording());
  h.loop().hold_final(true);
  Capture capture;
  // The 777 samples past two full chunks are the final piece the loop holds back. The stop waits
  // for it and times out, and the retry after the release must still deliver it.
  capture.feed(h, 0, 2 * kChunkSamples + 777);
  auto r = h.service->stop_recording();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Recording error: Timeout waiting for audio pipeline to complete");
  EXPECT_TRUE(h.app.container->state->recording_state->read()->finalization_failed);
  h.loop().hold_final(false);
  ASSERT_TRUE(h.service->stop_recording());
  EXPECT_TRUE(same_pcm(h.uploaded("t-1"), capture.pcm()));
  const auto requests = h.server.requests();
  EXPECT_EQ(requests.back().path, process_path("t-1")) << "processing is asked for after the last chunk";
  // A count of one shows that the stop that timed out did not ask for processing while audio was
  // still missing.
  EXPECT_EQ(h.server.requests_to("PATCH", process_path("t-1")).size(), 1u);
}

void discard_during_an_upload(RecordingHarness& h) {
  // The second upload's answer is delayed by 1500 ms, which leaves time to feed more audio and
  // discard while that request is open.
  h.server.script("PATCH", chunk_path("t-1"), {ScriptedResponse{200, "{}"}, ScriptedResponse{200, "{}", "application/json", 1500ms}},
                  ScriptedResponse{200, "{}"});
  ASSERT_TRUE(h.service->start_recording());
  Capture capture;
  capture.feed(h, 0, 2 * kChunkSamples);
  ASSERT_TRUE(wait_until([&] { return uploads(h, "t-1") == 2; }));  // the second one is in flight
  capture.feed(h, 0, kChunkSamples + 55);
  ASSERT_TRUE(h.service->discard_recording());
  // The request list is copied after the shutdown, so an upload made between the discard and the
  // shutdown would still be seen by the check below.
  h.executor.shutdown();
  const auto requests = h.server.requests();
  auto deleted = std::find_if(requests.begin(), requests.end(),
                              [](const RecordedRequest& q) { return q.method == "DELETE"; });
  ASSERT_NE(deleted, requests.end());
  EXPECT_EQ(deleted->path, meeting_path("t-1"));
  for (auto it = deleted; it != requests.end(); ++it) EXPECT_NE(it->method, "PATCH") << "nothing after the delete";
  const std::string got = h.uploaded("t-1");
  // Two chunks were already sent and count as received. The kChunkSamples + 55 samples fed after
  // them must not reach the service, and no session folder may remain for them.
  EXPECT_TRUE(same_pcm(got, samples_to_pcm16le(std::vector<float>(capture.all.begin(), capture.all.begin() + 2 * kChunkSamples))));
  EXPECT_TRUE(ChunkStore::list_session_folders(h.dir.path()).empty());
  EXPECT_EQ(h.shell.events_named("recording-discarded").size(), 1u);
}

void start_right_after_a_stop_whose_sender_still_runs(RecordingHarness& h) {
  // The first start gets t-a and the next one t-b, so the path of an upload tells which session it
  // was sent to.
  h.server.script("POST", std::string(kStartPath), {session_answer("t-a")}, session_answer("t-b"));
  for (const char* id : {"t-a", "t-b"}) {
    h.server.script("PATCH", chunk_path(id), {}, ScriptedResponse{200, "{}"});
    h.server.script("PATCH", process_path(id), {}, ScriptedResponse{200, "{}"});
  }
  ASSERT_TRUE(h.service->start_recording());
  h.loop(0).hold_final(true);
  Capture a;
  a.feed(h, 0, kChunkSamples + 2024);
  ASSERT_TRUE(wait_until([&] { return uploads(h, "t-a") == 1; }));
  ASSERT_FALSE(h.service->stop_recording());  // the pipeline does not finish in time
  h.service->cleanup_recording_state(true);   // the forced reset
  ASSERT_FALSE(h.service->is_recording());

  ASSERT_TRUE(h.service->start_recording());
  ASSERT_EQ(h.loop_count(), 2u);
  // Released only once the second recording runs, so the first one's 2024-sample tail arrives
  // while another session is current and must not be filed under it.
  h.loop(0).hold_final(false);  // the first recording's last chunk arrives now
  Capture b;
  b.feed(h, 1, 2 * kChunkSamples);
  const auto folder_a = h.failed_chunks_dir() / "t-a";
  // Waiting here, before the second recording stops, makes sure the late tail is saved while that
  // recording is still active.
  ASSERT_TRUE(wait_until([&] { return !pcm_of_folder(folder_a, "t-a").empty(); }));
  b.feed(h, 1, 31);
  ASSERT_TRUE(h.service->stop_recording());

  EXPECT_TRUE(same_pcm(h.uploaded("t-b"), b.pcm())) << "the second session holds its own audio only";
  // The full chunk was uploaded and the tail saved, so joining them in this order gives back the
  // capture. A chunk present in both places would make the result too long.
  EXPECT_TRUE(same_pcm(h.uploaded("t-a") + pcm_of_folder(folder_a, "t-a"), a.pcm()))
      << "the first session's audio is with the service or in its own folder";
  auto owner = read_session_owner(folder_a);
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_EQ(owner->user_id, "user-1");
}

class RecordingFaults : public ::testing::TestWithParam<FaultRow> {};

TEST_P(RecordingFaults, TheServiceHoldsEveryCapturedSampleInOrderOnce) {
  RecordingHarness h;
  GetParam().run(h);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordingFaults,
    ::testing::Values(FaultRow{"ServiceDownForTheFirstSessionStart", service_down_for_the_first_session_start},
                      FaultRow{"StormsOf503OnChunks", storms_of_503_on_chunks},
                      FaultRow{"UnauthorizedAtStop", unauthorized_at_stop},
                      FaultRow{"DrainTimesOutThenTheStopIsRetried", drain_times_out_then_the_stop_is_retried},
                      FaultRow{"DiscardDuringAnUpload", discard_during_an_upload},
                      FaultRow{"StartRightAfterAStopWhoseSenderStillRuns",
                               start_right_after_a_stop_whose_sender_still_runs}),
    [](const ::testing::TestParamInfo<FaultRow>& info) { return info.param.name; });

}  // namespace
}  // namespace pexalo
