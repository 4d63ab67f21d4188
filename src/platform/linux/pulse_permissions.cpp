/*
 * Answers microphone permission questions by probing the audio server afresh on each call, while
 * the screen-recording and settings calls only write a log line and the settings calls then report
 * success.
 */
#include "platform/linux/pulse_permissions.hpp"

#include "base/log.hpp"
#include "platform/linux/pulse_audio_backend.hpp"

namespace pexalo {

namespace {
constexpr std::string_view kTarget = "pexalo::platform::linux::permissions";
constexpr auto kProbeTimeout = std::chrono::milliseconds(2000);
}  // namespace

PulsePermissionProvider::PulsePermissionProvider(std::optional<std::string> server) : server_(std::move(server)) {}

// Nothing is cached, so the answer follows a server that starts or stops between calls. The reason
// for a failure goes to the log; callers see only false.
bool PulsePermissionProvider::server_answers() {
  auto r = pulse_server_answers(server_, kProbeTimeout);
  if (!r) log_info(kTarget, "Audio access unavailable: {}", r.error());
  return r.has_value();
}

MicAuthorization PulsePermissionProvider::microphone_authorization() {
  return server_answers() ? MicAuthorization::Authorized : MicAuthorization::Denied;
}

// The completion runs on the calling thread, after the probe and before this returns. It must not
// be empty: calling an empty std::function throws.
void PulsePermissionProvider::request_microphone_access(std::function<void(bool granted)> completion) {
  log_info(kTarget, "No microphone permission prompt on this desktop: access follows the audio server");
  completion(server_answers());
}

void PulsePermissionProvider::request_screen_capture_access() {
  log_info(kTarget, "No screen-recording permission prompt on this desktop: nothing to request");
}

std::expected<void, std::string> PulsePermissionProvider::open_screen_capture_settings() {
  log_info(kTarget, "No screen-recording settings pane on this desktop: nothing to open");
  return {};
}

std::expected<void, std::string> PulsePermissionProvider::open_microphone_settings() {
  log_info(kTarget, "No microphone settings pane on this desktop: nothing to open");
  return {};
}

}  // namespace pexalo
