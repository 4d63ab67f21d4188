/*
 * Both public functions hand a lambda to run_job, which looks up the service, calls it on the
 * current thread and turns exceptions into errors.
 */
#include "services/screenshots/capture_jobs.hpp"

#include <fmt/format.h>

#include <exception>

#include "app/app.hpp"

namespace pexalo {

namespace {

template <class Capture>
CaptureJobEnd run_job(App& app, Capture capture) {
  ScreenshotService* service = app.screenshots;
  // The explicit CaptureResult puts this text in the inner expected: the job finished, the capture
  // failed. A bare std::unexpected would mark the job itself as failed.
  if (!service) return CaptureResult(std::unexpected(std::string(kScreenshotsNotAvailable)));
  try {
    return capture(*service);
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Blocking task panicked: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("Blocking task panicked: unknown exception"));
  }
}

}  // namespace

CaptureJobEnd run_interactive_capture_job(App& app) {
  return run_job(app, [](ScreenshotService& s) { return s.capture_native(); });
}

CaptureJobEnd run_silent_capture_job(App& app, std::optional<uint32_t> pid) {
  return run_job(app, [pid](ScreenshotService& s) { return s.capture_silent(pid); });
}

}  // namespace pexalo
