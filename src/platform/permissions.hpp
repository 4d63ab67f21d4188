#pragma once
// The operating system's microphone and screen-recording permission services. Checks that need
// the audio input layer (the microphone and system-audio probes) are built on AudioBackend in the
// core; this interface holds only what the system itself answers or opens.

#include <expected>
#include <functional>
#include <string>

namespace pexalo {

// The system's raw microphone authorisation, numbered as the system numbers it.
enum class MicAuthorization : int { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class PermissionProvider {
 public:
  virtual ~PermissionProvider() = default;

  virtual MicAuthorization microphone_authorization() = 0;

  // Asks the user for microphone access. `completion` is called at most once, on any thread,
  // with the user's answer, possibly long after this call returned; an implementation that
  // gives up drops it without calling it.
  virtual void request_microphone_access(std::function<void(bool granted)> completion) = 0;

  // Asks for screen-recording access; the answer is not reported.
  virtual void request_screen_capture_access() = 0;

  // Open the system settings pane; an error text when the opener cannot be started.
  virtual std::expected<void, std::string> open_screen_capture_settings() = 0;
  virtual std::expected<void, std::string> open_microphone_settings() = 0;
};

}  // namespace pexalo
