#pragma once
// The pending-screenshot slot: at most one screenshot path that was delivered to the ask panel and
// not yet taken by a chat pane. A pane that mounts after the "screenshot-ready" event takes it
// once; closing the panel empties it. The slot holds the path only and never touches the file.
//
// Threads: any thread; a process-wide mutex is held only while the path moves in or out.

#include <optional>
#include <string>

namespace pexalo {

// Stores the path, replacing (and dropping) any path already pending.
void set_pending_screenshot(std::string path);
// Takes the pending path: the slot is empty afterwards. Nothing when it was empty.
std::optional<std::string> get_pending_screenshot();
void clear_pending_screenshot();

}  // namespace pexalo
