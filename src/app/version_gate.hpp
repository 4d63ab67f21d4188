#pragma once
// The minimum-version gate: asks the service whether the running version is still supported and,
// when it is not, restricts the application's own features and tells every window
// ("version-unsupported"). A running recording is never disturbed: the restriction is then
// deferred until the recording's clean-up runs the check again.
//
// Threads: checks run on executor tasks, several possibly at once; nothing serialises them and
// the restriction steps are safe to repeat. The recording state is read under its reader lock,
// which is released before anything else happens.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace pexalo {

struct App;

// The service's answer, and the result of a check.
struct VersionCheckResponse {
  bool supported = true;
  std::string min_version;
  bool operator==(const VersionCheckResponse&) const = default;
};

void to_json(nlohmann::json& j, const VersionCheckResponse& r);
// Both keys are required; other keys are ignored. The error is the cause's text.
std::expected<VersionCheckResponse, std::string> parse_version_check_response(std::string_view body);

struct VersionGateOptions {
  // The current API base address, read before every request.
  std::function<std::string()> api_base_url;
  // The running version as major.minor.patch with any pre-release and build parts.
  std::string running_version;
  std::chrono::milliseconds request_timeout{5000};
};

using VersionCheckResult = std::expected<VersionCheckResponse, std::string>;

class VersionGate {
 public:
  explicit VersionGate(VersionGateOptions options);
  const VersionGateOptions& options() const { return options_; }

  // The request address under `api_base`; the version is percent-encoded as a query value.
  std::string request_url(std::string_view api_base) const;

  // Runs `check` unless one started through here is still running; a caller that arrives meanwhile
  // waits for that one and gets its answer.
  VersionCheckResult run_shared(const std::function<VersionCheckResult()>& check);
  // Callers of run_shared now waiting for another's check.
  int waiting() const { return waiting_.load(); }

 private:
  VersionGateOptions options_;
  std::atomic<int> waiting_{0};
  std::mutex flight_mutex_;
  std::shared_future<VersionCheckResult> in_flight_;
};

// The check; a failure text for every failure (no container, no gate, transport, unreadable
// answer). A status outside 200..299 counts as supported.
std::expected<VersionCheckResponse, std::string> check_and_restrict_if_unsupported(App& app);

// The pages' check: windows that ask at the same time share one request, and each gets the answer.
VersionCheckResult check_min_version_shared(App& app);

// Sets `features_restricted`, hides the ask panel, closes the notification panel, stops the
// meeting monitor and rebuilds the tray menu, in this order. Never fails.
void apply_feature_restrictions(App& app);

// Called after a recording's clean-up: when a restriction was deferred, checks again (which now
// restricts if the version is still unsupported). A failed re-check keeps the deferral pending.
void run_deferred_version_check(App& app);

// The start-up task: waits 5 s on the app's clock, checks the version, and unless the version is
// unsupported asks the updater for a newer release (which is only logged).
void setup_auto_updater(App& app);

// Asks the updater for a newer release and logs what it finds; the error is the updater's text.
std::expected<void, std::string> check_for_updates(App& app);

}  // namespace pexalo
