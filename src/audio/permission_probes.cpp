/*
 * Asks for and checks audio permission in two ways: through the system's PermissionProvider, and
 * by opening a capture stream whose samples are thrown away and judging by whether that succeeds.
 * The functions share no state between calls. The answer to an access request reaches the waiting
 * caller through a one-shot channel, from whichever thread the provider answers on.
 */
#include "audio/permission_probes.hpp"

#include <mutex>
#include <optional>

#include "audio/stream.hpp"
#include "base/log.hpp"
#include "base/oneshot.hpp"

namespace pexalo {

namespace {
constexpr std::string_view kTarget = "pexalo::commands::permissions";
}

std::string_view to_string(MicPermissionStatus status) {
  switch (status) {
    case MicPermissionStatus::NotDetermined:
      return "NotDetermined";
    case MicPermissionStatus::Denied:
      return "Denied";
    case MicPermissionStatus::Authorized:
      return "Authorized";
  }
  // Reached only by a value outside the enumerators, which then reads as no access.
  return "Denied";
}

MicPermissionStatus map_mic_authorization(MicAuthorization raw) {
  switch (raw) {
    case MicAuthorization::NotDetermined:
      return MicPermissionStatus::NotDetermined;
    case MicAuthorization::Authorized:
      return MicPermissionStatus::Authorized;
    // Every status other than the two above counts as Denied, including values this switch does
    // not know.
    default:
      return MicPermissionStatus::Denied;
  }
}

MicPermissionStatus native_microphone_permission_status(PermissionProvider& provider) {
  const MicAuthorization raw = provider.microphone_authorization();
  log_info(kTarget, "🎤 [NATIVE MIC CHECK] PulseAudio authorization status: {} (3=authorized)",
           static_cast<int>(raw));
  return map_mic_authorization(raw);
}

std::expected<bool, std::string> request_native_microphone_access(PermissionProvider& provider) {
  // The completion may run on any thread and more than once; only its first call answers.
  struct Slot {
    std::mutex mutex;
    std::optional<OneShotSender<bool>> sender;
  };
  auto [tx, rx] = make_oneshot<bool>();
  auto slot = std::make_shared<Slot>();
  slot->sender.emplace(std::move(tx));
  provider.request_microphone_access([slot](bool granted) {
    std::optional<OneShotSender<bool>> sender;
    {
      std::lock_guard lock(slot->mutex);
      // Swapping under the lock leaves the slot empty, so of several racing calls exactly one
      // finds a sender and the others do nothing. The answer is sent after the lock is released.
      sender.swap(slot->sender);
    }
    if (sender) sender->send(granted);
  });
  // Were this reference kept, a provider that drops the completion without calling it would leave
  // the sending end alive here, and recv() below would wait forever instead of reporting a closed
  // channel.
  slot.reset();  // only the completion keeps the sending end now

  auto answer = rx.recv();
  if (!answer) return std::unexpected(fmt::format("Failed to receive permission result: {}", kAnswerClosedText));
  log_info(kTarget, "🎤 [NATIVE MIC REQUEST] PulseAudio requestAccess result: {}", *answer.item);
  return *answer.item;
}

std::expected<void, std::string> trigger_audio_permission(AudioBackend& backend, Clock& clock) {
  log_info(kTarget, "Triggering audio permission");
  // The steps run in the order a real capture needs: device, config, build, play. The first one
  // that fails ends the probe with its own error text, and a stream already built is destroyed on
  // return.
  auto device = backend.default_host().default_input_device();
  if (!device) return std::unexpected("No default input device found");
  auto config = device->default_input_config();
  if (!config) return std::unexpected(config.error());

  InputCallback<float> discard = [](std::span<const float>) {};
  StreamErrorCallback on_error = [](const std::string& e) { log_error(kTarget, "Error in audio stream: {}", e); };
  auto stream = device->build_input_stream(StreamConfig{config->channels, config->sample_rate, std::nullopt},
                                           InputDataCallback(std::move(discard)), std::move(on_error));
  if (!stream) return std::unexpected(stream.error());
  if (auto played = (*stream)->play(); !played) return std::unexpected(played.error());
  clock.sleep_for(std::chrono::milliseconds(100));
  // Destroys the stream before returning, so the microphone is not held after the probe.
  stream->reset();
  return {};
}

std::expected<void, std::string> trigger_permission_request(AudioBackend& backend, Clock& clock) {
  auto r = trigger_audio_permission(backend, clock);
  if (!r) {
    log_error(kTarget, "Failed to trigger permission: {}", r.error());
    return std::unexpected(fmt::format("Failed to request permission: {}", r.error()));
  }
  return {};
}

std::expected<AudioDevice, std::string> get_output_device(AudioBackend& backend) {
  auto device = default_output_device(backend);
  // The precise reason goes only to the log; callers get one fixed text.
  if (!device) {
    log_info(kTarget, "🔊 Cannot get output device: {}", device.error());
    return std::unexpected("Cannot get output device");
  }
  log_info(kTarget, "🔊 Got output device: {}", device->display());
  return device;
}

bool test_output_device_permission(AudioBackend& backend, const AudioDevice& device) {
  log_info(kTarget, "🔊 [OUTPUT TEST] Testing permission for device: {}", device.display());
  log_info(kTarget, "🔊 [OUTPUT TEST] Getting device and config...");
  // Uses the same lookup as a real capture, so a device that has disappeared or has no usable
  // config also gives false, not just one whose access is refused.
  auto found = get_device_and_config(backend, device);
  if (!found) {
    log_info(kTarget, "🔊 [OUTPUT TEST] ❌ Failed to get device config: {}", found.error());
    return false;
  }
  log_info(kTarget, "🔊 [OUTPUT TEST] Got device and config, testing stream creation...");
  // The buffer size is left to the backend and both callbacks ignore what they get, since only the
  // result of the build matters. The stream is destroyed when the function returns.
  auto stream = found->device->build_input_stream(
      StreamConfig{found->config.channels, found->config.sample_rate, std::nullopt},
      InputDataCallback(InputCallback<float>([](std::span<const float>) {})), [](const std::string&) {});
  if (!stream) {
    log_info(kTarget, "🔊 [OUTPUT TEST] ❌ Stream creation failed: {} — assuming no permission", stream.error());
    return false;
  }
  log_info(kTarget, "🔊 [OUTPUT TEST] ✅ Successfully created stream - permission granted");
  return true;
}

}  // namespace pexalo
