#pragma once
// The recording service: the one object through which a recording is started, paused, finalized,
// discarded and cleaned up, and the home of the session's failed-chunk backlog and of the chunk
// sender that uploads what the processing loop cuts.
//
// Sessions and epochs: every start that claims the recording takes a new `session_epoch` in
// RecordingState. Every chunk carries the epoch it was cut in; a chunk is uploaded only into the
// transcription session of its own epoch, never into a later one. A chunk whose session has ended
// (cleaned up) by the time it is handled is written to that session's own folder under
// failed_chunks/, where the start-up recovery finds it.
//
// Session folders: each session keeps its backlog in failed_chunks/<transcription id>/, or in
// failed_chunks/pending-<uuid>/ while it has no id; once an id exists the pending folder is
// renamed to the id. Every folder holds the owner record (owner.json) of the signed-in user.
//
// Chunk order: a chunk's `captured_at_unix_ms` is the session's wall-clock start plus 30 s per
// chunk sequence number, i.e. its nominal place on the recording's timeline; it grows with the
// sequence, so the backlog (in memory and on disk) is always uploaded in the order it was cut, and
// a chunk never overtakes an older one still waiting in the backlog.
//
// Threads and locks:
// - RecordingState and AudioState (AppState) are taken one at a time, AudioState first where both
//   are needed, never across a network call, a sleep, a channel wait or a stream stop.
// - `upload_mutex_` serialises every upload of a session's chunks (the chunk sender's uploads,
//   its retry passes and finalization's rounds), so the service receives them in order. It is held
//   across network calls by design and never while waiting for a state lock held by an uploader.
// - `in_flight_` (under `books_mutex_`) holds the chunks a retry pass has taken out of the backlog,
//   so a pass never loads a file again that another one is sending.
// - `sessions_` (under `books_mutex_`) maps each epoch to its folder name and wall-clock start.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/error.hpp"
#include "base/clock.hpp"
#include "services/recording/capture_failure_teardown.hpp"
#include "services/recording/capture_reports.hpp"
#include "services/recording/chunk.hpp"
#include "services/recording/failed_chunk_sink.hpp"
#include "services/recording/processing_loop.hpp"
#include "services/recording/session_owner.hpp"

