#pragma once
// Launch at login: registers the program to start with the user's session (started with
// "--hidden", so it comes up in the tray only). Failures come back as plain error texts.

#include <expected>
#include <string>

namespace pexalo {

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Whether the login item is registered.
  virtual std::expected<bool, std::string> is_enabled() = 0;
  // Registers the login item (replacing an existing registration).
  virtual std::expected<void, std::string> enable() = 0;
  // Removes the login item; removing an absent one succeeds.
  virtual std::expected<void, std::string> disable() = 0;
};

}  // namespace pexalo
