/*
 * Passes a chat's text between the panel and the main window in two ways: it is broadcast at once
 * as an event, and kept in a per-direction slot for a page that was not listening yet. Storing
 * validates first, fills the slot, then emits, so a page reacting to the event finds the text
 * already pending.
 */
#include "services/ask_panel/chat_transfer.hpp"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/app.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::chat_transfer";
constexpr std::size_t kQuotedDirectionLimit = 200;

struct PendingTransfers {
  std::mutex mutex;
  // Indexed by slot_of, so a new direction needs both a new index there and a larger array here.
  std::array<std::optional<std::string>, 2> payloads;  // panel-to-main, main-to-panel
};

PendingTransfers& pending() {
  static PendingTransfers p;
  return p;
}

// The slot of a known direction.
std::optional<std::size_t> slot_of(std::string_view direction) {
  if (direction == kPanelToMain) return 0;
  if (direction == kMainToPanel) return 1;
  return std::nullopt;
}

std::string unknown_direction(std::string_view direction) {
  // Quoted as a JSON string: control characters escaped, broken UTF-8 replaced.
  const std::string cut(direction.substr(0, kQuotedDirectionLimit));
  // The cut counts bytes and may split a UTF-8 character; without the replace handler, dump would
  // throw on it. A 250-byte direction shows its first 200 bytes in quotes, then an ellipsis.
  return fmt::format("Unknown chat transfer direction: {}{}",
                     nlohmann::json(cut).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                     direction.size() > kQuotedDirectionLimit ? "…" : "");
}

}  // namespace

std::expected<void, std::string> store_chat_transfer(App& app, std::string_view direction, std::string payload) {
  const auto slot = slot_of(direction);
  if (!slot) return std::unexpected(unknown_direction(direction));
  if (payload.size() > kMaxChatTransferBytes) {
    return std::unexpected(
        fmt::format("Chat transfer payload too large: {} bytes (at most {})", payload.size(), kMaxChatTransferBytes));
  }
  // Copied before the payload is moved into its slot, because the event needs the text after the
  // lock is released.
  const nlohmann::json announced(payload);
  {
    PendingTransfers& p = pending();
    std::lock_guard lock(p.mutex);
    p.payloads[*slot] = std::move(payload);
  }
  const std::string event = fmt::format("{}-transfer-ready", direction);
  if (auto r = app.shell->emit_all(event, announced); !r) {
    log_error(kTarget, "[CHAT TRANSFER] Failed to emit {}: {}", event, r.error());
  }
  if (direction == kPanelToMain) {
    if (auto r = app.shell->emit_all(kNavigateToAskPexaloEvent, nlohmann::json(nullptr)); !r) {
      log_error(kTarget, "[CHAT TRANSFER] Failed to emit navigate-to-ask-pexalo: {}", r.error());
    }
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> get_pending_chat_transfer(std::string_view direction) {
  const auto slot = slot_of(direction);
  if (!slot) return std::unexpected(unknown_direction(direction));
  PendingTransfers& p = pending();
  std::lock_guard lock(p.mutex);
  // Reading and emptying are one step under the lock, so of two racing callers only one gets the
  // text.
  return std::exchange(p.payloads[*slot], std::nullopt);
}

}  // namespace pexalo
