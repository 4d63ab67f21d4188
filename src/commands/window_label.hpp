#pragma once
// get_current_window_label: answers the calling window's label.

#include <expected>
#include <string>

namespace pexalo {

class Dispatcher;

std::expected<void, std::string> register_window_label_command(Dispatcher& dispatcher);

}  // namespace pexalo
