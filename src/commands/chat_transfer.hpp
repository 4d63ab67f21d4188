#pragma once
// Chat hand-over commands, both synchronous: store_chat_transfer (`direction`, `payload`; null)
// and get_pending_chat_transfer (`direction`; the pending text or null, taken). Only the
// directions "panel-to-main" and "main-to-panel" and payloads up to 1 MiB are accepted.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_chat_transfer_commands(Dispatcher& dispatcher);

}  // namespace pexalo
