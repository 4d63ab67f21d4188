/*
 * Registers two page commands: one that refuses every call, and one that hands the page's nonce to
 * the liveness object as its probe answer.
 */
#include "commands/liveness.hpp"

#include "app/liveness.hpp"

namespace pexalo {

namespace {

CommandResult simulate_webview_death(CommandCall&) {
  return std::unexpected(std::string("simulate_webview_death is disabled in release builds"));
}

CommandResult webview_liveness_pong(CommandCall& c) {
  auto nonce = c.args.get<uint64_t>("nonce");
  if (!nonce) return std::unexpected(nonce.error());
  // Without a liveness object the answer is still null; only a bad nonce is rejected.
  if (c.app.liveness) c.app.liveness->pong(*nonce);
  return nlohmann::json(nullptr);
}

}  // namespace

std::expected<void, std::string> register_liveness_commands(Dispatcher& d) {
  if (auto r = d.add("simulate_webview_death", simulate_webview_death); !r) return r;
  return d.add("webview_liveness_pong", webview_liveness_pong);
}

}  // namespace pexalo
