#pragma once
// Ends a recording whose capture failed as a whole: finalizes the captured audio, or discards the
// meeting when nothing was ever captured. The recording service implements it; the processing
// loop starts it and does not wait for it.

#include <string>

namespace pexalo {

class CaptureFailureTeardown {
 public:
  virtual ~CaptureFailureTeardown() = default;
  // Starts the teardown as a task of its own and returns at once. `stage` is "start" or "mid".
  virtual void spawn_capture_failure_teardown(std::string stage, bool discard) = 0;
};

}  // namespace pexalo
