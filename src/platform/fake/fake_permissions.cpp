/*
 * Keeps a status for microphone and screen recording and moves it when a mode is set or a request
 * arrives. A microphone request is answered at once through its completion, or parked in held_
 * until the test answers or drops it. A screen request changes screen_granted_, which is passed on
 * to the linked audio backend. One mutex guards all of this state; completions run after it is
 * released, so they may call the provider again.
 */
#include "platform/fake/fake_permissions.hpp"

namespace pexalo {

// Matches exactly, case included: "Granted" gives nullopt.
std::optional<FakePermissionMode> parse_fake_permission_mode(std::string_view text) {
  if (text == "granted") return FakePermissionMode::Granted;
  if (text == "denied") return FakePermissionMode::Denied;
  if (text == "granted-after-request") return FakePermissionMode::GrantedAfterRequest;
  return std::nullopt;
}

// Pushes the starting state to the backend, so the two agree before any setter runs.
FakePermissionProvider::FakePermissionProvider(FakeAudioBackend* backend) : backend_(backend) {
  std::lock_guard lock(mutex_);
  apply_screen_locked();
}

void FakePermissionProvider::set_microphone(FakePermissionMode mode) {
  std::lock_guard lock(mutex_);
  mic_mode_ = mode;
  switch (mode) {
    case FakePermissionMode::Granted:
      mic_status_ = MicAuthorization::Authorized;
      break;
    case FakePermissionMode::Denied:
      mic_status_ = MicAuthorization::Denied;
      break;
    case FakePermissionMode::GrantedAfterRequest:
      mic_status_ = MicAuthorization::NotDetermined;
      break;
  }
}

// The mode is derived too, so a later request fits the raw status: a restricted one maps to
// Denied, and a request leaves it unchanged.
void FakePermissionProvider::set_microphone_authorization(MicAuthorization raw) {
  std::lock_guard lock(mutex_);
  mic_status_ = raw;
  mic_mode_ = raw == MicAuthorization::Authorized      ? FakePermissionMode::Granted
              : raw == MicAuthorization::NotDetermined ? FakePermissionMode::GrantedAfterRequest
                                                       : FakePermissionMode::Denied;
}

void FakePermissionProvider::set_screen_capture(FakePermissionMode mode) {
  std::lock_guard lock(mutex_);
  screen_mode_ = mode;
  screen_granted_ = mode == FakePermissionMode::Granted;
  apply_screen_locked();
}

// The caller holds mutex_, which keeps the flag and the backend in step. Without a backend only
// the flag counts.
void FakePermissionProvider::apply_screen_locked() {
  if (backend_) backend_->set_system_audio_denied(!screen_granted_);
}

void FakePermissionProvider::hold_microphone_requests(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
}

// The caller holds mutex_. Only GrantedAfterRequest changes the status; otherwise the answer
// follows from the status already set.
bool FakePermissionProvider::answer_microphone_request_locked() {
  if (mic_mode_ == FakePermissionMode::GrantedAfterRequest) mic_status_ = MicAuthorization::Authorized;
  return mic_status_ == MicAuthorization::Authorized;
}

// Gives all held requests the same answer. hold_ stays as it was, so requests made afterwards may
// be held again.
void FakePermissionProvider::answer_held_requests() {
  std::vector<std::function<void(bool)>> held;
  bool granted = false;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
    granted = answer_microphone_request_locked();
  }
  for (auto& completion : held) completion(granted);
}

// The completions are destroyed when `held` goes out of scope, after the lock is released.
void FakePermissionProvider::drop_held_requests() {
  std::vector<std::function<void(bool)>> held;
  {
    std::lock_guard lock(mutex_);
    held.swap(held_);
  }
}

void FakePermissionProvider::set_open_settings_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  open_error_ = std::move(error);
}

bool FakePermissionProvider::screen_capture_granted() const {
  std::lock_guard lock(mutex_);
  return screen_granted_;
}

int FakePermissionProvider::microphone_requests() const {
  std::lock_guard lock(mutex_);
  return mic_requests_;
}

int FakePermissionProvider::screen_capture_requests() const {
  std::lock_guard lock(mutex_);
  return screen_requests_;
}

std::vector<std::string> FakePermissionProvider::opened_settings() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

MicAuthorization FakePermissionProvider::microphone_authorization() {
  std::lock_guard lock(mutex_);
  return mic_status_;
}

void FakePermissionProvider::request_microphone_access(std::function<void(bool granted)> completion) {
  bool granted = false;
  {
    std::lock_guard lock(mutex_);
    ++mic_requests_;
    if (hold_) {
      held_.push_back(std::move(completion));
      return;
    }
    granted = answer_microphone_request_locked();
  }
  completion(granted);
}

// Not affected by hold_. Under Denied the request is counted but changes nothing.
void FakePermissionProvider::request_screen_capture_access() {
  std::lock_guard lock(mutex_);
  ++screen_requests_;
  if (screen_mode_ == FakePermissionMode::GrantedAfterRequest) {
    screen_granted_ = true;
    apply_screen_locked();
  }
}

std::expected<void, std::string> FakePermissionProvider::open_screen_capture_settings() {
  std::lock_guard lock(mutex_);
  // A failed open is not added to opened_.
  if (open_error_) return std::unexpected(*open_error_);
  opened_.push_back("screen_capture");
  return {};
}

std::expected<void, std::string> FakePermissionProvider::open_microphone_settings() {
  std::lock_guard lock(mutex_);
  if (open_error_) return std::unexpected(*open_error_);
  opened_.push_back("microphone");
  return {};
}

}  // namespace pexalo
