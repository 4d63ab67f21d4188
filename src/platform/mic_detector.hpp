#pragma once
// Which applications hold the microphone: the platform's detector interface and its result records.
//
// - MicUsageState / ProcessInfo: the result of one detection pass and their JSON forms (events to
//   the pages, status commands).
// - MicDetector: the interface of a detector. A detector is owned by one holder at a time;
//   check_mic_usage needs exclusive access (it updates the detector's memory).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"

namespace pexalo {

// One application using the microphone.
struct ProcessInfo {
  uint32_t pid = 0;  // 0 when no process could be found
  std::string name;  // display name
  std::optional<std::string> executable_path;
  bool operator==(const ProcessInfo&) const = default;
};

// The result of one detection pass.
struct MicUsageState {
  bool is_in_use = false;
  std::vector<ProcessInfo> using_processes;
  SystemTime detected_at{};
  SystemTime last_checked{};
  bool operator==(const MicUsageState&) const = default;
};

// Not in use, no processes, both times `now`.
MicUsageState idle_mic_usage_state(SystemTime now);

// {"pid", "name", "executable_path" (string or null)}
void to_json(nlohmann::json& j, const ProcessInfo& p);
// {"is_in_use", "using_processes", "detected_at", "last_checked"}; times as
// {"secs_since_epoch", "nanos_since_epoch"}.
void to_json(nlohmann::json& j, const MicUsageState& s);

class MicDetector {
 public:
  virtual ~MicDetector() = default;
  // One detection pass. An error (the audio device fault's text) means the pass could not tell
  // (the caller keeps its state).
  virtual std::expected<MicUsageState, std::string> check_mic_usage() = 0;
  // A fixed name for log lines.
  virtual std::string detector_name() const = 0;
};

// Makes a new, independent detector for the platform.
// Its error is the audio device fault's text.
using MicDetectorFactory = std::function<std::expected<std::unique_ptr<MicDetector>, std::string>()>;

}  // namespace pexalo
