#pragma once
// The capture watchdog's reports to the error-reporting service. Each report carries its tags for
// that one message only, so they do not stick to later events.

#include <memory>
#include <string_view>

#include "app/error_reporting.hpp"
#include "services/recording/capture_sentinel.hpp"

namespace pexalo {

class CaptureReporter {
 public:
  virtual ~CaptureReporter() = default;
  virtual void breadcrumb(Breadcrumb crumb) = 0;
  virtual void message(std::string_view text, ReportLevel level, const Tags& tags) = 0;
};

// Reports through the process's error-reporting hub (nothing is sent while it is inactive).
std::shared_ptr<CaptureReporter> process_capture_reporter();

inline constexpr std::string_view kCaptureDegradedMessage = "Desktop capture degraded — one source dead, continuing";
inline constexpr std::string_view kCaptureFailureMessage = "Desktop capture failure — no samples flowing";

// Warning with capture_stage "mid" and capture_source "mic" / "system".
void report_capture_degraded(CaptureReporter& reporter, CaptureSource source);
// Error with capture_stage "start" / "mid" and capture_source "both".
void report_capture_failure(CaptureReporter& reporter, CaptureStage stage);

}  // namespace pexalo
