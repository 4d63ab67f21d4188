#pragma once
// Start-up recovery of session folders left under <data_dir>/failed_chunks/ by an earlier run
// (a crash, a kill, or a finalization that could not reach the service).
//
// A folder is recovered only when its owner record (owner.json) names the signed-in user and the
// current API base address, and it is not the active session's folder. Folders of another user or
// of another address, or with an unreadable owner record, are never touched.
//
// A folder named by a transcription id that has no owner record at all (its write failed, the disk
// was full) is offered to the service: once the service accepts its oldest chunk for the signed-in
// user, the record is written and the folder recovered as below; while the service refuses it, or
// cannot be reached, it stays exactly as it is (never removed). A pending folder without a record
// has no id to ask about and stays.
//
// - "<transcription id>": its chunks are uploaded to that session oldest first (by capture time);
//   each accepted chunk's file is removed at once, so an interrupted recovery never sends a chunk
//   twice. Then the session is asked to process, and the folder is removed.
// - "pending-<uuid>": a session is started first and the folder renamed to the new id before any
//   upload, so a later start continues the same session; then as above. A pending folder without
//   chunks is removed without starting a session.
// - The service refusing the session outright (status 400, 404, 410 or 422 on an upload or the
//   process request) removes the folder and sends an error report naming what was lost.
// - Anything else that fails (401, 403, 429, other statuses, network failures, a failed session
//   start, an unreadable chunk) stops that folder and leaves what is left of it for a later start.
//
// Threads: the recovery blocks on file and network calls and runs as one executor task; it holds
// no lock of the shared state except for the short reads of the active-folder test.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/executor.hpp"
#include "services/recording/session_owner.hpp"

namespace pexalo {

struct App;
class TranscriptionService;

struct SessionRecoveryInputs {
  std::filesystem::path data_dir;
  SessionOwner owner;  // the signed-in user and the current API base address
  std::shared_ptr<const TranscriptionService> transcription;
  // Session folder names to consider (a snapshot); folders created later are never touched.
  std::vector<std::string> folders;
  // True for the active session's folder, asked just before each folder is worked on; null: none.
  std::function<bool(std::string_view folder_name)> is_active;
  // Sends an error report; null: the process's error reporting at Error level.
  std::function<void(const std::string& message)> report;
};

struct SessionRecoveryOutcome {
  std::vector<std::string> recovered;  // uploaded, processed and removed (by final folder name)
  std::vector<std::string> removed;    // refused by the service, or empty pending folders
  std::vector<std::string> left;       // kept for a later start
  std::vector<std::string> skipped;    // active, without owner record, or of another owner
};

// The names of the session folders under <data_dir>/failed_chunks/ now, sorted.
std::vector<std::string> list_recoverable_folders(const std::filesystem::path& data_dir);

// Runs the recovery on the calling thread.
SessionRecoveryOutcome recover_sessions(const SessionRecoveryInputs& inputs);

// The start-up entry point, called once signed in with the signed-in user's owner record: takes
// the snapshot of the session folders now and runs the recovery as a task of the app's executor,
// with the app's transcription service, skipping the folder of RecordingState's chunk store. An
// invalid handle when there is no folder, or nothing can run it (no executor or no transcription
// service; logged).
TaskHandle spawn_session_recovery(App& app, SessionOwner owner);

}  // namespace pexalo
