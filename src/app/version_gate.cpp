/*
 * Asks the service whether the running version is still supported and turns a refusal into
 * restrictions, an event to the windows and a visible main window.
 * check_and_restrict_if_unsupported is the core: it builds the request from the gate's options,
 * sends it, parses the answer and acts on it. The start-up task, the pages' shared check and the
 * re-check after a recording all go through it. While a recording runs, the core only sets
 * version_check_deferred and emits the event; run_deferred_version_check later takes that flag and
 * runs the core again. Failures come back as text, so the caller decides what follows.
 */
#include "app/version_gate.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/updater.hpp"
#include "base/executor.hpp"
#include "base/http_client.hpp"
#include "base/json_util.hpp"
#include "base/log.hpp"
#include "build_config.hpp"

namespace pexalo {

namespace {

using json = nlohmann::json;
constexpr std::string_view kTarget = "pexalo::version_gate";
constexpr std::string_view kUnsupportedEvent = "version-unsupported";

// Gives an empty view for a status it does not list, which status_text takes as its cue to print
// the bare number. The 2xx codes are absent because the text is only needed for answers where
// `ok()` is false.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

// 404 gives `404 Not Found`, while the unlisted 418 gives just `418`.
std::string status_text(long status) {
  auto reason = reason_phrase(status);
  return reason.empty() ? fmt::format("{}", status) : fmt::format("{} {}", status, reason);
}

// A recording is in progress for the gate while it runs and neither its finalization nor its
// discard has failed.
bool recording_in_progress(App& app) {
  // Needs a container, which check_and_restrict_if_unsupported has checked before it calls this.
  // The guard lives until the return, so the three flags are read under one lock.
  auto guard = app.container->state->recording_state->read();
  return guard->is_recording && !guard->finalization_failed && !guard->discard_failed;
}

void emit_unsupported(App& app, const std::string& min_version) {
  if (!app.shell) {
    log_error(kTarget, "[VersionCheck] Failed to emit version-unsupported event: {}", "no shell");
    return;
  }
  // The payload is a JSON string holding only the minimum version, not the whole answer.
  if (auto r = app.shell->emit_all(kUnsupportedEvent, json(min_version)); !r) {
    log_error(kTarget, "[VersionCheck] Failed to emit version-unsupported event: {}", r.error());
  }
}

// Brings a hidden main window forward; a window whose visibility cannot be read counts as shown.
void surface_main_window(App& app) {
  if (!app.shell || !app.hooks || !app.shell->has_window("main")) return;
  auto visible = app.shell->is_window_visible("main");
  if (!visible || *visible) return;
  if (auto r = app.hooks->show_main_window(); !r) {
    log_error(kTarget, "[VersionCheck] Failed to surface window for force update: {}", r.error());
  }
}

}  // namespace

// nlohmann::json finds this by argument-dependent lookup, so its name and namespace must stay. The
// keys are the same ones parse_version_check_response reads.
void to_json(json& j, const VersionCheckResponse& r) {
  j = json::object();
  j["supported"] = r.supported;
  j["min_version"] = r.min_version;
}

std::expected<VersionCheckResponse, std::string> parse_version_check_response(std::string_view body) {
  auto parsed = parse_json_strict(body);
  if (!parsed) return std::unexpected(parsed.error());
  const json& j = *parsed;
  // Valid JSON of another kind stops here: the body `[]` gives `expected an object, found array`.
  if (!j.is_object()) return std::unexpected(fmt::format("expected an object, found {}", j.type_name()));
  VersionCheckResponse r;
  // Presence comes first because `operator[]` on a const json object has undefined behaviour for
  // an absent key.
  for (const char* key : {"supported", "min_version"}) {
    if (!j.contains(key)) return std::unexpected(fmt::format("missing field `{}`", key));
  }
  // `get<bool>()` would throw on another type; checking first turns that into an error text. A
  // value of 1 is refused too, as a number.
  if (!j["supported"].is_boolean()) {
    return std::unexpected(fmt::format("invalid type for `supported`: {}, expected a boolean", j["supported"].type_name()));
  }
  if (!j["min_version"].is_string()) {
    return std::unexpected(
        fmt::format("invalid type for `min_version`: {}, expected a string", j["min_version"].type_name()));
  }
  r.supported = j["supported"].get<bool>();
  r.min_version = j["min_version"].get<std::string>();
  return r;
}

VersionGate::VersionGate(VersionGateOptions options) : options_(std::move(options)) {
  if (options_.running_version.empty()) options_.running_version = build::kVersion;
}

std::string VersionGate::request_url(std::string_view base) const {
  // `base` is joined as it stands, so it should end without a slash. The encoding matters for a
  // build part: a bare `+` in a query is commonly read as a blank.
  return fmt::format("{}/api/version/check/?platform=desktop&version={}", base,
                     percent_encode_component(options_.running_version));
}

std::expected<VersionCheckResponse, std::string> check_and_restrict_if_unsupported(App& app) {
  auto gate = app.version_gate;
  if (!gate) return std::unexpected("Version check not configured");
  const std::string& version = gate->options().running_version;
  // Calling an empty std::function throws, so an unset callback yields an empty base instead.
  const std::string base = gate->options().api_base_url ? gate->options().api_base_url() : std::string();
  log_info(kTarget, "[VersionCheck] Checking min version: {} against {}", version, url_without_query(base));

  auto container = app.container;
  if (!container) return std::unexpected("Container not available");

  HttpRequest request;
  request.method = "GET";
  request.url = gate->request_url(base);
  request.timeout = gate->options().request_timeout;
  auto response = container->http_client->send(request);
  if (!response) return std::unexpected(fmt::format("Version check request failed: {}", response.error().message));

  // Only a missing response is a failure; a status such as 503 counts as a completed check.
  // Nothing is restricted then, and a deferred re-check does not stay pending because of it.
  if (!response->ok()) {
    log_info(kTarget, "[VersionCheck] Endpoint returned {}, assuming supported", status_text(response->status));
    return VersionCheckResponse{true, ""};
  }

  auto parsed = parse_version_check_response(response->body);
  if (!parsed) return std::unexpected(fmt::format("Failed to parse version check response: {}", parsed.error()));
  VersionCheckResponse result = std::move(*parsed);

  // Leaves features_restricted and the deferral flag as they are.
  if (result.supported) {
    log_info(kTarget, "[VersionCheck] Version {} is supported", version);
    return result;
  }

  if (recording_in_progress(app)) {
    log_info(kTarget,
             "[VersionCheck] Version {} is unsupported (min: {}), but a recording is in progress — deferring "
             "restrictions until the meeting ends",
             version, result.min_version);
    // The windows still learn of the refusal, but the features stay usable and the main window is
    // not brought forward until the re-check.
    container->state->version_check_deferred->store(true);
    emit_unsupported(app, result.min_version);
    return result;
  }

  log_info(kTarget, "[VersionCheck] Version {} is unsupported (min: {}), applying restrictions", version,
           result.min_version);
  // The restriction precedes the event, so a window reacting to it finds features_restricted
  // already set.
  apply_feature_restrictions(app);
  emit_unsupported(app, result.min_version);
  surface_main_window(app);
  return result;
}

// The first caller finds no valid future, publishes its own and runs `check` on its own thread;
// the others block on a copy of that future. `check` must not call run_shared on the same gate, as
// it would wait for itself.
VersionCheckResult VersionGate::run_shared(const std::function<VersionCheckResult()>& check) {
  std::shared_future<VersionCheckResult> running;
  std::promise<VersionCheckResult> promise;
  {
    std::lock_guard lock(flight_mutex_);
    // `running` is copied before in_flight_ is filled, so it stays invalid for the caller that has
    // to do the work. Both steps share one lock, or two callers could each start a check.
    running = in_flight_;
    if (!running.valid()) in_flight_ = promise.get_future().share();
  }
  if (running.valid()) {
    ++waiting_;
    auto answer = running.get();
    --waiting_;
    return answer;
  }

  auto finish = [&](auto&& settle) {
    {
      // The slot is emptied before the promise is settled, so a caller arriving after the answer
      // is out starts a fresh check instead of getting an old result.
      std::lock_guard lock(flight_mutex_);
      in_flight_ = {};
    }
    settle();
  };
  try {
    VersionCheckResult result = check();
    finish([&] { promise.set_value(result); });
    return result;
  } catch (...) {
    // A throwing check must empty the slot as well, or in_flight_ would stay valid and later
    // callers would never start a check again.
    finish([&] { promise.set_exception(std::current_exception()); });
    throw;
  }
}

VersionCheckResult check_min_version_shared(App& app) {
  auto gate = app.version_gate;
  if (!gate) return std::unexpected("Version check not configured");
  // Capturing `app` by reference is sound because run_shared calls the function before it returns.
  // The start-up and deferred checks bypass this sharing.
  return gate->run_shared([&app] { return check_and_restrict_if_unsupported(app); });
}

void apply_feature_restrictions(App& app) {
  auto container = app.container;
  if (!container) return;
  // Set ahead of the hooks test, so the restriction holds even when there are no hooks to call.
  container->state->features_restricted->store(true);
  // A failed step is logged and never stops the remaining ones.
  if (!app.hooks) return;
  if (auto r = app.hooks->hide_ask_panel(); !r) {
    log_error(kTarget, "Failed to hide Ask Pexalo panel on restriction: {}", r.error());
  }
  if (auto r = app.hooks->close_notification_panel(); !r) {
    log_error(kTarget, "Failed to close notification panel on restriction: {}", r.error());
  }
  if (auto r = app.hooks->stop_mic_monitoring(); !r) {
    log_error(kTarget, "Failed to stop mic monitoring on restriction: {}", r.error());
  }
  if (auto r = app.hooks->update_system_tray_menu(); !r) {
    log_error(kTarget, "Failed to update system tray menu: {}", r.error());
  }
}

void run_deferred_version_check(App& app) {
  if (!app.container) return;
  auto& deferred = *app.container->state->version_check_deferred;
  // The exchange lets only one of several simultaneous callers go on. It also clears the flag
  // before the check, which may set it again if a new recording has begun; clearing afterwards
  // would lose that.
  if (!deferred.exchange(false)) return;
  log_info(kTarget, "[VersionCheck] Recording ended — applying deferred version check");
  if (auto r = check_and_restrict_if_unsupported(app); !r) {
    deferred.store(true);
    log_error(kTarget, "[VersionCheck] Deferred re-check failed, keeping deferral pending: {}", r.error());
  }
}

std::expected<void, std::string> check_for_updates(App& app) {
  log_info(kTarget, "Checking for updates on app startup...");
  auto updater = app.updater;
  if (!updater) {
    log_error(kTarget, "Failed to check for updates: {}", "no updater configured");
    return std::unexpected("no updater configured");
  }
  auto found = updater->check();
  if (!found) {
    log_error(kTarget, "Failed to check for updates: {}", found.error());
    return std::unexpected(found.error());
  }
  // `found` holds two answers: the outer one says whether the check worked, the inner one whether
  // there is a newer release.
  if (!*found) {
    log_info(kTarget, "No update available");
  } else {
    log_info(kTarget, "Update available: {} -> {} (not installed — user-initiated via UpdateButton)",
             (*found)->current_version, (*found)->version);
  }
  return {};
}

void setup_auto_updater(App& app) {
  // A process that ends meanwhile skips the checks: its end waits for no version or update request,
  // so an update restart's new process finds this one gone.
  const CancellationToken* stopping = app.executor ? &app.executor->stopping() : nullptr;
  if (!app.clock->sleep_for(std::chrono::seconds(5), stopping)) return;
  log_info(kTarget, "Checking minimum version on app startup...");
  auto check = check_and_restrict_if_unsupported(app);
  // A failed check does not block the update check; only a definite "unsupported" does.
  if (!check) {
    log_error(kTarget, "Min version check failed: {}", check.error());
  } else if (!check->supported) {
    log_info(kTarget, "Version unsupported (min: {}), skipping CDN update check", check->min_version);
    return;
  }
  // Asked again because the version request may have taken its whole timeout, 5 s by default,
  // while a stop was requested.
  if (stopping && stopping->is_cancelled()) return;
  (void)check_for_updates(app);
}

}  // namespace pexalo
