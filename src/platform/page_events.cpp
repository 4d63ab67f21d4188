#include "platform/page_events.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/json_util.hpp"

namespace pexalo {

std::string page_event_script(std::string_view event, const nlohmann::json& payload) {
  const std::string payload_text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // json_for_script of a JSON string value is an ASCII string literal (invalid UTF-8 replaced).
  return "window.__PEXALO_EVENT__&&window.__PEXALO_EVENT__(" + json_for_script(nlohmann::json(std::string(event))) +
         "," + json_for_script(nlohmann::json(payload_text)) + ");";
}

bool is_valid_event_name(std::string_view event) {
  return !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

}  // namespace pexalo
