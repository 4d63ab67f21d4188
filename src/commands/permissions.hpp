#pragma once
// Microphone and screen-recording permission commands: checks, requests and the settings panes.
// They use the App's audio backend and permission provider.

#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"

namespace pexalo {

std::expected<void, std::string> register_permissions_commands(Dispatcher& dispatcher);

}  // namespace pexalo
