#pragma once
// Auto-pause: a one-shot task armed by the meeting monitor when a meeting ends while a recording
// ran. After its delay it pauses a recording that still runs and is not paused (through the same
// pause step as the pause_recording command) and emits "show-auto-pause-reminder" (payload null).
// Cancelling its token while it waits ends it without any effect.
//
// The delay is PEXALO_AUTO_PAUSE_SECS, read at the start of each task: whole seconds as an
// unsigned 64-bit decimal number, Unicode white space around it allowed, one leading "+" allowed;
// unset, not valid UTF-8 or anything else gives 120 s. 0 means no wait. A delay too long for the
// clock's duration type is clamped to the largest one (the wait then never ends in practice).
//
// Threads: the task runs on the app's executor and reads the recording state only through its
// lock, at the moment it acts; it holds nothing else.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/cancellation.hpp"
#include "base/clock.hpp"

namespace pexalo {

struct App;
class MeetingRecordingLink;

inline constexpr std::string_view AUTO_PAUSE_SECS_ENV = "PEXALO_AUTO_PAUSE_SECS";
inline constexpr uint64_t DEFAULT_AUTO_PAUSE_SECS = 120;

// The delay in seconds for a value of the variable (nullopt: unset).
uint64_t parse_auto_pause_secs(std::optional<std::string_view> value);
// The delay in seconds from the process environment.
uint64_t auto_pause_delay_secs();
// `secs` as a wait on the clock, clamped to the largest Duration.
Duration auto_pause_wait(uint64_t secs);

// The task's body on the calling thread: waits `delay_secs` on the app's clock (or until `token`
// is cancelled), then pauses a running, unpaused recording and tells the pages.
void run_auto_pause_task(App& app, const CancellationToken& token, uint64_t delay_secs);

// Starts the task on the app's executor with the delay from the environment and returns its
// token at once; dropping the token does not cancel the task.
CancellationToken spawn_auto_pause_task(App& app);

// What the meeting monitor uses of the recording side: `is_recording` from RecordingState and
// spawn_auto_pause_task. The start-up code puts it in App::meeting_recording. `app` must outlive
// the link and every task it spawns.
std::shared_ptr<MeetingRecordingLink> make_meeting_recording_link(App& app);

}  // namespace pexalo
