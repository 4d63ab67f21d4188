#pragma once
// Puts the recording side together for a running application: the recording service (with its
// transcription client), the meeting monitor's link to it, and the start from a notification.
// The product and the test host assemble it the same way.

#include "app/app.hpp"

namespace pexalo {

// Needs the container's auth service. Fills container->recording_service,
// container->transcription_service and App::meeting_recording.
void assemble_recording(App& app);

// Uploads what an earlier run left on disk, as a task, when a user is signed in now; otherwise
// does nothing. Never blocks.
void start_session_recovery_if_signed_in(App& app);

}  // namespace pexalo
