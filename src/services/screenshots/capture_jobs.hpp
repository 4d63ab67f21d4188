#pragma once
// The capture jobs that the screenshot commands and the capture shortcut run: one capture of the
// application's screenshot service, on the calling executor task (captures block for as long as
// the user selects, which executor tasks may).
//
// A job answers the capture's own result unchanged (a path, no path, or the capture's error text),
// or, when the capture threw, the error "Blocking task panicked: {}" as the job's own failure, so
// that callers can tell a failed capture from a job that ended abnormally. Without a screenshot
// service the capture's error is "Screenshots are not available".

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/screenshots.hpp"

namespace pexalo {

struct App;

inline constexpr std::string_view kScreenshotsNotAvailable = "Screenshots are not available";

using CaptureJobEnd = std::expected<CaptureResult, std::string>;

CaptureJobEnd run_interactive_capture_job(App& app);
CaptureJobEnd run_silent_capture_job(App& app, std::optional<uint32_t> pid);

}  // namespace pexalo
