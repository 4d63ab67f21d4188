/*
 * Works through a snapshot of session folders one at a time, uploads their leftover chunks and
 * sorts each folder into one list of the outcome. recover_sessions first sets aside active and
 * foreign folders; Recovery::recover then gives a pending folder a session, sends the chunks in
 * order and requests processing. Once a folder counts as owned, a failed upload or process request
 * goes through failed(), which keeps or deletes the folder. spawn_session_recovery gathers the
 * inputs from the app and runs the same loop as an executor task.
 */
#include "services/recording/session_recovery.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/error_reporting.hpp"
#include "app/state.hpp"
#include "base/file_util.hpp"
#include "base/log.hpp"
#include "services/upload/chunk_store.hpp"
#include "services/upload/transcription_service.hpp"
#include "services/upload/upload_errors.hpp"

namespace pexalo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "pexalo::services::recording::session_recovery";

enum class FolderResult { Recovered, Removed, Left };

class Recovery {
 public:
  explicit Recovery(const SessionRecoveryInputs& in) : in_(in) {}

  // A folder that belongs to the signed-in owner (or, with `unowned`, a session folder without an
  // owner record) and is not active.
  FolderResult recover(const std::string& name, std::string& final_name, bool unowned = false) {
    auto store = ChunkStore::open(in_.data_dir, name);
    if (!store) {
      log_warn(kTarget, "[RECOVERY] Cannot open session folder {}: {}", name, store.error().message);
      return FolderResult::Left;
    }
    auto chunks = sorted_chunks(*store);
    std::string transcription_id = name;
    if (store->is_pending()) {
      if (chunks.empty()) {
        log_info(kTarget, "[RECOVERY] Removing empty session folder {}", name);
        store->clear_all();
        return FolderResult::Removed;
      }
      auto started = in_.transcription->start_session();
      if (!started) {
        log_warn(kTarget, "[RECOVERY] Could not start a session for {} ({} chunks); kept for a later start: {}", name,
                 chunks.size(), started.error().display());
        return FolderResult::Left;
      }
      transcription_id = *started;
      log_info(kTarget, "[RECOVERY] Started session {} for {}", transcription_id, name);
      // adopt() moves the directory, so the chunk paths listed before it point into the old
      // folder; store and chunks have to be replaced together.
      if (auto moved = adopt(*store, transcription_id)) {
        store = std::move(*moved);
        chunks = sorted_chunks(*store);
      }
    } else if (!is_valid_transcription_id(name)) {
      return FolderResult::Left;
    }
    // Set only here, so the earlier returns leave the caller's original name, while results after
    // a rename carry the new one.
    final_name = store->folder_name();

    // Counts accepted chunks, so that chunks.size() - sent is what a refusal would lose: with 5
    // chunks and the third refused, sent is 2 and failed() is told 3, the refused one included.
    size_t sent = 0;
    for (const auto& chunk : chunks) {
      auto loaded = store->load(chunk.path);
      if (!loaded) {
        log_warn(kTarget, "[RECOVERY] Cannot read {}; session {} kept for a later start: {}", chunk.path.string(),
                 transcription_id, loaded.error().message);
        return FolderResult::Left;
      }
      auto r = in_.transcription->send_chunk(loaded->samples, transcription_id);
      // Has to come before the failed() call below, which deletes the folder on a permanent error;
      // that is allowed only once the service has accepted a chunk from this user.
      if (!r && unowned) {
        // Not shown to be the signed-in user's: left exactly as it is.
        log_warn(kTarget, "[RECOVERY] Session {} without owner record not accepted for the signed-in user; left alone: {}",
                 transcription_id, r.error().display());
        return FolderResult::Left;
      }
      if (!r) return failed(*store, transcription_id, chunks.size() - sent, r.error(), "upload");
      if (unowned) {
        // The service took the session's audio from the signed-in user: the folder is theirs.
        unowned = false;
        // A failed write is only logged, because ownership is settled for this run. From here on
        // unowned is false, so a later refusal can remove the folder.
        if (auto w = write_session_owner(store->dir(), in_.owner); !w) {
          log_warn(kTarget, "[RECOVERY] Cannot write the owner record of {}: {}", transcription_id, w.error());
        }
        log_info(kTarget, "[RECOVERY] Session {} had no owner record; the service accepted it for the signed-in user",
                 transcription_id);
      }
      // Comes after the acceptance, so a chunk whose upload failed still has its file for the next
      // run.
      store->remove(chunk.path);
      ++sent;
    }
    if (unowned) return FolderResult::Left;  // nothing was uploaded, so nothing shows whose it is
    if (sent > 0) log_info(kTarget, "[RECOVERY] Uploaded {} chunks to session {}", sent, transcription_id);

    // An owned folder that is named by its transcription id and has no chunks left skips the loop
    // and arrives here directly. A run that uploaded everything but failed on this request is thus
    // completed by repeating the request alone.
    if (auto r = in_.transcription->process_audio(transcription_id); !r) {
      return failed(*store, transcription_id, 0, r.error(), "process request");
    }
    log_info(kTarget, "[RECOVERY] Session {} recovered and sent for processing", transcription_id);
    store->clear_all();
    return FolderResult::Recovered;
  }

