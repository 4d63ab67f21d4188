/*
 * Brings a recording from idle to a running pipeline and keeps the per-session records that let
 * late chunks still find their folder. A start checks permissions, claims the shared recording
 * state under a new epoch, opens both capture streams, asks the service for a transcription
 * session, opens the chunk folder and then spawns the chunk sender and the processing loop. State
 * locks are released around slow steps, so the start compares the epoch and the recording flag
 * again before it publishes what it made. A failed start goes through the rollback, while one
 * whose recording was ended meanwhile is abandoned and removes only what it created. The factory
 * at the end wires the service to sign-in and to the transcription client.
 */
#include "services/recording/recording_service.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/api_config.hpp"
#include "app/app.hpp"
#include "audio/device.hpp"
#include "audio/permission_probes.hpp"
#include "audio/stream.hpp"
#include "base/log.hpp"
#include "platform/power.hpp"
#include "services/recording/mixer.hpp"
#include "services/recording/recording_controls.hpp"
#include "services/signin/auth_service.hpp"
#include "services/upload/chunk_store.hpp"
#include "services/upload/transcription_service.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording";

// A time before 1970 gives 0, since casting a negative count to unsigned would turn it into an
// enormous timestamp.
uint64_t unix_ms(SystemTime t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace

// Each shape of the stored record that cannot give a usable id ends in nullopt, which callers take
// as "no owner known" and not as an error.
std::optional<SessionOwner> signed_in_session_owner(const AuthService& auth) {
  auto stored = auth.get_stored_auth();
  if (!stored) return std::nullopt;
  const nlohmann::json& user = stored->second;
  // The presence check has to come first: indexing a const JSON object with a missing key is
  // undefined behaviour in nlohmann::json.
  if (!user.is_object() || !user.contains("id")) return std::nullopt;
  const nlohmann::json& id = user["id"];
  std::string text;
  if (id.is_string()) {
    text = id.get<std::string>();
  } else if (id.is_number_integer()) {
    // dump() writes an integer as plain digits, so 42 becomes "42". Fractions, booleans and null
    // fall to the branch below and give no owner.
    text = id.dump();
  } else {
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  return SessionOwner{std::move(text), get_api_base_url()};
}

// The default spawner looks at app.executor when a recording starts, not here, so the executor may
// be set after construction. It holds `app` by reference and relies on the application handle
// outliving the service.
RecordingService::RecordingService(App& app, std::shared_ptr<TranscriptionService> transcription)
    : app_(app), transcription_(std::move(transcription)) {
  loop_spawner = [&app](ProcessingLoopInputs inputs) {
    if (!app.executor) {
      log_error(kTarget, "No task executor: the audio processing loop cannot run");
      return;
    }
    (void)spawn_audio_processing_loop(*app.executor, std::move(inputs));
  };
}

// The read lock lasts only for this expression, so the answer may be out of date once it is
// returned. Code that acts on it must check again under the write lock, as claim() does.
bool RecordingService::is_recording() const { return app_.container->state->recording_state->read()->is_recording; }

bool RecordingService::is_paused() const { return app_.container->state->recording_state->read()->is_paused; }

// The namespace qualifier is needed: the plain name would find this member instead of the free
// function that works on the shared state.
std::expected<void, AppError> RecordingService::pause_recording() {
  return pexalo::pause_recording(*app_.container->state);
}

// ---- session books ------------------------------------------------------------------------

void RecordingService::remember_folder(uint64_t epoch, std::string folder_name) {
  std::lock_guard lock(books_mutex_);
  // Indexing creates the book if the epoch has none yet and leaves the other fields of an existing
  // one as they are.
  sessions_[epoch].folder_name = std::move(folder_name);
}

// Hands out a copy, so callers can do file work without holding the books lock. The copy does not
// follow later changes; persist_orphan depends on the orphan lock to keep the discard flag it read
// valid.
std::optional<RecordingService::SessionBook> RecordingService::book_of(uint64_t epoch) {
  std::lock_guard lock(books_mutex_);
  auto it = sessions_.find(epoch);
  if (it == sessions_.end()) return std::nullopt;
  return it->second;
}

// The key is computed from the session's start and the chunk's sequence number, not from the time
// of the call. With a start of 1,700,000,000,000 and sequence 3, the step of 30,000 ms gives
// 1,700,000,090,000. An epoch without a book counts from 0, so the same chunk would get 90,000.
uint64_t RecordingService::chunk_key(uint64_t epoch, uint64_t sequence) {
  const auto book = book_of(epoch);
  const uint64_t start = book ? book->wall_start_ms : 0;
  const auto step = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(kChunkTimelineStep).count());
  return start + sequence * step;
}

// Uses find() so that asking about an unknown epoch does not create a book; such an epoch counts
// as not discarded.
bool RecordingService::is_discarded(uint64_t epoch) {
  std::lock_guard lock(books_mutex_);
  auto it = sessions_.find(epoch);
  return it != sessions_.end() && it->second.discarded;
}

void RecordingService::mark_discarded(uint64_t epoch) {
  // Under the orphan lock: a write into the ended session's folder that began before this mark
  // has finished, so the discard's wipe that follows removes it; every later one sees the mark.
  std::lock_guard orphans(orphan_mutex_);
  // The orphan lock comes before the books lock here and in persist_orphan. Taking them the other
  // way round could deadlock the two, so this must not be called with the books lock held.
  std::lock_guard lock(books_mutex_);
  sessions_[epoch].discarded = true;
}

// Goes from the cheapest answer to the dearest: the name remembered in the book, then a record
// already in the folder, then writing a new one. The books lock is dropped around file access and
// the owner query, so neither holds up other users of the books.
bool RecordingService::ensure_owner(uint64_t epoch, const std::filesystem::path& folder) {
  const std::string name = folder.filename().string();
  std::optional<SessionOwner> owner;
  {
    std::lock_guard lock(books_mutex_);
    auto& book = sessions_[epoch];
    // Compares the folder's name, not a plain "written" flag. After a pending folder is renamed to
    // the session id the names differ, so the folder is looked at once more and the new name
    // remembered.
    if (book.owner_written_in == name) return true;
    owner = book.owner;
  }
  // A record already present is kept as it is, even if someone else is signed in now.
  if (read_session_owner(folder)) {
    std::lock_guard lock(books_mutex_);
    sessions_[epoch].owner_written_in = name;
    return true;
  }
  // Covers a session that began with nobody known as signed in: each later call asks again until
  // an owner is found.
  if (!owner && session_owner_source) {
    owner = session_owner_source();
    if (owner) {
      std::lock_guard lock(books_mutex_);
      // The lock was free during the query, so the book is checked again and an owner entered
      // meanwhile is not replaced.
      if (!sessions_[epoch].owner) sessions_[epoch].owner = owner;
    }
  }
  if (!owner) {
    log_warn(kTarget, "[FAILED CHUNKS] No signed-in user known; {} gets no owner record", folder.string());
    return false;
  }
  // On failure the remembered name stays unchanged, so the next call for this folder does not take
  // the shortcut and tries the write again.
  if (auto w = write_session_owner(folder, *owner); !w) {
    log_error(kTarget, "[FAILED CHUNKS] Failed to write the owner record of {}: {}", folder.string(), w.error());
    return false;
  }
  std::lock_guard lock(books_mutex_);
  sessions_[epoch].owner_written_in = name;
  return true;
}

// Returns null when the folder cannot be opened. start_recording accepts that for a session
// without an id but fails the start for one that has an id.
std::shared_ptr<ChunkStore> RecordingService::open_session_store(uint64_t epoch,
                                                                  const std::optional<std::string>& transcription_id) {
  {
    // The folder belongs to whoever is signed in as the session starts, whenever it is written.
    std::optional<SessionOwner> owner = session_owner_source ? session_owner_source() : std::nullopt;
    std::lock_guard lock(books_mutex_);
    // The source was asked before the lock was taken. With no answer the book's owner stays empty,
    // and ensure_owner asks again later.
    if (owner) sessions_[epoch].owner = std::move(owner);
  }
  auto store = transcription_id ? ChunkStore::open(app_.data_dir, *transcription_id)
                                : ChunkStore::open_pending(app_.data_dir);
  if (!store) {
    log_error(kTarget, "[FAILED CHUNKS] Failed to open the session's chunk folder: {}", store.error().message);
    return nullptr;
  }
  auto shared = std::make_shared<ChunkStore>(std::move(*store));
  // The name outlives the store reference in the recording state, which is dropped when a session
  // ends; persist_orphan reopens the folder by this name.
  remember_folder(epoch, shared->folder_name());
  // A failed write (disk full) is tried again before each chunk is stored in the folder.
  (void)ensure_owner(epoch, shared->dir());
  return shared;
}

// Keeps a chunk that arrives after its session ended by reopening that session's folder from its
// book. The orphan lock is held from the discard check to the end of the write, so a discard
// cannot slip in between and have its folder created again.
void RecordingService::persist_orphan(uint64_t epoch, std::vector<float> samples, uint64_t key,
                                      uint32_t retry_count) {
  std::lock_guard orphans(orphan_mutex_);
  const auto book = book_of(epoch);
  // A discard means the user's audio must go, so the samples are dropped here before any folder is
  // opened.
  if (book && book->discarded) {
    log_info(kTarget, "[FAILED CHUNKS] Session discarded — dropping chunk ({} samples)", samples.size());
    return;
  }
  // An epoch without a book, or one whose folder never opened, leaves nowhere to write, so the
  // samples are lost and the log records how many.
  if (!book || book->folder_name.empty()) {
    log_error(kTarget, "[FAILED CHUNKS] Chunk of ended session {} has no folder; {} samples could not be kept", epoch,
              samples.size());
    return;
  }
  auto store = ChunkStore::open(app_.data_dir, book->folder_name);
  if (!store) {
    log_error(kTarget, "[FAILED CHUNKS] Chunk of ended session {} could not be kept: {}", epoch, store.error().message);
    return;
  }
  (void)ensure_owner(epoch, store->dir());
  const std::string id = random_uuid_v4();
  if (auto put = store->put(id, PersistedChunk{retry_count, key, std::move(samples)}); put) {
    log_warn(kTarget, "[FAILED CHUNKS] Chunk of an ended session kept on disk for recovery: {}", put->string());
  }
}

// ---- start --------------------------------------------------------------------------------

std::expected<void, AppError> RecordingService::check_permissions() {
  log_info(kTarget, "Recording requires both microphone and system audio permissions");
  PermissionProvider* provider = app_.permissions;
  // Without a permission provider the microphone counts as authorized. NotDetermined can therefore
  // only come from a real provider, which is why the dereference in the request below needs no
  // null check.
  MicPermissionStatus status = provider ? native_microphone_permission_status(*provider) : MicPermissionStatus::Authorized;
  if (status == MicPermissionStatus::NotDetermined) {
    log_info(kTarget, "Microphone permission not determined - showing the system permission dialog");
    auto granted = request_native_microphone_access(*provider);
    if (!granted) {
      // A request that fails is treated like a refusal, so both end in the same event and the same
      // error.
      log_error(kTarget, "Microphone permission request failed: {}", granted.error());
      status = MicPermissionStatus::Denied;
    } else {
      status = *granted ? MicPermissionStatus::Authorized : MicPermissionStatus::Denied;
    }
  }
  if (status != MicPermissionStatus::Authorized) {
    log_error(kTarget,
              "Microphone permission not granted (PulseAudio status: {}) - refusing to start recording",
              to_string(status));
    if (app_.shell) (void)app_.shell->emit_all("recording-permission-missing", nlohmann::json("microphone"));
    return std::unexpected(AppError::recording(
        "Microphone permission not granted. Enable it in System Settings → Privacy & Security → Microphone, then "
        "restart the app."));
  }

  log_info(kTarget, "Native microphone permission check passed (authorized)");
  // Screen recording stands for the system-audio capture: granted when a stream can be built on
  // the default system-audio source. Without any source the device step reports it.
  auto screen_allowed = [this] {
    // No backend passes the check here because this is not a permission problem; start_recording
    // reports the missing backend itself after the claim.
    if (!app_.audio_backend) return true;
    auto device = get_output_device(*app_.audio_backend);
    return !device || test_output_device_permission(*app_.audio_backend, *device);
  };
  if (!screen_allowed()) {
    log_error(kTarget, "Screen Recording permission preflight failed — refusing to start (no meeting created)");
    // Access granted during this request only changes the log: this start is still refused, and
    // the next one runs the whole check again.
    if (provider) {
      provider->request_screen_capture_access();
      if (screen_allowed()) log_info(kTarget, "Screen Recording access granted during preflight request");
    }
    if (reporter) {
      reporter->message("Desktop capture preflight failed — screen recording permission missing", ReportLevel::Warning,
                        Tags{{"capture_stage", "preflight"}, {"capture_source", "system"}});
    }
    emit("capture-failure", nlohmann::json{{"action", "none"}, {"stage", "preflight"}},
         "Failed to emit capture-failure preflight event: {}");
    return std::unexpected(AppError::recording("Screen Recording permission is not granted"));
  }
  return {};
}

// Takes the recording for one start and gives back the epoch that identifies it. Later steps
// compare that epoch with the state to learn whether the recording is still theirs.
std::expected<RecordingService::Claim, AppError> RecordingService::claim() {
  Claim claimed;
  // Device-switch targets left from an earlier session go before the claim: from the claim on,
  // a switch the page asks for belongs to this recording and is carried out once its pipeline
  // runs. No switch can be queued between the two steps, since a switch needs a recording.
  if (!is_recording()) {
    // is_recording() has already released its read lock here, so the two state locks are not
    // nested.
    auto audio = app_.container->state->audio_state->write();
    audio->mic_device.reset();
    audio->system_device.reset();
  }
  {
    auto rs = app_.container->state->recording_state->write();
    // This check decides. It shares one write lock with setting the flag, so of two starts that
    // both passed the earlier check only the first gets through.
    if (rs->is_recording) {
      log_error(kTarget, "Recording already in progress");
      return std::unexpected(AppError::recording("Recording already in progress"));
    }
    // Everything that belonged to the previous session is reset under the same lock, so no reader
    // sees the new recording combined with an old id, store or start error.
    rs->is_recording = true;
    rs->is_paused = false;
    rs->device_switch_requested = false;
    rs->session_discarded = false;
    rs->session_start_pending = false;
    rs->session_start_attempts = 0;
    rs->session_start_error.reset();
    rs->transcription_id.reset();
    rs->chunk_store.reset();
    if (!rs->failed_chunk_queue.empty()) {
      log_warn(kTarget, "Clearing {} stale failed chunks left over from a previous session",
               rs->failed_chunk_queue.size());
      rs->failed_chunk_queue.clear();
    }
    rs->started_at = app_.clock->now();
    // The counter is raised before it is read: with 4 in the state, this session becomes 5, and
    // work still carrying 4 no longer matches.
    claimed.epoch = ++rs->session_epoch;
  }
  {
    std::lock_guard lock(books_mutex_);
    // The book begins with no folder name and the wall-clock start that chunk_key() counts from.
    // It must exist before the pipeline is spawned, or the first keys would be counted from 0.
    sessions_[claimed.epoch] = SessionBook{{}, unix_ms(app_.clock->system_now())};
  }
  log_info(kTarget, "Recording flag set to true");

  // The power assertion is taken outside the lock: on Linux it is a call to logind.
  if (!app_.power) {
    log_info(kTarget, "No power assertion facility - system sleep is not prevented");
  } else if (auto id = app_.power->acquire(kPowerAssertionReason); id) {
    bool ours = false;
    {
      auto rs = app_.container->state->recording_state->write();
      // Both conditions are needed. The epoch alone still matches after this recording has ended,
      // until another start raises it; the flag alone could belong to a newer recording.
      ours = rs->session_epoch == claimed.epoch && rs->is_recording;
      if (ours) rs->power_assertion_id = *id;
    }
    if (ours) {
      log_info(kTarget, "Power assertion created (id: {}) - system sleep prevented", *id);
    } else {
      // The recording ended before its assertion id reached the state, so its clean-up could not
      // have released it. Without this release the system would be kept awake with no recording
      // behind it.
      app_.power->release(*id);
    }
  } else {
    // Not fatal: the recording goes on without protection against sleep.
    log_warn(kTarget, "Failed to create power assertion - system may sleep during recording");
    log_debug(kTarget, "The power assertion was refused: {}", id.error());
  }
  return claimed;
}

void RecordingService::rollback_start(uint64_t epoch) {
  log_warn(kTarget, "Rolling back the failed recording start");
  std::shared_ptr<std::atomic<bool>> running;
  std::shared_ptr<AudioStream> mic, system;
  {
    auto as = app_.container->state->audio_state->write();
    // The handles are moved out so that the streams can be stopped after the lock is released. Any
    // of them may be null, because a start can fail before its streams are stored.
    running = std::move(as->pipeline_running);
    mic = std::move(as->mic_stream);
    system = std::move(as->system_stream);
    as->mic_buffer.reset();
    as->system_buffer.reset();
    as->pipeline_done_rx.reset();
  }
  // The flag is cleared before the streams are stopped, so whoever watches it learns of the end
  // first.
  if (running) running->store(false);
  if (mic) {
    if (auto r = mic->stop(); !r) log_error(kTarget, "Failed to stop mic stream during cleanup: {}", r.error());
  }
  if (system) {
    if (auto r = system->stop(); !r) log_error(kTarget, "Failed to stop system stream during cleanup: {}", r.error());
  }
  std::optional<uint32_t> power;
  {
    auto rs = app_.container->state->recording_state->write();
    // A different epoch means another start has claimed the recording, so its flag, store and
    // power assertion are left alone.
    if (rs->session_epoch != epoch) return;
    rs->is_recording = false;
    rs->is_paused = false;
    rs->started_at.reset();
    rs->transcription_id.reset();
    rs->session_start_pending = false;
    // The backlog's files stay where they are; only the references go.
    rs->chunk_store.reset();
    rs->failed_chunk_queue.clear();
    // Taking the id out under the lock makes sure that only one party gets to release it; the
    // release itself follows outside the lock.
    power = std::exchange(rs->power_assertion_id, std::nullopt);
  }
  if (power && app_.power) {
    app_.power->release(*power);
    log_info(kTarget, "Power assertion released (id: {}) - system sleep allowed", *power);
  }
}

// Runs the start on the calling thread, including the wait for the service. Before the claim a
// failure can simply return; after it, each early exit has to go through `fail` or abandon_start,
// or the recording flag would stay set and block later starts.
std::expected<void, AppError> RecordingService::start_recording() {
  log_info(kTarget, "Attempting to start recording...");
  // Only spares a pointless permission check, and perhaps a dialog, when a recording is running;
  // claim() makes the binding decision.
  if (is_recording()) {
    log_error(kTarget, "Recording already in progress");
    return std::unexpected(AppError::recording("Recording already in progress"));
  }
  if (auto p = check_permissions(); !p) return p;
  auto claimed = claim();
  if (!claimed) return std::unexpected(claimed.error());
  const uint64_t epoch = claimed->epoch;
  // Usable only while the resources made so far are in the shared state or already stopped,
  // because rollback_start finds streams there and nowhere else.
  auto fail = [&](AppError error) -> std::expected<void, AppError> {
    rollback_start(epoch);
    return std::unexpected(std::move(error));
  };

  {
    auto as = app_.container->state->audio_state->write();
    as->mic_buffer = std::make_shared<Guarded<std::vector<float>>>();
    as->system_buffer = std::make_shared<Guarded<std::vector<float>>>();
  }
  log_info(kTarget, "Initialized audio buffers");
  // One flag is shared by both streams and the processing loop, so a single store(false) reaches
  // all three. Its address also serves as this start's identity when `pipeline_running` is
  // compared further down.
  auto running = std::make_shared<std::atomic<bool>>(true);
  log_info(kTarget, "Attempting to get default input device for microphone...");
  if (!app_.audio_backend) return fail(AppError::audio_device("Microphone not available: no audio backend"));
  AudioBackend& backend = *app_.audio_backend;

  // The list is only for the log: a failure to enumerate is passed over, and the device used is
  // the default one chosen below. The pointers refer into `devices` and are valid only inside this
  // block.
  if (auto devices = list_audio_devices(backend); devices) {
    std::vector<const AudioDevice*> inputs;
    for (const auto& d : *devices) {
      if (d.device_type == DeviceType::Input) inputs.push_back(&d);
    }
    log_info(kTarget, "[MIC SELECTION] Available input devices ({}):", inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) log_info(kTarget, "[MIC SELECTION]   {}: {}", i, inputs[i]->name);
  }

  auto mic_device = default_input_device(backend);
  if (!mic_device) {
    log_error(kTarget, "Failed to get default input device: {}", mic_device.error());
    return fail(AppError::audio_device(fmt::format("Microphone not available: {}", mic_device.error())));
  }
  log_info(kTarget, "[MIC SELECTION] Selected default input device: '{}'", mic_device->name);
  log_info(kTarget, "Attempting to get default output device for system audio...");
  auto system_device = default_output_device(backend);
  if (!system_device) {
    log_error(kTarget, "Failed to get default output device: {}", system_device.error());
    return fail(AppError::audio_device(fmt::format("System audio not available: {}", system_device.error())));
  }
  log_info(kTarget, "Default output device obtained: {}", system_device->name);

  log_info(kTarget, "Creating microphone stream - this may trigger permission request...");
  auto mic_stream =
      AudioStream::from_device(backend, std::make_shared<AudioDevice>(*mic_device), running, *app_.clock);
  if (!mic_stream) {
    log_error(kTarget, "Failed to create microphone stream: {}", mic_stream.error());
    return fail(AppError::audio_device(fmt::format("Failed to access microphone: {}", mic_stream.error())));
  }
  log_info(kTarget, "Microphone stream created successfully - permission granted");
  log_info(kTarget, "Creating system audio stream - this may trigger permission request...");
  auto system_stream =
      AudioStream::from_device(backend, std::make_shared<AudioDevice>(*system_device), running, *app_.clock);
  if (!system_stream) {
    log_error(kTarget, "Failed to create system stream: {}", system_stream.error());
    // The microphone stream is not in AudioState yet, so the rollback could not find it; it has to
    // be stopped here.
    if (auto r = (*mic_stream)->stop(); !r) log_error(kTarget, "Failed to stop mic stream during cleanup: {}", r.error());
    return fail(AppError::audio_device(fmt::format("Failed to access system audio: {}", system_stream.error())));
  }
  log_info(kTarget, "System audio stream created successfully - permission granted");
  bool ours = false;
  {
    // Stored only while this start still owns the recording: a discard or reset since the claim
    // ended it, and its streams must not outlive the start.
    auto as = app_.container->state->audio_state->write();
    {
      // The recording lock is taken inside the audio lock, so the ownership check and the storing
      // of the streams form one step. Any code that needs both must keep this order.
      auto rs = app_.container->state->recording_state->read();
      ours = rs->session_epoch == epoch && rs->is_recording;
    }
    if (ours) {
      as->mic_stream = *mic_stream;
      as->system_stream = *system_stream;
      as->pipeline_running = running;
    }
  }
  // Called after the audio lock is released, because abandon_start takes that lock itself. There
  // is no folder and no service session to hand over yet.
  if (!ours) return abandon_start(AbandonedStart{running, *mic_stream, *system_stream, nullptr, std::nullopt});

  // The pipeline's receivers are subscribed before the session start, so everything captured
  // from here on reaches the recording even while the service is slow to answer.
  ProcessingLoopInputs loop;
  // Both receivers are held in `loop` until the pipeline is spawned, which is what carries the
  // early audio across the network call below.
  loop.mic_receiver = (*mic_stream)->subscribe();
  loop.system_receiver = (*system_stream)->subscribe();
  loop.mic_rate = (*mic_stream)->sample_rate();
  loop.system_rate = (*system_stream)->sample_rate();
  loop.mic_stream = *mic_stream;
  loop.system_stream = *system_stream;
  loop.pipeline_running = running;

  log_info(kTarget, "🌐 Starting transcription session with API base URL: {}", get_api_base_url());
  std::optional<std::string> transcription_id;
  std::optional<std::string> start_error;
  // A network call made with no state lock held. Failure does not end the start: the error text is
  // kept, and the recording goes on without an id.
  if (auto id = transcription_->start_session(); id) {
    log_info(kTarget, "✅ Transcription session created successfully with ID: {}", *id);
    transcription_id = *id;
    // Pages hear of the session before its id is stored in the recording state.
    emit("transcription-session-started", nlohmann::json{{"transcription_id", *transcription_id}},
         "Failed to emit transcription-session-started event: {}");
  } else {
    start_error = id.error().display();
    log_error(kTarget, "❌ CRITICAL: Failed to start transcription session: {}", *start_error);
    log_error(kTarget, "🔧 This will prevent audio chunks from being sent to the server!");
    log_error(kTarget, "🔧 Recording will continue but chunks will be buffered for retry.");
    log_error(kTarget, "🔧 Please check your internet connection and authentication.");
  }

  // The session's chunk folder: the id's, or a pending one until the id exists.
  if (app_.data_dir.empty()) return fail(AppError::internal("app_data_dir unavailable: no data directory"));
  std::shared_ptr<ChunkStore> store = open_session_store(epoch, transcription_id);
  // With an id a missing folder ends the start. Without one the recording carries on with no
  // store, and chunks can then be held in memory only.
  if (!store && transcription_id) {
    return fail(AppError::internal(fmt::format("chunk_store init failed: could not open the folder of {}",
                                               *transcription_id)));
  }
  bool stored = false;
  {
    auto rs = app_.container->state->recording_state->write();
    // Second ownership check, since the recording may have been ended during the service call.
    // Store and id are published under the same lock, so readers get both or neither.
    if (rs->session_epoch == epoch && rs->is_recording) {
      stored = true;
      rs->chunk_store = store;
      rs->active_mic_name.reset();
      if (transcription_id) {
        rs->transcription_id = transcription_id;
        log_info(kTarget, "📝 Transcription ID stored in recording state: {}", *transcription_id);
      } else {
        // Marks the session as still needing an id. The attempt that has just failed is not
        // counted: the counter starts at 0 for the retries made during recording.
        rs->session_start_pending = true;
        rs->session_start_attempts = 0;
        rs->session_start_error = start_error;
        rs->transcription_id.reset();
      }
    }
  }
  // Now the folder, and the id if there is one, are handed over too, so the abandoned start
  // removes them as well.
  if (!stored) return abandon_start(AbandonedStart{running, *mic_stream, *system_stream, store, transcription_id});
  if (!transcription_id) {
    log_warn(kTarget, "⚠️ Recording will continue without transcription session - retries will be attempted during "
                      "recording");
  }

  // Must follow the publishing above, because it takes the store from the recording state, and
  // must come before the pipeline, so that older chunks are queued ahead of new ones.
  hydrate_failed_chunks(epoch);

  {
    auto as = app_.container->state->audio_state->write();
    as->mic_sample_rate = loop.mic_rate;
    as->system_sample_rate = loop.system_rate;
  }
  log_info(kTarget, "✅ Audio streams configured - Mic sample rate: {} Hz, System sample rate: {} Hz", loop.mic_rate,
           loop.system_rate);
  loop.mixing_rate = common_mixing_rate(loop.mic_rate, loop.system_rate);
  log_info(kTarget, "✅ Using common mixing rate: {} Hz for audio processing", loop.mixing_rate);

  log_info(kTarget, "🚀 Spawning audio processing pipeline...");
  Receiver<bool> done_rx;
  spawn_pipeline(epoch, std::move(loop), &done_rx);
  {
    auto as = app_.container->state->audio_state->write();
    // A recording ended meanwhile has had its clean-up; its pipeline ends on its own.
    if (as->pipeline_running == running) as->pipeline_done_rx = std::move(done_rx);
  }
  return {};
}

// Works from the handles it is given, not from the shared state, and gives back an error on each
// path so that start_recording can return it directly. The state locks must be free when it is
// called.
std::expected<void, AppError> RecordingService::abandon_start(AbandonedStart start) {
  log_warn(kTarget, "Recording was ended while it was starting - rolling the start back");
  start.running->store(false);
  for (auto* stream : {&start.mic, &start.system}) {
    if (!*stream) continue;
    {
      // The end of the recording may have found the stream in AudioState already.
      auto as = app_.container->state->audio_state->write();
      // Fields are cleared only if they hold this start's own objects, so the streams of a
      // recording begun since stay in place.
      if (as->mic_stream == *stream) as->mic_stream.reset();
      if (as->system_stream == *stream) as->system_stream.reset();
      if (as->pipeline_running == start.running) as->pipeline_running.reset();
    }
    // A stream that the end of the recording has already disconnected is not stopped a second
    // time.
    if (!(*stream)->is_disconnected()) {
      if (auto r = (*stream)->stop(); !r) log_error(kTarget, "Failed to stop stream of an ended start: {}", r.error());
    }
  }
  // Nothing was recorded into the session: its folder and its meeting on the service go.
  if (start.store) start.store->clear_all();
  if (start.transcription_id) {
    // A failed deletion is only logged; the caller gets the same "ended while starting" error
    // either way.
    if (auto deleted = transcription_->discard_transcription(*start.transcription_id); deleted) {
      log_info(kTarget, "Transcription {} of the ended start discarded", *start.transcription_id);
    } else {
      log_error(kTarget, "Failed to discard transcription {} of the ended start: {}", *start.transcription_id,
                deleted.error().display());
    }
  }
  return std::unexpected(AppError::recording("Recording was ended while it was starting"));
}

// Fills the in-memory queue from the session's folder. The scan and the sort run without a lock,
// so the epoch is checked once when the store is fetched and again before the queue is touched.
void RecordingService::hydrate_failed_chunks(uint64_t epoch) {
  std::shared_ptr<ChunkStore> store;
  {
    auto rs = app_.container->state->recording_state->read();
    if (rs->session_epoch != epoch) return;
    store = rs->chunk_store;
  }
  if (!store) return;
  auto listed = store->scan();
  if (listed.empty()) return;
  // Oldest first, so that the cap below keeps the oldest chunks. Equal timestamps stay in the
  // order the scan returned them.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const auto& a, const auto& b) { return a.second.captured_at_unix_ms < b.second.captured_at_unix_ms; });
  log_info(kTarget, "Hydrating {} failed chunks from disk (in-memory cap {})", listed.size(),
           MAX_IN_MEMORY_FAILED_CHUNKS);
  auto rs = app_.container->state->recording_state->write();
  if (rs->session_epoch != epoch) return;
  // Chunks beyond the cap stay on disk only: if the folder holds three more than the cap, the
  // three newest are not loaded here.
  for (size_t i = 0; i < listed.size() && i < MAX_IN_MEMORY_FAILED_CHUNKS; ++i) {
    auto& [path, chunk] = listed[i];
    // The samples are moved, not copied, so `listed` is spent afterwards. Path and retry count
    // come along, which ties the queue entry to its existing file and keeps its earlier attempts.
    rs->failed_chunk_queue.push_back(FailedChunk{std::move(chunk.samples), random_uuid_v4(), chunk.captured_at_unix_ms,
                                                 chunk.retry_count, path, epoch});
  }
}

// Makes the two channels that connect the pipeline: one carries chunks from the loop to the
// sender, the other tells when the sender is done. The sender is spawned before the loop, so a
// consumer is in place when chunks begin to arrive.
void RecordingService::spawn_pipeline(uint64_t epoch, ProcessingLoopInputs loop, Receiver<bool>* done_rx_out) {
  auto [done_tx, done_rx] = make_channel<bool>(1, *app_.clock);
  *done_rx_out = std::move(done_rx);
  auto [chunk_tx, chunk_rx] = make_chunk_channel(*app_.clock);
  // Needs the service to be owned by a shared_ptr, as create_recording_service() arranges;
  // otherwise this throws. The copies held by the sender task and the loop keep the service alive
  // while they run.
  auto self = shared_from_this();
  if (app_.executor) {
    // The executor takes copyable tasks: the channel ends travel in shared holders.
    auto rx = std::make_shared<ChunkReceiver>(std::move(chunk_rx));
    auto tx = std::make_shared<Sender<bool>>(std::move(done_tx));
    {
      // Known while the sender runs, so that ending the process can take what it has not taken.
      std::lock_guard lock(books_mutex_);
      // The book holds only a weak reference, so it does not keep the channel's receiving end
      // alive once the sender task is gone.
      sessions_[epoch].chunks = rx;
    }
    app_.executor->spawn([self, epoch, rx, tx] { self->run_chunk_sender(epoch, *rx, std::move(*tx)); },
                         "chunk-sender");
  } else {
    log_error(kTarget, "No task executor: the chunk sender cannot run");
  }
  loop.shell = app_.shell;
  loop.state = app_.container->state;
  loop.backend = app_.audio_backend;
  loop.clock = app_.clock;
  // The same object serves the loop through two interfaces: one takes chunks that could not be
  // sent, the other ends the recording when capture fails.
  loop.failed_chunks = self;
  loop.teardown = self;
  loop.reporter = reporter;
  loop.chunk_tx = std::move(chunk_tx);
  loop.session_epoch = epoch;
  if (app_.executor) loop.process_ending = app_.executor->stopping();
  // Comes last because the inputs are moved away here; a field set after this would not reach the
  // loop. With an empty spawner no loop is started.
  if (loop_spawner) loop_spawner(std::move(loop));
}

// ---- shared helpers -----------------------------------------------------------------------

void RecordingService::emit(std::string_view event, const nlohmann::json& payload, std::string_view failure_line) {
  // Without a shell there are no pages to tell, so the event is dropped silently.
  if (!app_.shell) return;
  if (auto r = app_.shell->emit_all(event, payload); !r) {
    // The text is only known at run time, hence fmt::runtime. Callers must pass a valid format
    // string with at most one placeholder, because a malformed one throws here and not at compile
    // time.
    log_message(LogLevel::Error, kTarget, fmt::format(fmt::runtime(failure_line), r.error()));
  }
}

void RecordingService::update_tray(std::string_view failure_line) {
  if (!app_.hooks) return;
  // A tray that cannot be refreshed is only logged, so the recording step that asked for it is not
  // undone.
  if (auto r = app_.hooks->update_system_tray_menu(); !r) {
    log_message(LogLevel::Error, kTarget, fmt::format(fmt::runtime(failure_line), r.error()));
  }
}

// Both services are built and linked before they are put into the container, so whoever finds the
// recording service there also finds its owner source set.
std::shared_ptr<RecordingService> create_recording_service(App& app) {
  auto& c = *app.container;
  std::shared_ptr<const UserTokenSource> tokens = c.auth_service;
  // Only logged: the services are still built, so recording can start and keep its audio locally
  // without a sign-in service.
  if (!tokens) log_error(kTarget, "No sign-in service: transcription requests will find no user token");
  // The address is passed as a function, so the client can ask for the current one instead of
  // keeping the value from start-up.
  auto transcription = std::make_shared<TranscriptionService>(c.http_client, tokens, [] { return get_api_base_url(); },
                                                              *app.clock);
  auto service = std::make_shared<RecordingService>(app, transcription);
  // A weak reference keeps this callback from prolonging the sign-in service's life. Once that
  // service is gone, the answer is "no owner".
  std::weak_ptr<AuthService> auth = c.auth_service;
  service->session_owner_source = [auth]() -> std::optional<SessionOwner> {
    auto a = auth.lock();
    return a ? signed_in_session_owner(*a) : std::nullopt;
  };
  c.transcription_service = transcription;
  c.recording_service = service;
  return service;
}

}  // namespace pexalo
