#pragma once
// Which known meeting, call and browser applications hold the microphone.
//
// The detector interface and its result records are in platform/mic_detector.hpp.
// - The system-log detector: reads the control-centre attribution messages of the last 10 s with
//   the system log tool, where that tool exists. Its parsing steps are pure functions below.
// - The Linux classifier: turns the audio server's recording streams into ProcessInfo records
//   (the PulseAudio detector in platform/linux gathers the streams and calls it).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "platform/mic_detector.hpp"

namespace pexalo {

// ---- System-log detector ------------------------------------------------------------------

inline constexpr std::string_view kAttributionMarker = "Active activity attributions changed";
inline constexpr std::string_view kSystemLogTool = "/usr/bin/log";
inline constexpr std::string_view kPgrepTool = "/usr/bin/pgrep";

// The known applications: bundle identifier -> display name, in table order.
const std::vector<std::pair<std::string, std::string>>& known_meeting_apps();

// Bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Lines ending at "\n" (one "\r" before it removed); a final unterminated line counts, an empty
// text after the last "\n" does not.
std::vector<std::string> split_output_lines(std::string_view text);
// The last line containing the attribution marker, if any.
std::optional<std::string> latest_attribution_line(const std::vector<std::string>& lines);
// The identifiers after each "mic:" of `line`, each ending before `",`, else before `"]`, else at
// the end of the line.
std::vector<std::string> extract_mic_bundle_ids(std::string_view line);
// The whole parse of the log tool's output: nullopt when no line carries the marker, else the
// identifiers of the latest such line (empty when it names no microphone user).
std::optional<std::vector<std::string>> parse_attribution_log(std::string_view output);

// The display name of a bundle identifier: the table's name, else the text after its last ".".
std::string app_name_for_bundle_id(std::string_view bundle_id);

// The outcome of a child process run to its end.
struct ProcessOutput {
  int exit_status = -1;  // the exit code; -1 when killed (time-out) or ended by a signal
  std::string out;
  std::string err;
};
// Runs `program` (an absolute path) with `args`, without a shell, capturing both outputs, for at
// most `timeout` (then the child is killed). The error is the operating system's text when it
// cannot be started.
using ProcessRunner = std::function<std::expected<ProcessOutput, std::string>(
    const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds timeout)>;
std::expected<ProcessOutput, std::string> run_process(const std::string& program, const std::vector<std::string>& args,
                                                      std::chrono::milliseconds timeout);

class SystemLogMicDetector final : public MicDetector {
 public:
  explicit SystemLogMicDetector(Clock& clock = real_clock(), ProcessRunner runner = run_process);

  std::expected<MicUsageState, std::string> check_mic_usage() override;
  std::string detector_name() const override;

  // The display name of a bundle identifier.
  std::string get_app_name(std::string_view bundle_id) const;
  // The record of a bundle identifier, its pid found with pgrep (0 when none).
  ProcessInfo get_process_info_for_app(const std::string& bundle_id) const;

  const std::vector<std::string>& last_known_apps() const { return last_known_apps_; }

  static constexpr std::chrono::milliseconds kLogTimeout{10000};
  static constexpr std::chrono::milliseconds kPgrepTimeout{2000};

 private:
  bool is_known(const std::string& bundle_id) const { return known_apps_.contains(bundle_id); }

  Clock& clock_;
  ProcessRunner runner_;
  std::vector<std::string> last_known_apps_;
  std::map<std::string, std::string, std::less<>> known_apps_;
};

// True where the system log tool exists (an executable file at kSystemLogTool).
bool system_log_tool_available();

// ---- Linux classifier ---------------------------------------------------------------------

// One recording stream of the audio server, as the classifier needs it.
struct SourceOutputRecord {
  bool from_monitor_source = false;  // records a sink's monitor, not a microphone
  bool has_client = false;           // false for a module's own stream (e.g. a remapped source)
  std::optional<std::string> process_binary;  // application.process.binary
  std::optional<std::string> app_name;        // application.name
  std::optional<std::string> app_id;          // application.id
  std::optional<uint32_t> pid;                // application.process.id
};

// The display name of a Linux meeting program: its process binary, else its application name,
// else its application id, looked up (ignoring letter case) in the table of common meeting
// programs. nullopt for a program outside the table.
std::optional<std::string> linux_meeting_app_name(const SourceOutputRecord& record);

// The known programs recording a microphone, in stream order: streams from a monitor source, of
// `own_pid` and without a client application are skipped, unknown programs are ignored, and
// several streams of one process give one record.
std::vector<ProcessInfo> classify_source_outputs(const std::vector<SourceOutputRecord>& outputs, uint32_t own_pid);

}  // namespace pexalo