 private:
  // Equal capture times fall back to the path, which keeps the upload order the same from one run
  // to the next.
  static std::vector<StoredChunkInfo> sorted_chunks(const ChunkStore& store) {
    auto chunks = store.scan_headers();
    std::sort(chunks.begin(), chunks.end(), [](const StoredChunkInfo& a, const StoredChunkInfo& b) {
      if (a.captured_at_unix_ms != b.captured_at_unix_ms) return a.captured_at_unix_ms < b.captured_at_unix_ms;
      return a.path < b.path;
    });
    return chunks;
  }

  // Renames a pending folder to the session id it now has, so an interrupted recovery resumes
  // into the same session. On failure the chunks are uploaded from where they are.
  std::optional<ChunkStore> adopt(const ChunkStore& pending, const std::string& transcription_id) {
    const fs::path target = pending.dir().parent_path() / transcription_id;
    std::error_code ec;
    // A failed check counts as an existing target. The rename goes ahead only when the name is
    // known to be free, since rename can silently replace an empty directory.
    if (fs::exists(target, ec) || ec) {
      log_warn(kTarget, "[RECOVERY] {} already exists; uploading from {}", target.string(), pending.folder_name());
      return std::nullopt;
    }
    fs::rename(pending.dir(), target, ec);
    if (ec) {
      log_warn(kTarget, "[RECOVERY] Cannot rename {} to {}: {}", pending.folder_name(), transcription_id, ec.message());
      return std::nullopt;
    }
    // The rename changed the parent's entries, so the parent is synced to make the new name
    // survive a crash. A failure is only logged, because the rename has already taken effect.
    if (auto s = fsync_dir(target.parent_path()); !s) log_warn(kTarget, "[RECOVERY] {}", s.error());
    auto store = ChunkStore::open(in_.data_dir, transcription_id);
    if (!store) {
      log_warn(kTarget, "[RECOVERY] Cannot open {}: {}", target.string(), store.error().message);
      return std::nullopt;
    }
    return std::move(*store);
  }

  // Turns an error into keep or delete. Errors that is_permanent_chunk_error does not recognise
  // leave the folder untouched; the others delete it, and the loss is both logged and reported.
  // `step` only words the messages, and `unsent` is 0 for the process request, when no chunk is
  // left.
  FolderResult failed(const ChunkStore& store, const std::string& transcription_id, size_t unsent,
                      const AppError& error, std::string_view step) {
    if (!is_permanent_chunk_error(error)) {
      log_warn(kTarget, "[RECOVERY] Session {} {} failed; kept for a later start: {}", transcription_id, step,
               error.display());
      return FolderResult::Left;
    }
    const std::string message =
        fmt::format("Session recovery: the service refused session {} ({}); removed its folder with {} unsent chunks: {}",
                    transcription_id, step, unsent, error.display());
    log_error(kTarget, "[RECOVERY] {}", message);
    store.clear_all();
    if (in_.report) {
      in_.report(message);
    } else {
      report_message(message, ReportLevel::Error);
    }
    return FolderResult::Removed;
  }

