/*
 * Exercises the recovery of recording sessions left on disk, running it against a scripted local
 * HTTP server and a temporary data directory. A test builds session folders with or without an
 * owner record, scripts the server's answers, calls run(), and then compares three things: the
 * outcome's lists, the files still on disk and the requests the server received. run() lists the
 * folders anew on each call, so a second call in the same test plays a later start of the app.
 * Only the last test goes through the spawned task and the app's recording state instead of
 * calling the recovery directly.
 */
#include "services/recording/session_recovery.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "app/app.hpp"
#include "app/state.hpp"
#include "base/log.hpp"
#include "services/upload/chunk_store.hpp"
#include "services/upload/transcription_service.hpp"
#include "support/scripted_http_server.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

namespace fs = std::filesystem;

class StaticToken final : public UserTokenSource {
 public:
  // Hands out a token on every call, so a refusal seen in these tests comes from the scripted
  // server and not from a missing sign-in.
  std::expected<std::optional<std::string>, AppError> load_user_token() const override {
    return std::optional<std::string>("tok");
  }
};

std::string chunk_path(std::string_view id) { return fmt::format("/api/meetings/{}/stream-chunk/", id); }
std::string process_path(std::string_view id) { return fmt::format("/api/meetings/{}/process-audio/", id); }

// GoogleTest builds a fresh fixture for each test, so folders and requests do not carry over.
// Within one test, the server's request log and `reports` keep growing across run() calls until
// they are cleared.
class SessionRecovery : public ::testing::Test {
 protected:
  // The transcription service takes its time from this clock; as it advances by itself, no test
  // has to step it by hand.
  SessionRecovery() { clock.set_auto_advance(true); }

  // A session folder with an owner record (none when `owner` is null) and one chunk per capture
  // time; each chunk's single sample is time / 10000, so the upload order can be read back.
  fs::path make_folder(const std::string& name, const std::optional<SessionOwner>& owner,
                       std::initializer_list<uint64_t> captured_at) {
    auto store = ChunkStore::open(data_dir(), name).value();
    if (owner) {
      EXPECT_TRUE(write_session_owner(store.dir(), *owner).has_value());
    }
    for (uint64_t t : captured_at) {
      // The random chunk id says nothing about age, so only the capture time can give the upload
      // order. Times must stay at or below 10000 to keep the sample within 1.0.
      EXPECT_TRUE(store.put(random_uuid_v4(), PersistedChunk{0, t, {static_cast<float>(t) / 10000.0f}}).has_value());
    }
    return store.dir();
  }
  static size_t chunk_files(const fs::path& dir) {
    size_t n = 0;
    // Counts only the chunk files; the owner record in the same folder is owner.json and is left
    // out.
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".bin" ? 1 : 0;
    return n;
  }
  // The first sample of each upload to `id`, in the order the server received them (as PCM).
  std::vector<int16_t> uploaded_to(std::string_view id) {
    std::vector<int16_t> out;
    // at() throws for an upload without a part or without samples, so a malformed request fails
    // the test instead of being passed over.
    for (const auto& r : server.requests_to("PATCH", chunk_path(id))) out.push_back(r.parts.at(0).pcm16le_samples().at(0));
    return out;
  }
  // Gives the value expected on the server for a chunk captured at `t`: 1000 becomes 0.1, times
  // 32767 is 3276.7, cut to 3276; 2000 gives 6553.
  static int16_t pcm(uint64_t t) { return static_cast<int16_t>(static_cast<float>(t) / 10000.0f * 32767.0f); }

  SessionRecoveryOutcome run(std::function<bool(std::string_view)> is_active = {}) {
    SessionRecoveryInputs in;
    in.data_dir = data_dir();
    in.owner = me;
    in.transcription = transcription;
    // Read at call time, so folders must be made before run(), and a second run sees what the
    // first one left.
    in.folders = list_recoverable_folders(data_dir());
    in.is_active = std::move(is_active);
    in.report = [this](const std::string& m) {
      // The lock covers the append only; tests read `reports` without it once run() has returned.
      std::lock_guard lock(mutex);
      reports.push_back(m);
    };
    return recover_sessions(in);
  }

  fs::path data_dir() const { return tmp.path() / "data"; }

