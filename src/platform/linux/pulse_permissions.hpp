#pragma once
// Microphone and screen-recording permissions on a PulseAudio desktop: there is no per-application
// permission store, so access counts as granted while the audio server answers. There is no
// prompt and no settings pane: requests and settings calls only log.

#include <optional>
#include <string>

#include "platform/permissions.hpp"

namespace pexalo {

class PulsePermissionProvider final : public PermissionProvider {
 public:
  explicit PulsePermissionProvider(std::optional<std::string> server = std::nullopt);

  MicAuthorization microphone_authorization() override;
  void request_microphone_access(std::function<void(bool granted)> completion) override;
  void request_screen_capture_access() override;
  std::expected<void, std::string> open_screen_capture_settings() override;
  std::expected<void, std::string> open_microphone_settings() override;

 private:
  bool server_answers();
  std::optional<std::string> server_;
};

}  // namespace pexalo
