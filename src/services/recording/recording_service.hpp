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
// - `in_flight_paths_` and `in_flight_keys_` (under `books_mutex_`) hold the chunks that are out of
//   the in-memory backlog but not done: taken by a retry pass, being written by enqueue, stored by
//   the cutter and waiting in the chunk channel, or in the chunk sender's hands. A chunk's path is entered before its file exists, and a chunk moves from
//   these sets into the queue while the RecordingState write lock is held (that lock first), so a
//   pass that lists the folder never finds a file that is neither queued nor in flight, and
//   never loads such a file from disk: no chunk goes out twice.
// - `sessions_` (under `books_mutex_`) maps each epoch to its folder name, wall-clock start, owner
//   and whether it was discarded; entries are kept for the life of the process, so a task of a
//   discarded session that is still running when a later one starts still sees the discard.
// - `orphan_mutex_` orders the writes into the folder of a session that is no longer live against
//   its discard: a discarded session's folder is never created again.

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
class AudioStream;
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
// How long ending the process waits for the processing loop's last chunk (local work only).
inline constexpr Duration kQuitLoopWait = std::chrono::seconds(5);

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

  // The process is about to end: capture stops, and every sample of the recording (running, or
  // kept for a finalization retry) that is not at the service yet goes to the session's chunk
  // store, fsync'd: the processing loop's last chunk, the chunks waiting in the chunk channel and
  // the backlog's chunks held only in memory. Local work only; it waits for no network step, so
  // a stop tried afterwards uploads from the store. Nothing for a discarded or idle session.
  void keep_unsent_audio();

  // CaptureFailureTeardown.
  void spawn_capture_failure_teardown(std::string stage, bool discard) override;
  // The teardown's body, run on the calling thread.
  void run_capture_failure_teardown(const std::string& stage, bool discard);

  // FailedChunkSink.
  void enqueue_failed_chunk(FailedChunkHandOff chunk) override;
  std::optional<std::filesystem::path> store_cut_chunk(uint64_t session_epoch, uint64_t sequence,
                                                       const std::vector<float>& samples) override;
  size_t pending_failed_chunks(uint64_t session_epoch) override;

  // One pass over the backlog of session `epoch`, oldest first: each chunk older than `before`
  // (all when absent) gets 1 + `max_attempts` uploads; the pass stops at the first chunk that
  // keeps failing, so that nothing overtakes it. Takes the upload lock itself.
  void retry_failed_chunks(uint64_t epoch, uint32_t max_attempts, std::optional<uint64_t> before = std::nullopt);

  // True once session `epoch` was discarded: none of its audio is written or uploaded any more.
  bool is_discarded(uint64_t epoch);
  // Marks session `epoch` discarded (the discard paths call it before anything else).
  void mark_discarded(uint64_t epoch);

  // Called in enqueue after a chunk's file is written and before the chunk joins the in-memory
  // backlog (tests use it to run a retry pass in between). Null: nothing.
  std::function<void(uint64_t epoch)> chunk_written_hook;

  // The chunk sender of session `epoch` (runs until the chunk channel is closed and drained).
  void run_chunk_sender(uint64_t epoch, ChunkReceiver& chunks, Sender<bool> done);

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
    std::optional<SessionOwner> owner;  // the signed-in user when the session was claimed
    std::string owner_written_in;       // the folder known to hold the owner record
    bool discarded = false;
    std::weak_ptr<ChunkReceiver> chunks;  // the chunk sender's end of the chunk channel, while it runs
  };
  struct Claim {
    uint64_t epoch = 0;
  };

  // Start steps.
  std::expected<void, AppError> check_permissions();
  std::expected<Claim, AppError> claim();
  void rollback_start(uint64_t epoch);
  // A start whose recording was ended (discarded, reset) while it ran: what it made on its own.
  struct AbandonedStart {
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<AudioStream> mic;
    std::shared_ptr<AudioStream> system;
    std::shared_ptr<ChunkStore> store;
    std::optional<std::string> transcription_id;
  };
  // Stops its streams, removes its folder, discards its service session; the start's error.
  std::expected<void, AppError> abandon_start(AbandonedStart start);
  std::shared_ptr<ChunkStore> open_session_store(uint64_t epoch, const std::optional<std::string>& transcription_id);
  void hydrate_failed_chunks(uint64_t epoch);
  void spawn_pipeline(uint64_t epoch, ProcessingLoopInputs loop_inputs, Receiver<bool>* done_rx_out);
  // Clears the pipeline's run flag and stops both capture streams at once.
  void stop_capture();
  // Writes the backlog's chunks of session `epoch` that have no file yet; how many were written.
  size_t keep_unwritten_backlog(uint64_t epoch);
  // Writes one chunk of the chunk channel to its session's backlog on disk.
  void keep_chunk(uint64_t epoch, AudioChunk chunk);

  // Session ids and folders.
  std::optional<std::string> retry_transcription_session(uint64_t epoch);
  // Stores a new id for session `epoch` and moves its pending folder to the id's folder; false
  // when the session is no longer the current one.
  bool adopt_transcription_id(uint64_t epoch, const std::string& id);
  // Writes the owner record of session `epoch` into `folder` unless it is known to be there; false
  // when it could not be written (retried by the next write into the folder).
  bool ensure_owner(uint64_t epoch, const std::filesystem::path& folder);
  void remember_folder(uint64_t epoch, std::string folder_name);
  std::optional<SessionBook> book_of(uint64_t epoch);
  // Writes a chunk of a session that is no longer live to that session's folder.
  void persist_orphan(uint64_t epoch, std::vector<float> samples, uint64_t key, uint32_t retry_count);

  // Backlog. `written`: the chunk's file already in the session's folder (the chunk sender stores
  // every chunk before its upload).
  void enqueue(uint64_t epoch, std::vector<float> samples, uint64_t key, uint32_t retry_count,
               std::optional<std::filesystem::path> written = std::nullopt);
  void add_failed_chunk(uint64_t epoch, std::vector<float> samples, uint64_t key, const AppError& error,
                        std::optional<std::filesystem::path> written);
  // Writes the session's chunks that are held in memory only (their write failed) and the folder's
  // owner record when it is missing. Called with the upload lock held.
  void write_unwritten_locked(uint64_t epoch);
  // Stores a chunk of the live session `epoch` before its upload and marks it in flight; the path
  // is absent when it could not be written (or the session has no folder).
  std::optional<std::filesystem::path> store_before_upload(uint64_t epoch, const std::vector<float>& samples,
                                                           uint64_t key);
  void land_in_flight(uint64_t key, const std::optional<std::filesystem::path>& path);
  // Where the file of a chunk stored as `file` is now: a pending folder may have become the
  // session's id folder since. Absent when the file is gone.
  std::optional<std::filesystem::path> current_file(uint64_t epoch, const std::optional<std::filesystem::path>& file);
  void retry_locked(uint64_t epoch, uint32_t max_attempts, std::optional<uint64_t> before);
  void upload_or_queue(uint64_t epoch, const std::string& id, AudioChunk chunk, uint64_t key);

  // Finalization pieces.
  std::expected<void, AppError> retry_failed_chunks_for_finalization(uint64_t epoch);
  void mark_finalization_failed();
  void mark_discard_failed();
  // Refreshes the tray; a failure is logged at error level with `failure_line` ("{}" is the cause).
  void update_tray(std::string_view failure_line);
  void emit(std::string_view event, const nlohmann::json& payload, std::string_view failure_line);

  App& app_;
  std::shared_ptr<TranscriptionService> transcription_;
  std::mutex upload_mutex_;
  std::mutex books_mutex_;
  std::mutex orphan_mutex_;
  std::map<uint64_t, SessionBook> sessions_;
  std::set<std::filesystem::path> in_flight_paths_;
  // Taking a chunk out of the chunk channel happens under `handoff_mutex_`; once `quitting_` is
  // set (under it) every chunk taken is written to the store before the lock is released.
  std::mutex handoff_mutex_;
  bool quitting_ = false;
  std::multiset<uint64_t> in_flight_keys_;
};

// Builds the transcription client (the sign-in service as its token source, the process's API
// address) and the recording service into the app's container (`transcription_service`,
// `recording_service`). Needs `app.container->auth_service`.
std::shared_ptr<RecordingService> create_recording_service(App& app);

}  // namespace pexalo