namespace pexalo {

struct App;
class AuthService;
class ChunkStore;
class TranscriptionService;

inline constexpr Duration kPipelineDrainTimeout = std::chrono::seconds(90);
inline constexpr Duration kCleanupDrainTimeout = std::chrono::seconds(30);
inline constexpr int kFinalizationRounds = 5;
inline constexpr Duration kFinalizationRoundPause = std::chrono::seconds(5);
inline constexpr uint32_t kSessionStartLazyAttempts = 3;
// How long the chunk sender waits for a chunk before it offers the backlog to the service again.
inline constexpr Duration kSenderIdleRetry = std::chrono::seconds(30);
inline constexpr Duration kChunkTimelineStep = std::chrono::seconds(30);
inline constexpr std::string_view kPowerAssertionReason = "Pexalo audio recording in progress";

// The signed-in user's owner record for session folders: the user id from the stored user record
// (a string, or a number written in decimal) and the current API base address. None when nobody
// is signed in or the record has no id.
std::optional<SessionOwner> signed_in_session_owner(const AuthService& auth);

class RecordingService final : public CaptureFailureTeardown,
                               public FailedChunkSink,
                               public std::enable_shared_from_this<RecordingService> {
 public:
  // `app` outlives the service (it is the process's application handle).
  RecordingService(App& app, std::shared_ptr<TranscriptionService> transcription);

  // Who owns the session folders; none: folders get no owner record (logged).
  std::function<std::optional<SessionOwner>()> session_owner_source;
  // Starts the processing loop of a new recording; by default a task of the app's executor.
  std::function<void(ProcessingLoopInputs)> loop_spawner;
  // The error-reporting client of the screen-recording preflight report.
  std::shared_ptr<CaptureReporter> reporter = process_capture_reporter();

  // Queries (read lock only; cheap).
  bool is_recording() const;
  bool is_paused() const;
  std::expected<void, AppError> pause_recording();

  std::expected<void, AppError> start_recording();
  std::expected<void, AppError> stop_recording();
  std::expected<void, AppError> discard_recording();
  // Returns the service to idle whatever the state; `keep_backlog` keeps the chunk files on disk.
  void cleanup_recording_state(bool keep_backlog);

  // CaptureFailureTeardown.
  void spawn_capture_failure_teardown(std::string stage, bool discard) override;
  // The teardown's body, run on the calling thread.
  void run_capture_failure_teardown(const std::string& stage, bool discard);

  // FailedChunkSink.
  void enqueue_failed_chunk(FailedChunkHandOff chunk) override;
  size_t pending_failed_chunks(uint64_t session_epoch) override;

  // One pass over the backlog of session `epoch`, oldest first: each chunk older than `before`
  // (all when absent) gets 1 + `max_attempts` uploads; the pass stops at the first chunk that
  // keeps failing, so that nothing overtakes it. Takes the upload lock itself.
  void retry_failed_chunks(uint64_t epoch, uint32_t max_attempts, std::optional<uint64_t> before = std::nullopt);

  // The chunk sender of session `epoch` (runs until the chunk channel is closed and drained).
  void run_chunk_sender(uint64_t epoch, ChunkReceiver chunks, Sender<bool> done);

  // Chunks of session `epoch` still waiting (in memory, in flight or on disk), and the oldest
  // one's timeline key.
  struct BacklogSummary {
    size_t count = 0;
    std::optional<uint64_t> oldest_key;
  };
  BacklogSummary backlog_summary(uint64_t epoch);

  // The timeline key (captured_at_unix_ms) of chunk `sequence` of session `epoch`.
  uint64_t chunk_key(uint64_t epoch, uint64_t sequence);

 private:
  struct SessionBook {
    std::string folder_name;  // empty: the session has no folder
    uint64_t wall_start_ms = 0;
  };
  struct Claim {
    uint64_t epoch = 0;
  };

  // Start steps.
  std::expected<void, AppError> check_permissions();
  std::expected<Claim, AppError> claim();
  void rollback_start(uint64_t epoch);
  std::shared_ptr<ChunkStore> open_session_store(uint64_t epoch, const std::optional<std::string>& transcription_id);
  void hydrate_failed_chunks(uint64_t epoch);
  void spawn_pipeline(uint64_t epoch, ProcessingLoopInputs loop_inputs, Receiver<bool>* done_rx_out);

  // Session ids and folders.
  std::optional<std::string> retry_transcription_session(uint64_t epoch);
  // Stores a new id for session `epoch` and moves its pending folder to the id's folder; false
  // when the session is no longer the current one.
  bool adopt_transcription_id(uint64_t epoch, const std::string& id);
  void write_owner(const std::filesystem::path& folder);
  void remember_folder(uint64_t epoch, std::string folder_name);
  std::optional<SessionBook> book_of(uint64_t epoch);
  // Writes a chunk of a session that is no longer live to that session's folder.
  void persist_orphan(uint64_t epoch, std::vector<float> samples, uint64_t key, uint32_t retry_count);

  // Backlog.
  void enqueue(uint64_t epoch, std::vector<float> samples, uint64_t key, uint32_t retry_count);
  void add_failed_chunk(uint64_t epoch, std::vector<float> samples, uint64_t key, const AppError& error);
  void retry_locked(uint64_t epoch, uint32_t max_attempts, std::optional<uint64_t> before);
  void upload_or_queue(uint64_t epoch, const std::string& id, AudioChunk chunk, uint64_t key);

  // Finalization pieces.
  std::expected<void, AppError> retry_failed_chunks_for_finalization(uint64_t epoch);
  void mark_finalization_failed();
  void mark_discard_failed();
  void update_tray();
  void emit(std::string_view event, const nlohmann::json& payload, std::string_view failure_line);

  App& app_;
  std::shared_ptr<TranscriptionService> transcription_;
  std::mutex upload_mutex_;
  std::mutex books_mutex_;
  std::map<uint64_t, SessionBook> sessions_;
  std::set<std::filesystem::path> in_flight_paths_;
  std::multiset<uint64_t> in_flight_keys_;
};

// Builds the transcription client (the sign-in service as its token source, the process's API
// address) and the recording service into the app's container (`transcription_service`,
// `recording_service`). Needs `app.container->auth_service`.
std::shared_ptr<RecordingService> create_recording_service(App& app);

}  // namespace pexalo
