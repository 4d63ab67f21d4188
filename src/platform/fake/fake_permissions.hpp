#pragma once
// Scriptable permission provider for tests and the test host. Each permission is in one of three
// modes, changeable at any time from any thread:
// - granted: the check answers yes; a request answers yes;
// - denied: the check answers no, also after a request;
// - granted after a request: the check answers no (microphone: not determined) until a request,
//   which answers yes and grants it.
// Screen recording acts on the fake audio backend when one is linked: while it is not granted,
// streams on system-audio sources cannot be built, so the system-audio probe answers no.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_audio.hpp"
#include "platform/permissions.hpp"

namespace pexalo {

enum class FakePermissionMode { Granted, Denied, GrantedAfterRequest };

// "granted", "denied", "granted-after-request".
std::optional<FakePermissionMode> parse_fake_permission_mode(std::string_view text);

class FakePermissionProvider final : public PermissionProvider {
 public:
  explicit FakePermissionProvider(FakeAudioBackend* backend = nullptr);

  void set_microphone(FakePermissionMode mode);
  // The raw status, for cases the modes do not cover (restricted).
  void set_microphone_authorization(MicAuthorization raw);
  void set_screen_capture(FakePermissionMode mode);

  // While held, microphone requests wait for answer_held_requests() before they are answered.
  void hold_microphone_requests(bool hold);
  void answer_held_requests();
  // Held requests are dropped unanswered.
  void drop_held_requests();

  void set_open_settings_error(std::optional<std::string> error);

  bool screen_capture_granted() const;
  int microphone_requests() const;
  int screen_capture_requests() const;
  // "screen_capture" / "microphone", in call order.
  std::vector<std::string> opened_settings() const;

  MicAuthorization microphone_authorization() override;
  void request_microphone_access(std::function<void(bool granted)> completion) override;
  void request_screen_capture_access() override;
  std::expected<void, std::string> open_screen_capture_settings() override;
  std::expected<void, std::string> open_microphone_settings() override;

 private:
  bool answer_microphone_request_locked();
  void apply_screen_locked();

  FakeAudioBackend* backend_;
  mutable std::mutex mutex_;
  FakePermissionMode mic_mode_ = FakePermissionMode::Granted;
  MicAuthorization mic_status_ = MicAuthorization::Authorized;
  FakePermissionMode screen_mode_ = FakePermissionMode::Granted;
  bool screen_granted_ = true;
  bool hold_ = false;
  std::vector<std::function<void(bool)>> held_;
  std::optional<std::string> open_error_;
  int mic_requests_ = 0;
  int screen_requests_ = 0;
  std::vector<std::string> opened_;
};

}  // namespace pexalo
