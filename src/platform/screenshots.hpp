#pragma once
// Screenshots for the ask panel: an interactive capture (the user drags out a region) and a silent
// capture of one application's window (or of the screen when no application is named). Each
// writes a new PNG file and answers its full path.
//
// - CaptureResult: the path of the file written; nullopt when no file was written (the user
//   abandoned the selection, or the capture tool failed); an error text when the capture could not
//   be tried (no folder, no tool, no window of the application).
// - ScreenshotService: the two captures. Both block the caller for as long as the capture takes
//   (the user's selection, for the interactive one), so they are called only from executor tasks,
//   never on the main thread. Any thread, several at once.
// - ScreenImageSource: what the display tells for a silent capture: an application's window and
//   the pixels of a window or of the whole screen. Any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/applications.hpp"

namespace pexalo {

using CaptureResult = std::expected<std::optional<std::string>, std::string>;

class ScreenshotService {
 public:
  virtual ~ScreenshotService() = default;
  virtual CaptureResult capture_native() = 0;
  // `pid` absent: the whole screen. Present: the process's first shown window only; a process
  // without one is an error, never a capture of the screen.
  virtual CaptureResult capture_silent(std::optional<uint32_t> pid) = 0;
};

class ScreenImageSource {
 public:
  virtual ~ScreenImageSource() = default;
  // The process's first shown top-level window; nullopt when it has none. An error when the
  // display cannot be asked.
  virtual std::expected<std::optional<uint32_t>, std::string> window_of_pid(uint32_t pid) = 0;
  // The pixels of the window as it shows on screen (the part inside the screen), or of the whole
  // screen for nullopt; fully opaque.
  virtual std::expected<IconImage, std::string> grab(std::optional<uint32_t> window) = 0;
};

}  // namespace pexalo
