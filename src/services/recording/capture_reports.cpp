/*
 * Turns the capture watchdog's verdicts into tagged messages: the two report functions fix text,
 * level and tags, and the reporter passed in delivers them, so the hub can be replaced by another
 * CaptureReporter.
 */
#include "services/recording/capture_reports.hpp"

#include <string>

namespace pexalo {

namespace {

class HubCaptureReporter final : public CaptureReporter {
 public:
  void breadcrumb(Breadcrumb crumb) override { add_report_breadcrumb(std::move(crumb)); }
  void message(std::string_view text, ReportLevel level, const Tags& tags) override {
    report_message(text, level, tags);
  }
};

}  // namespace

std::shared_ptr<CaptureReporter> process_capture_reporter() {
  // Built on the first call, which the language makes thread-safe, then shared by later callers;
  // it holds no state.
  static const auto reporter = std::make_shared<HubCaptureReporter>();
  return reporter;
}

void report_capture_degraded(CaptureReporter& reporter, CaptureSource source) {
  reporter.message(kCaptureDegradedMessage, ReportLevel::Warning,
                   Tags{{"capture_stage", "mid"}, {"capture_source", std::string(capture_source_name(source))}});
}

void report_capture_failure(CaptureReporter& reporter, CaptureStage stage) {
  reporter.message(kCaptureFailureMessage, ReportLevel::Error,
                   Tags{{"capture_stage", std::string(capture_stage_name(stage))}, {"capture_source", "both"}});
}

}  // namespace pexalo