  // A reference, so the inputs must outlive this object; in recover_sessions they do, as the
  // object is local to the call.
  const SessionRecoveryInputs& in_;
};

}  // namespace

std::vector<std::string> list_recoverable_folders(const fs::path& data_dir) {
  std::vector<std::string> names;
  for (auto& folder : ChunkStore::list_session_folders(data_dir)) names.push_back(std::move(folder.name));
  std::sort(names.begin(), names.end());
  return names;
}

SessionRecoveryOutcome recover_sessions(const SessionRecoveryInputs& in) {
  SessionRecoveryOutcome out;
  Recovery recovery(in);
  for (const auto& name : in.folders) {
    if (in.is_active && in.is_active(name)) {
      out.skipped.push_back(name);
      continue;
    }
    const fs::path folder = in.data_dir / FAILED_CHUNKS_FOLDER / name;
    auto owner = read_session_owner(folder);
    // A session folder whose owner record was never written (the disk was full) is offered to the
    // service under its own id: the service accepts a session's audio only from its owner. A
    // pending folder has no id to ask about and stays.
    std::error_code ec;
    // fs::exists returns false both for an absent file and for a failed check, and only the latter
    // sets ec. Requiring !ec keeps a folder whose record may exist from passing as unowned. A
    // record that exists but cannot be parsed fails this test too, so its folder is skipped.
    const bool unowned = !owner && !fs::exists(folder / SESSION_OWNER_FILE, ec) && !ec &&
                         !name.starts_with(PENDING_FOLDER_PREFIX) && is_valid_transcription_id(name);
    // The comparison covers both fields, so the same user id with another API base address is
    // another owner.
    if (!unowned && (!owner || *owner != in.owner)) {
      log_debug(kTarget, "[RECOVERY] Leaving {} alone: {}", name, owner ? "another owner" : owner.error());
      out.skipped.push_back(name);
      continue;
    }
    std::string final_name = name;
    switch (recovery.recover(name, final_name, unowned)) {
      case FolderResult::Recovered: out.recovered.push_back(final_name); break;
      case FolderResult::Removed: out.removed.push_back(final_name); break;
      case FolderResult::Left: out.left.push_back(final_name); break;
    }
  }
  if (!out.recovered.empty() || !out.removed.empty() || !out.left.empty()) {
    log_info(kTarget, "[RECOVERY] Session folders: {} recovered, {} removed, {} kept for later", out.recovered.size(),
             out.removed.size(), out.left.size());
  }
  return out;
}

TaskHandle spawn_session_recovery(App& app, SessionOwner owner) {
  auto transcription = app.container ? app.container->transcription_service : nullptr;
  if (!app.executor || !transcription) {
    log_error(kTarget, "[RECOVERY] Session recovery not started: no executor or transcription service");
    return {};
  }
  SessionRecoveryInputs in;
  in.data_dir = app.data_dir;
  in.owner = std::move(owner);
  in.transcription = std::move(transcription);
  in.folders = list_recoverable_folders(app.data_dir);
  if (in.folders.empty()) return {};
  // Weak, so the waiting task does not keep the app state alive; once the state is gone, no folder
  // counts as active.
  std::weak_ptr<AppState> weak_state = app.container->state;
  in.is_active = [weak_state](std::string_view name) {
    auto state = weak_state.lock();
    if (!state) return false;
    // The guard lives until the lambda returns, so the chunk store cannot be swapped between the
    // null test and the name comparison, and the lock is free again before any upload starts.
    auto rs = state->recording_state->read();
    return rs->chunk_store && rs->chunk_store->folder_name() == name;
  };
  // The task owns the inputs, which Recovery refers to for the whole run.
  return app.executor->spawn([in = std::move(in)] { recover_sessions(in); }, "session-recovery");
}

}  // namespace pexalo