  TempDir tmp;
  ScriptedHttpServer server;
  ManualClock clock;
  // Members are initialised in declaration order: the server must exist before its address is
  // read, and this string before `me` is built from it.
  std::string base_url = server.base_url();
  SessionOwner me{"user-1", base_url};
  // The address is looked up through the lambda, so a test that changes base_url redirects later
  // requests, but it must update me.api_base_url itself.
  std::shared_ptr<TranscriptionService> transcription = std::make_shared<TranscriptionService>(
      std::make_shared<HttpClient>(), std::make_shared<StaticToken>(), [this] { return base_url; }, clock);
  std::mutex mutex;
  std::vector<std::string> reports;
  ScopedLogCapture logs;
};

TEST_F(SessionRecovery, UploadsOwnFoldersInOrderAndLeavesOthersAlone) {
  const auto same = make_folder("t-same", me, {3000, 1000, 2000});
  const auto other_user = make_folder("t-other-user", SessionOwner{"user-2", base_url}, {1000});
  // Same user but another service address: both parts of the owner record have to match for a
  // folder to count as one's own.
  const auto other_addr = make_folder("t-other-addr", SessionOwner{"user-1", "http://127.0.0.1:1"}, {1000});
  const auto no_owner = make_folder("t-no-owner", std::nullopt, {1000});
  const auto active = make_folder("t-active", me, {1000});
  const auto pending = make_folder("pending-" + random_uuid_v4(), me, {2000, 1000});
  const auto empty_pending = make_folder("pending-" + random_uuid_v4(), me, {});
  server.script("POST", "/api/meetings/start-stream/", {{200, R"({"transcription_id":"t-new"})"}});
  for (const char* id : {"t-same", "t-new"}) {
    server.script("PATCH", chunk_path(id), {}, {200, "{}"});
    server.script("PATCH", process_path(id), {}, {200, "{}"});
  }

  auto out = run([](std::string_view name) { return name == "t-active"; });

  EXPECT_EQ(uploaded_to("t-same"), (std::vector<int16_t>{pcm(1000), pcm(2000), pcm(3000)}));
  EXPECT_EQ(uploaded_to("t-new"), (std::vector<int16_t>{pcm(1000), pcm(2000)}));
  EXPECT_EQ(server.requests_to("PATCH", process_path("t-same")).size(), 1u);
  EXPECT_EQ(server.requests_to("PATCH", process_path("t-new")).size(), 1u);
  EXPECT_EQ(server.requests_to("POST", "/api/meetings/start-stream/").size(), 1u);  // not for the empty one
  // The folder without owner record is offered to the service once, which does not know it.
  EXPECT_EQ(server.requests_to("PATCH", chunk_path("t-no-owner")).size(), 1u);
  // Three chunks and one process request for t-same, one session start, two chunks and one process
  // request for t-new, and the single offer of t-no-owner: 4 + 1 + 3 + 1 = 9.
  EXPECT_EQ(server.requests().size(), 9u);

  EXPECT_FALSE(fs::exists(same));
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_FALSE(fs::exists(empty_pending));
  EXPECT_FALSE(fs::exists(same.parent_path() / "t-new"));
  for (const auto& kept : {other_user, other_addr, no_owner, active}) {
    EXPECT_EQ(chunk_files(kept), 1u) << kept;
  }
  // The pending folder is listed under the id the service gave it, not under its old folder name.
  EXPECT_EQ(out.recovered, (std::vector<std::string>{"t-new", "t-same"}));
  // The empty pending folder never got a session id, so it is listed by its folder name.
  EXPECT_EQ(out.removed, (std::vector<std::string>{empty_pending.filename().string()}));
  EXPECT_EQ(out.left, (std::vector<std::string>{"t-no-owner"}));
  // The other user's folder, the one for the other address and the active one.
  EXPECT_EQ(out.skipped.size(), 3u);
  EXPECT_TRUE(reports.empty());
  // A refused offer must not leave an owner record behind, or the next start would take the folder
  // for the user's own.
  EXPECT_FALSE(read_session_owner(no_owner));
}

