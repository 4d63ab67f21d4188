#pragma once
// The one way an event reaches page script: the script that calls the page's event dispatcher
// `window.__PEXALO_EVENT__(name, payloadJsonText)`. The name and the payload's JSON text travel as
// JavaScript string literals made by json_for_script, so no payload can end the script or run code.

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace pexalo {

std::string page_event_script(std::string_view event, const nlohmann::json& payload);

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool is_valid_event_name(std::string_view event);

// Which events the page in each window follows: the registrations its page made, each with its
// id. Any thread.
class PageListeners {
 public:
  void add(std::string_view label, std::string_view event, uint64_t id);
  // Drops the window's registration `id` of `event`; a registration of another window or another
  // event is never dropped. Answers whether one was.
  bool remove(std::string_view label, std::string_view event, uint64_t id);
  // A new page in the window (a load or a restarted web process): it follows nothing until that
  // page registers.
  void forget_window(std::string_view label);
  bool listens(std::string_view label, std::string_view event) const;
  // The windows that follow `event`, in label order.
  std::vector<std::string> windows_listening(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  // label -> registration id -> event
  std::map<std::string, std::map<uint64_t, std::string>, std::less<>> windows_;
};

}  // namespace pexalo
