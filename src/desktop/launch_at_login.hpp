#pragma once
// The launch-at-login wish (settings key autostart_enabled) against the login entry: at start,
// a wish of true with the entry missing (or its state unreadable) creates the entry again. A
// false or absent wish never removes an entry, and the check never writes the wish.

#include <optional>

namespace pexalo {

struct App;

// The stored wish; nullopt when the store cannot be opened, the key is missing or not a boolean.
std::optional<bool> get_autostart_preference(App& app);

// Runs once at start; failures are logged.
void verify_autostart_on_startup(App& app);

}  // namespace pexalo