TEST_F(SessionRecovery, AFolderWhoseOwnerRecordWasNeverWrittenIsRecoveredOnceTheServiceTakesItsAudio) {
  const auto mine = make_folder("t-mine", std::nullopt, {2000, 1000});
  const auto not_mine = make_folder("t-not-mine", std::nullopt, {1000, 2000});
  const auto pending = make_folder("pending-" + random_uuid_v4(), std::nullopt, {1000});
  const auto unreadable = make_folder("t-unreadable", std::nullopt, {1000});
  {
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // the recovery runs.
    std::ofstream(unreadable / "owner.json") << "{not json";
  }
  server.script("PATCH", chunk_path("t-mine"), {}, {200, "{}"});
  server.script("PATCH", process_path("t-mine"), {}, {200, "{}"});
  server.script("PATCH", chunk_path("t-not-mine"), {}, {404, "{}"});

  auto out = run();

  EXPECT_EQ(uploaded_to("t-mine"), (std::vector<int16_t>{pcm(1000), pcm(2000)}));
  EXPECT_EQ(out.recovered, (std::vector<std::string>{"t-mine"}));
  EXPECT_FALSE(fs::exists(mine));
  // Refused: not shown to be the signed-in user's, so kept as it is and never reported.
  EXPECT_EQ(server.requests_to("PATCH", chunk_path("t-not-mine")).size(), 1u);
  EXPECT_EQ(chunk_files(not_mine), 2u);
  EXPECT_FALSE(fs::exists(not_mine / "owner.json"));
  // The exact match also shows that the pending and the unreadable folder are not counted as left.
  EXPECT_EQ(out.left, (std::vector<std::string>{"t-not-mine"}));
  EXPECT_TRUE(reports.empty());
  // No id to ask about, or a record that says something unreadable: never touched.
  EXPECT_EQ(chunk_files(pending), 1u);
  EXPECT_EQ(chunk_files(unreadable), 1u);
  EXPECT_TRUE(server.requests_to("POST", "/api/meetings/start-stream/").empty());
  EXPECT_TRUE(server.requests_to("PATCH", chunk_path("t-unreadable")).empty());
}

TEST_F(SessionRecovery, AnUnownedFolderAcceptedThenInterruptedKeepsItsNewOwnerRecord) {
  const auto folder = make_folder("t-half", std::nullopt, {1000, 2000});
  // The listed answers are used up first, one per request; the last argument then answers every
  // further request. Here one chunk is accepted and the rest meet 503.
  server.script("PATCH", chunk_path("t-half"), {{200, "{}"}}, {503, "{}"});
  EXPECT_EQ(run().left, (std::vector<std::string>{"t-half"}));
  // The first accepted chunk is enough to claim the folder, even though the run did not finish it.
  EXPECT_EQ(read_session_owner(folder).value(), me);
  EXPECT_EQ(chunk_files(folder), 1u);
}

TEST_F(SessionRecovery, ARefusedSessionIsRemovedWithAReport) {
  // With a matching owner record a 404 removes the folder, while the same answer keeps a folder
  // that has no record. Each status gets its own id, so the request counts below do not mix.
  for (int status : {404, 410}) {
    reports.clear();
    const std::string id = fmt::format("t-{}", status);
    const auto gone = make_folder(id, me, {1000, 2000});
    server.script("PATCH", chunk_path(id), {}, {status, "{}"});
    auto out = run();
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(out.removed, (std::vector<std::string>{id}));
    EXPECT_EQ(server.requests_to("PATCH", chunk_path(id)).size(), 1u);  // no retry of a refusal
    EXPECT_TRUE(server.requests_to("PATCH", process_path(id)).empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(id), std::string::npos);
    // Both chunks count as unsent although only the first was offered.
    EXPECT_NE(reports[0].find("2 unsent chunks"), std::string::npos);
    EXPECT_NE(reports[0].find(fmt::format("status: {}", status)), std::string::npos);
  }
  // A refused process request after every chunk went up removes the folder too.
  const auto processed = make_folder("t-proc", me, {1000});
  server.script("PATCH", chunk_path("t-proc"), {}, {200, "{}"});
  server.script("PATCH", process_path("t-proc"), {}, {422, "{}"});
  reports.clear();
  EXPECT_EQ(run().removed, (std::vector<std::string>{"t-proc"}));
  EXPECT_FALSE(fs::exists(processed));
  EXPECT_EQ(reports.size(), 1u);
}

