/*
 * Binds two page commands to the chat hand-over service: arguments are read here and rejected when
 * unusable, while the service keeps the text, and its errors go back unchanged.
 */
#include "commands/chat_transfer.hpp"

#include "services/ask_panel/chat_transfer.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;

CommandResult store(CommandCall& c) {
  auto direction = c.args.get<std::string>("direction");
  if (!direction) return std::unexpected(direction.error());
  auto payload = c.args.get<std::string>("payload");
  if (!payload) return std::unexpected(payload.error());
  if (auto r = store_chat_transfer(c.app, *direction, std::move(*payload)); !r) return std::unexpected(r.error());
  return json(nullptr);
}

CommandResult take(CommandCall& c) {
  auto direction = c.args.get<std::string>("direction");
  if (!direction) return std::unexpected(direction.error());
  auto payload = get_pending_chat_transfer(*direction);
  if (!payload) return std::unexpected(payload.error());
  // The payload has two layers: the outer one carries an error, the inner one tells a waiting text
  // from none, which is answered as null.
  return *payload ? json(**payload) : json(nullptr);
}

}  // namespace

std::expected<void, std::string> register_chat_transfer_commands(Dispatcher& dispatcher) {
  if (auto r = dispatcher.add("get_pending_chat_transfer", take); !r) return r;
  return dispatcher.add("store_chat_transfer", store);
}

}  // namespace pexalo
