#pragma once
// What the desktop tells about its applications: the one in front, the running ones, their
// names, icons and process start times. The context-capture service (services/context/) builds
// the answers the pages get from these facts; an implementation only reports them.
//
// Every operation may block on the desktop (a display server round trip, /proc) and may be
// called from any thread at the same time as the others. Errors are plain texts and mean the
// desktop could not be asked at all (no display); an application that cannot be read is reported
// with absent fields instead.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace pexalo {

// An application as the desktop reports it. `pid` is signed as the desktop gives it: 0 or less
// means the process is unknown (a window without a process id, or one of another machine).
struct DesktopApplication {
  int64_t pid = 0;
  std::optional<std::string> name;  // display name; absent when it cannot be told
  // A regular application: one that shows a normal window in the task list.
  bool regular = true;
  bool operator==(const DesktopApplication&) const = default;
};

// An icon as pixels: `width` x `height`, row by row, each 0xAARRGGBB with straight
// (not premultiplied) alpha.
struct IconImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> argb;
  bool operator==(const IconImage&) const = default;
};

class ApplicationSource {
 public:
  virtual ~ApplicationSource() = default;
  // The application of the window in front; nullopt when no window is in front.
  virtual std::expected<std::optional<DesktopApplication>, std::string> frontmost_application() = 0;
  // The running applications in the desktop's own order (one entry per process).
  virtual std::expected<std::vector<DesktopApplication>, std::string> running_applications() = 0;
  // The processes that own a window on the desktop, shown or not; empty when the desktop cannot
  // tell (then every regular application counts as owning one).
  virtual std::vector<int64_t> window_owners() = 0;
  // The icon the application's windows carry, in the size closest to 32 x 32 (the smallest one
  // of at least 32 x 32, else the largest); nullopt when it has none.
  virtual std::optional<IconImage> application_icon(uint32_t pid) = 0;
  // When the process started (an opaque, monotonic count): tells a process from a later one that
  // got the same process id. nullopt when no such process runs.
  virtual std::optional<uint64_t> process_start_time(uint32_t pid) = 0;
  // This program's own process id.
  virtual uint32_t own_pid() = 0;
};

}  // namespace pexalo
