/*
 * Answers the pages' questions about microphone and screen-recording access, triggers the system's
 * requests and opens the matching settings. A handler first fetches the permission provider, the
 * audio backend or both from the App and rejects if one is absent. Actions then answer JSON null,
 * checks answer a boolean. Access that is not granted is therefore a successful answer of false,
 * while a rejection means that the check itself could not be carried out.
 */
#include "commands/permissions.hpp"

#include <nlohmann/json.hpp>

#include "audio/permission_probes.hpp"
#include "base/log.hpp"
#include "platform/audio_backend.hpp"
#include "platform/permissions.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::commands::permissions";

using json = nlohmann::json;

// On success the pointer is not null, so handlers dereference it without a further test. The text
// is for a setup error, not for a denied permission.
std::expected<PermissionProvider*, std::string> provider_of(CommandCall& call) {
  if (!call.app.permissions) return std::unexpected("Internal error: no permission provider");
  return call.app.permissions;
}

// Same contract as provider_of, for the commands that probe a device instead of asking the
// provider.
std::expected<AudioBackend*, std::string> backend_of(CommandCall& call) {
  if (!call.app.audio_backend) return std::unexpected("Internal error: no audio backend");
  return call.app.audio_backend;
}

// The system-audio probe on the default system-audio source.
std::expected<bool, std::string> probe_output(AudioBackend& backend) {
  // Finding no device is an error and not a denial: the caller gets the text instead of false.
  auto device = get_output_device(backend);
  if (!device) return std::unexpected(device.error());
  return test_output_device_permission(backend, *device);
}

}  // namespace

std::expected<void, std::string> register_permissions_commands(Dispatcher& d) {
  auto add = [&d](std::string_view name, CommandHandler handler) -> std::expected<void, std::string> {
    return d.add(name, std::move(handler));
  };
  // Reused for each registration. It is tested after each add, so the first refused name returns
  // at once and the later commands stay unregistered.
  std::expected<void, std::string> r;

  r = add("open_screen_capture_settings", [](CommandCall& c) -> CommandResult {
    auto p = provider_of(c);
    if (!p) return std::unexpected(p.error());
    log_info(kTarget, "🖥️ [SETTINGS] Opening screen capture system settings");
    // The prefix separates a settings pane that did not open from a missing provider, which is
    // reported without it.
    if (auto opened = (*p)->open_screen_capture_settings(); !opened) {
      return std::unexpected(fmt::format("Failed to open settings: {}", opened.error()));
    }
    return json(nullptr);
  });
  if (!r) return r;

  r = add("open_microphone_settings", [](CommandCall& c) -> CommandResult {
    auto p = provider_of(c);
    if (!p) return std::unexpected(p.error());
    log_info(kTarget, "🎤 [SETTINGS] Opening microphone system settings");
    if (auto opened = (*p)->open_microphone_settings(); !opened) {
      return std::unexpected(fmt::format("Failed to open settings: {}", opened.error()));
    }
    return json(nullptr);
  });
  if (!r) return r;

  r = add("trigger_screen_capture_permission_request", [](CommandCall& c) -> CommandResult {
    auto p = provider_of(c);
    if (!p) return std::unexpected(p.error());
    log_info(kTarget, "🖥️ [SCREEN PERMISSION] Triggering screen capture permission request");
    (*p)->request_screen_capture_access();
    // Says only that the request was made. The resulting state comes from
    // check_screen_capture_permission.
    return json(nullptr);
  });
  if (!r) return r;

  r = add("trigger_microphone_permission_request", [](CommandCall& c) -> CommandResult {
    auto p = provider_of(c);
    if (!p) return std::unexpected(p.error());
    log_info(kTarget, "🎤 [MIC PERMISSION] Requesting microphone permission via AVFoundation");
    // The user's choice is logged but not returned: a refusal still answers null, and only a
    // request that fails rejects. A page that needs the choice asks check_microphone_permission
    // afterwards.
    auto granted = request_native_microphone_access(**p);
    if (!granted) return std::unexpected(granted.error());
    log_info(kTarget, "🎤 [MIC PERMISSION] User responded, granted: {}", *granted);
    return json(nullptr);
  });
  if (!r) return r;

  r = add("trigger_audio_permission_request", [](CommandCall& c) -> CommandResult {
    auto b = backend_of(c);
    if (!b) return std::unexpected(b.error());
    log_info(kTarget, "Triggering audio permission request for setup guide");
    // Goes through the audio backend, not the permission provider, and relies on the App's clock
    // being set.
    if (auto t = trigger_permission_request(**b, *c.app.clock); !t) return std::unexpected(t.error());
    return json(nullptr);
  });
  if (!r) return r;

  r = add("check_screen_capture_permission", [](CommandCall& c) -> CommandResult {
    auto b = backend_of(c);
    if (!b) return std::unexpected(b.error());
    log_info(kTarget, "🖥️ [SCREEN PERMISSION CHECK] Checking screen capture permission only");
    // Judged by probing the default output device, not by asking the provider, so a device that
    // cannot be found rejects instead of answering false.
    auto permitted = probe_output(**b);
    if (!permitted) return std::unexpected(permitted.error());
    log_info(kTarget, "🖥️ [SCREEN PERMISSION CHECK] Screen capture permission result: {}", *permitted);
    return json(*permitted);
  });
  if (!r) return r;

  r = add("check_microphone_permission", [](CommandCall& c) -> CommandResult {
    auto p = provider_of(c);
    if (!p) return std::unexpected(p.error());
    log_info(kTarget, "🎤 [MIC PERMISSION CHECK] Using the PulseAudio server (reachable means authorized)");
    // A status other than Authorized counts as false, so the page cannot tell an undecided
    // permission from a refused one.
    const bool granted = native_microphone_permission_status(**p) == MicPermissionStatus::Authorized;
    log_info(kTarget, "🎤 [MIC PERMISSION CHECK] Microphone permission result: {}", granted);
    return json(granted);
  });
  if (!r) return r;

  r = add("check_audio_permissions", [](CommandCall& c) -> CommandResult {
    auto p = provider_of(c);
    if (!p) return std::unexpected(p.error());
    auto b = backend_of(c);
    if (!b) return std::unexpected(b.error());
    log_info(kTarget, "🔊 [PERMISSION CHECK] Starting audio permissions check (macOS)");
    const bool input = native_microphone_permission_status(**p) == MicPermissionStatus::Authorized;
    // Runs even when the microphone is already known to be denied, so a probe error rejects the
    // whole command: input false with a failing probe gives a rejection, not false.
    auto output = probe_output(**b);
    if (!output) return std::unexpected(output.error());
    // Both sides must hold: input true and output false gives false. The answer does not say which
    // side is missing; the log line below does.
    const bool overall = input && *output;
    log_info(kTarget, "🔊 [PERMISSION CHECK] Final result - Input: {}, Output: {}, Overall: {}", input, *output,
             overall);
    return json(overall);
  });
  return r;
}

}  // namespace pexalo