TEST_F(SessionRecovery, TransientFailuresKeepWhatIsLeftAndALaterStartResumesWithoutDuplicates) {
  const auto folder = make_folder("t-auth", me, {1000, 2000, 3000});
  // The first chunk goes up, then the service answers 401 for the rest of this start.
  server.script("PATCH", chunk_path("t-auth"), {{200, "{}"}}, {401, "{}"});
  auto out = run();
  EXPECT_EQ(out.left, (std::vector<std::string>{"t-auth"}));
  // An uploaded chunk's file is deleted, leaving 2000 and 3000; this is what keeps the next start
  // from sending 1000 again.
  EXPECT_EQ(chunk_files(folder), 2u);
  // Processing is not requested while chunks are still waiting.
  EXPECT_TRUE(server.requests_to("PATCH", process_path("t-auth")).empty());
  EXPECT_TRUE(reports.empty());

  // Without this, uploaded_to() would also return the uploads of the first run.
  server.clear_requests();
  server.script("PATCH", chunk_path("t-auth"), {}, {200, "{}"});
  server.script("PATCH", process_path("t-auth"), {}, {200, "{}"});
  EXPECT_EQ(run().recovered, (std::vector<std::string>{"t-auth"}));
  EXPECT_EQ(uploaded_to("t-auth"), (std::vector<int16_t>{pcm(2000), pcm(3000)}));
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(SessionRecovery, NetworkFailuresAndFailedSessionStartsKeepEverything) {
  const auto folder = make_folder("t-net", me, {1000});
  const auto pending = make_folder("pending-" + random_uuid_v4(), me, {1000});
  base_url = fmt::format("http://127.0.0.1:{}", unused_loopback_port());
  me.api_base_url = base_url;
  // The folders were made for the old address. Without new records they would be skipped as
  // belonging to another service, and no network failure would be met.
  ASSERT_TRUE(write_session_owner(folder, me).has_value());
  ASSERT_TRUE(write_session_owner(pending, me).has_value());
  auto out = run();
  // One folder fails at its chunk upload, the other already at the session start.
  EXPECT_EQ(out.left.size(), 2u);
  EXPECT_EQ(chunk_files(folder), 1u);
  EXPECT_EQ(chunk_files(pending), 1u);
  EXPECT_TRUE(reports.empty());
}

TEST_F(SessionRecovery, APendingFolderTakesItsNewIdBeforeUploading) {
  const auto pending = make_folder("pending-" + random_uuid_v4(), me, {1000, 2000});
  server.script("POST", "/api/meetings/start-stream/", {{200, R"({"transcription_id":"t-fresh"})"}});
  server.script("PATCH", chunk_path("t-fresh"), {}, {503, "{}"});
  auto out = run();
  // Interrupted: the chunks now wait under the session's id, and a later start uses that session.
  EXPECT_EQ(out.left, (std::vector<std::string>{"t-fresh"}));
  EXPECT_FALSE(fs::exists(pending));
  const auto adopted = pending.parent_path() / "t-fresh";
  EXPECT_EQ(chunk_files(adopted), 2u);
  // The owner record moves along with the chunks, so the renamed folder still counts as the user's
  // own.
  EXPECT_EQ(read_session_owner(adopted).value(), me);

  server.script("PATCH", chunk_path("t-fresh"), {}, {200, "{}"});
  server.script("PATCH", process_path("t-fresh"), {}, {200, "{}"});
  EXPECT_EQ(run().recovered, (std::vector<std::string>{"t-fresh"}));
  // Counted over both runs: the second start reuses t-fresh instead of opening another session.
  EXPECT_EQ(server.requests_to("POST", "/api/meetings/start-stream/").size(), 1u);
}

TEST_F(SessionRecovery, SpawnedTaskSkipsTheActiveSessionFolder) {
  TaskExecutor executor;
  App app;
  app.executor = &executor;
  app.data_dir = data_dir();
  app.container = std::make_shared<Container>();
  app.container->transcription_service = transcription;
  const auto active = make_folder("t-live", me, {1000});
  const auto old = make_folder("t-old", me, {1000});
  // The store held in the recording state is what marks t-live as active, so it must be set before
  // the task is spawned. The write guard is a temporary and is released at the end of this
  // statement.
  app.container->state->recording_state->write()->chunk_store =
      std::make_shared<ChunkStore>(ChunkStore::open(data_dir(), "t-live").value());
  server.script("PATCH", chunk_path("t-old"), {}, {200, "{}"});
  server.script("PATCH", process_path("t-old"), {}, {200, "{}"});

  auto handle = spawn_session_recovery(app, me);
  ASSERT_TRUE(handle.valid());
  ASSERT_TRUE(handle.wait_for(std::chrono::seconds(20)));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(chunk_files(active), 1u);
  EXPECT_TRUE(server.requests_to("PATCH", chunk_path("t-live")).empty());
  // Stops the executor while `app`, which the task was given, still exists.
  executor.shutdown();
}

}  // namespace
}  // namespace pexalo
