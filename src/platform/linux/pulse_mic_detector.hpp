#pragma once
// Microphone-use detection on the audio server: the recording streams (source-outputs) of other
// programs, classified by classify_source_outputs. The detector keeps one connection subscribed to
// the server's stream and source changes: a pass lists the streams (over a short-lived connection,
// bounded by a time-out) only when something changed since the last listing, and otherwise answers
// the last listing again at once. Without that subscription (the server refused it or the
// connection ended; the next pass tries again) every pass lists. A pass that cannot reach the
// server or runs out of time is an error (the monitor then keeps its previous state).

#include <chrono>
#include <memory>
#include <optional>

#include "base/clock.hpp"
#include "services/detection/mic_detection.hpp"

namespace pexalo::linux_platform {

class SourceOutputWatch;

class PulseMicDetector final : public MicDetector {
 public:
  explicit PulseMicDetector(Clock& clock = real_clock(),
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  ~PulseMicDetector() override;

  std::expected<MicUsageState, std::string> check_mic_usage() override;
  std::string detector_name() const override;

 private:
  Clock& clock_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<SourceOutputWatch> watch_;
  std::optional<MicUsageState> last_;  // the last listing's answer while the watch holds
};

// The recording streams of the server (PULSE_SERVER or the default), or an error text.
std::expected<std::vector<SourceOutputRecord>, std::string> list_source_outputs(std::chrono::milliseconds timeout);

// The platform's detector factory: the system-log detector where the system log tool exists,
// else the audio-server detector.
MicDetectorFactory platform_mic_detector_factory(Clock& clock = real_clock());

}  // namespace pexalo::linux_platform
