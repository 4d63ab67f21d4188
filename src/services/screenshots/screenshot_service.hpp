#pragma once
// The screenshot service over the desktop: files in the folder "screenshots" of the app data
// directory, the interactive capture through a selection tool, the silent capture from the display.
//
// Guarantees of every capture, in this order:
//   - the folder exists (with any missing parents) and has mode 0700;
//   - PNG files of the folder last modified more than 7 days ago are deleted (cleanup_old_screenshots);
//   - the new file is created empty with mode 0600 under a name no other file has:
//     "screenshot_YYYYMMDD_HHMMSS_mmm.png" (interactive) or "context_YYYYMMDD_HHMMSS_mmm.png"
//     (silent), local time; a name already taken gets "_2", "_3", ... before ".png", so a capture
//     never writes over an earlier one.
// Interactive: the tool runs by its absolute path with "-s", "-u" and the file's path, inheriting
// the standard streams, with a private umask. The answer is the path when the tool exited with 0 and
// the file holds data; otherwise no path (a file the tool left empty is removed, one it wrote stays
// for the clean-up). A tool that cannot be started is the error "Failed to launch {name}: {cause}".
// When `stopping` is cancelled (the process ends) a running tool is sent SIGTERM.
// Silent: with a pid, only the process's first shown window, and an error when it has none (never
// the whole screen); without one, the whole screen. The pixels are written as PNG.
// Errors: "Failed to resolve app data dir: {}", "Failed to create screenshots dir: {}",
// "Non-UTF-8 path", "Failed to create screenshot file: {}", "Failed to launch {}: {}",
// "No window of process {} to capture", "Failed to capture the screen: {}",
// "Failed to write screenshot: {}". After an error no new file is left behind.
//
// No state between calls: any thread, several captures at once.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellation.hpp"
#include "platform/screenshots.hpp"

namespace pexalo {

inline constexpr std::chrono::seconds kScreenshotRetention{604800};
inline constexpr const char* kDefaultSelectionTool = "/usr/bin/maim";

// Deletes the entries of `folder` whose extension is exactly "png" and whose own modification time
// (a link's, not its target's) is strictly earlier than `now` minus the retention. A deletion that
// fails logs "[SCREENSHOTS] Failed to remove old screenshot \"{}\": {}" and the rest go on; a folder
// that cannot be listed deletes nothing.
void cleanup_old_screenshots(const std::filesystem::path& folder,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// How a capture tool ended: its exit code, or nullopt when a signal ended it.
using ToolExit = std::optional<int>;

// Runs `program` (an absolute path) with `args`, inheriting the standard streams and no other
// descriptors, with umask 077, and waits for it. The error text names why it could not be started.
std::expected<ToolExit, std::string> run_capture_tool(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      const CancellationToken* stopping = nullptr);

class DesktopScreenshotService final : public ScreenshotService {
 public:
  struct Options {
    std::filesystem::path data_dir;  // empty: "Failed to resolve app data dir"
    std::filesystem::path selection_tool = kDefaultSelectionTool;
    ScreenImageSource* screen = nullptr;  // null: silent captures fail
    std::optional<CancellationToken> stopping;
    // The wall clock that names the files (tests pin it).
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  };
  explicit DesktopScreenshotService(Options options);

  CaptureResult capture_native() override;
  CaptureResult capture_silent(std::optional<uint32_t> pid) override;

 private:
  struct Target;
  // The folder, made private and cleaned up.
  std::expected<std::filesystem::path, std::string> prepare_folder();
  // A new empty file of the folder under a name of its own, open for writing.
  std::expected<Target, std::string> reserve(const std::filesystem::path& folder, const char* prefix);

  Options options_;
};

}  // namespace pexalo
