/*
 * Builds the script that delivers an event to a page, checks event names, and keeps the table of
 * what each window's page follows. Every method of the table holds the same mutex for its whole
 * lookup or change. A window has an entry only while it has at least one registration.
 */
#include "platform/page_events.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/json_util.hpp"

namespace pexalo {

// The payload is encoded twice, first as JSON text and then as a string literal, so the dispatcher
// receives a string to parse. The && guard makes the script do nothing in a page without a
// dispatcher.
std::string page_event_script(std::string_view event, const nlohmann::json& payload) {
  const std::string payload_text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // json_for_script of a JSON string value is an ASCII string literal (invalid UTF-8 replaced).
  return "window.__PEXALO_EVENT__&&window.__PEXALO_EVENT__(" + json_for_script(nlohmann::json(std::string(event))) +
         "," + json_for_script(nlohmann::json(payload_text)) + ");";
}

bool is_valid_event_name(std::string_view event) {
  // The empty test is needed because all_of is true for an empty range.
  return !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

void PageListeners::add(std::string_view label, std::string_view event, uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) it = windows_.emplace(std::string(label), std::map<uint64_t, std::string>{}).first;
  // An id already used in this window is overwritten, so its earlier event is no longer followed
  // through it.
  it->second[id] = std::string(event);
}

bool PageListeners::remove(std::string_view label, std::string_view event, uint64_t id) {
  std::lock_guard lock(mutex_);
  auto window = windows_.find(label);
  if (window == windows_.end()) return false;
  auto entry = window->second.find(id);
  if (entry == window->second.end() || entry->second != event) return false;
  window->second.erase(entry);
  if (window->second.empty()) windows_.erase(window);
  return true;
}

void PageListeners::forget_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

bool PageListeners::listens(std::string_view label, std::string_view event) const {
  std::lock_guard lock(mutex_);
  auto window = windows_.find(label);
  if (window == windows_.end()) return false;
  // Several ids may name the same event; it counts as followed until the last of them is removed.
  return std::any_of(window->second.begin(), window->second.end(), [&](const auto& e) { return e.second == event; });
}

std::vector<std::string> PageListeners::windows_listening(std::string_view event) const {
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  for (const auto& [label, registrations] : windows_) {
    // Stops at the first match, so a window with several registrations of the event is listed
    // once.
    if (std::any_of(registrations.begin(), registrations.end(), [&](const auto& e) { return e.second == event; })) {
      out.push_back(label);
    }
  }
  return out;
}

}  // namespace pexalo
