/*
 * Keeps one path in a process-wide slot behind a mutex: storing overwrites it, taking moves it out
 * and leaves the slot empty, and clearing drops it. The slot is built on first use.
 */
#include "services/ask_panel/pending_screenshot.hpp"

#include <mutex>
#include <utility>

namespace pexalo {

namespace {

struct Slot {
  std::mutex mutex;
  std::optional<std::string> path;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void set_pending_screenshot(std::string path) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  s.path = std::move(path);
}

std::optional<std::string> get_pending_screenshot() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.path, std::nullopt);
}

void clear_pending_screenshot() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  s.path.reset();
}

}  // namespace pexalo
