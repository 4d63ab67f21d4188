/*
 * Connects the page's window and overlay commands to the desktop functions that do the work. Each
 * handler passes the App on and hands the result to one shared converter, so the commands here
 * take no arguments and hold no state.
 */
#include "commands/window.hpp"

#include "desktop/overlay.hpp"
#include "desktop/window_manager.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;

// Passes an error text on unchanged and turns a value into JSON. A success without a value becomes
// null, so the show and hide commands can share it with the queries.
template <class T>
CommandResult answer(const std::expected<T, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  // The choice must be made at compile time: for void there is no value to dereference, and the
  // other branch would not compile.
  if constexpr (std::is_void_v<T>) {
    return json(nullptr);
  } else {
    return json(*r);
  }
}

}  // namespace

std::expected<void, std::string> register_window_commands(Dispatcher& d) {
  // The lambdas capture nothing and get the App with each call, so they can outlive this table.
  const std::pair<const char*, CommandHandler> commands[] = {
      {"get_monitor_info", [](CommandCall& c) { return answer(get_monitor_info(c.app)); }},
      {"update_overlay_visibility", [](CommandCall& c) { return answer(update_overlay_visibility(c.app)); }},
      {"set_overlay_to_default_position", [](CommandCall& c) { return answer(set_overlay_to_default_position(c.app)); }},
      {"is_overlay_window_visible", [](CommandCall& c) { return answer(is_overlay_window_visible(c.app)); }},
      {"hide_overlay_window", [](CommandCall& c) { return answer(hide_overlay_window(c.app)); }},
      {"show_overlay_window", [](CommandCall& c) { return answer(show_overlay_window(c.app)); }},
      {"is_main_window_focused", [](CommandCall& c) { return answer(is_main_window_focused(c.app)); }},
      {"is_window_visible", [](CommandCall& c) { return answer(is_window_visible(c.app)); }},
      {"hide_main_window", [](CommandCall& c) { return answer(hide_main_window(c.app)); }},
      {"show_main_window", [](CommandCall& c) { return answer(show_main_window(c.app)); }},
  };
  for (const auto& [name, handler] : commands) {
    if (auto r = d.add(name, handler); !r) return r;
  }
  return {};
}

}  // namespace pexalo
