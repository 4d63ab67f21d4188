/*
 * Picks the action by comparing the full command name. Both emit commands share the checks of the
 * event name and the payload, then send through the shell, while the deep-link query reads the
 * fake's list. Failures come back as error text, and a successful emit as JSON null.
 */
#include "extensions.hpp"

#include <fmt/format.h>

#include "event_hub.hpp"

namespace pexalo {

namespace {

std::expected<std::string, std::string> string_arg(const nlohmann::json& args, const char* key,
                                                   const std::string& command) {
  // The order matters: at() throws on a missing key, so it is reached only after contains(). A
  // missing key, a null and a number all give the same error.
  if (!args.is_object() || !args.contains(key) || !args.at(key).is_string()) {
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: expected a string", key, command));
  }
  return args.at(key).get<std::string>();
}

}  // namespace

std::expected<nlohmann::json, std::string> HostExtensions::call(const std::string& name, const nlohmann::json& args) {
  if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    auto event = string_arg(args, "event", name);
    if (!event) return std::unexpected(event.error());
    if (!valid_event_name(*event)) return std::unexpected(fmt::format("invalid event name: {}", *event));
    // The payload is optional; without one the event carries JSON null.
    nlohmann::json payload = args.is_object() && args.contains("payload") ? args.at("payload") : nlohmann::json();
    ShellResult sent;
    if (name == "plugin:event|emit") {
      sent = shell_.emit_all(*event, payload);
    } else {
      auto target = string_arg(args, "target", name);
      if (!target) return std::unexpected(target.error());
      // Checked before sending, so an unknown label is answered with this text and nothing is
      // emitted.
      if (!shell_.has_window(*target)) return std::unexpected(fmt::format("window not found: {}", *target));
      sent = shell_.emit_to(*target, *event, payload);
    }
    if (!sent) return std::unexpected(sent.error());
    return nlohmann::json(nullptr);
  }
  if (name == "plugin:deep-link|get_current") {
    auto urls = deep_link_.current();
    if (urls.empty()) return nlohmann::json(nullptr);
    return nlohmann::json(urls);
  }
  return std::unexpected(fmt::format("Command {} not found", name));
}

}  // namespace pexalo
