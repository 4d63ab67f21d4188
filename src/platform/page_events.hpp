#pragma once
// The one way an event reaches page script: the script that calls the page's event dispatcher
// `window.__PEXALO_EVENT__(name, payloadJsonText)`. The name and the payload's JSON text travel as
// JavaScript string literals made by json_for_script, so no payload can end the script or run code.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace pexalo {

std::string page_event_script(std::string_view event, const nlohmann::json& payload);

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool is_valid_event_name(std::string_view event);

}  // namespace pexalo
