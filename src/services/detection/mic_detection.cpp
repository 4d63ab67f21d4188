#include "services/detection/mic_detection.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "app/error.hpp"
#include "base/log.hpp"

extern char** environ;

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::mic_detection";

using json = nlohmann::json;

// A list written as ["a", "b"].
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// An unsigned 32-bit decimal number with one optional leading "+".
std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Reads what is available on `fd` into `out`; false at end of file or on an error.
bool drain_fd(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& known_meeting_apps() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"us.zoom.xos", "Zoom"},
      {"com.microsoft.teams", "Microsoft Teams"},
      {"com.microsoft.teams2", "Microsoft Teams"},
      {"com.skype.skype", "Skype"},
      {"com.tinyspeck.slackmacgap", "Slack"},
      {"com.hnc.Discord", "Discord"},
      {"com.webex.webexteams", "Webex"},
      {"com.cisco.webexmeetings", "Webex Meetings"},
      {"com.gotomeeting", "GoToMeeting"},
      {"com.bluejeans.bluejeans", "BlueJeans"},
      {"com.ringcentral.glip", "RingCentral"},
      {"net.whatsapp.WhatsApp", "WhatsApp"},
      {"com.aircall.aircall", "Aircall"},
      {"com.apple.FaceTime", "FaceTime"},
      {"com.tencent.meeting", "VooV Meeting"},
      {"app.tuple.app", "Tuple"},
      {"com.readdle.dia", "Dia"},
      {"com.google.Chrome", "Google Chrome"},
      {"com.apple.Safari", "Safari"},
      {"org.mozilla.firefox", "Firefox"},
      {"com.microsoft.edgemac", "Microsoft Edge"},
      {"com.operasoftware.Opera", "Opera"},
      {"com.brave.Browser", "Brave Browser"},
      {"company.thebrowser.Browser", "Arc"},
  };
  return table;
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take the longest valid prefix; an incomplete one becomes a single replacement.
    size_t k = 1;
    while (k < len && i + k < bytes.size()) {
      const unsigned char c = byte(i + k);
      const bool ok = (k == 1) ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
      ++k;
    }
    if (k == len) {
      out.append(bytes.substr(i, len));
    } else {
      out += kReplacement;
    }
    i += k;
  }
  return out;
}

std::vector<std::string> split_output_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    std::string_view line = nl == std::string_view::npos ? text.substr(start) : text.substr(start, nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::optional<std::string> latest_attribution_line(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->find(kAttributionMarker) != std::string::npos) return *it;
  }
  return std::nullopt;
}

std::vector<std::string> extract_mic_bundle_ids(std::string_view line) {
  std::vector<std::string> ids;
  size_t pos = 0;
  for (;;) {
    const size_t mic = line.find("mic:", pos);
    if (mic == std::string_view::npos) break;
    const size_t start = mic + 4;
    const std::string_view rest = line.substr(start);
    size_t end = rest.find("\",");
    if (end == std::string_view::npos) end = rest.find("\"]");
    if (end == std::string_view::npos) end = rest.size();
    ids.emplace_back(rest.substr(0, end));
    pos = start + end;
  }
  return ids;
}

std::optional<std::vector<std::string>> parse_attribution_log(std::string_view output) {
  const auto line = latest_attribution_line(split_output_lines(output));
  if (!line) return std::nullopt;
  return extract_mic_bundle_ids(*line);
}

std::string app_name_for_bundle_id(std::string_view bundle_id) {
  for (const auto& [id, name] : known_meeting_apps()) {
    if (id == bundle_id) return name;
  }
  const size_t dot = bundle_id.rfind('.');
  return std::string(dot == std::string_view::npos ? bundle_id : bundle_id.substr(dot + 1));
}

std::expected<ProcessOutput, std::string> run_process(const std::string& program, const std::vector<std::string>& args,
                                                      std::chrono::milliseconds timeout) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::unexpected(std::string(std::strerror(e)));
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return std::unexpected(std::string(std::strerror(rc)));
  }
  ::fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

  // A child's run time is real time: the bound is on the steady clock.
  ProcessOutput result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool out_open = true;
  bool err_open = true;
  bool timed_out = false;
  while (out_open || err_open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (out_open) fds[n++] = pollfd{out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = pollfd{err_pipe[0], POLLIN, 0};
    const int ready = ::poll(fds, n, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t k = 0; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      if (fds[k].fd == out_pipe[0]) out_open = drain_fd(out_pipe[0], result.out);
      if (fds[k].fd == err_pipe[0]) err_open = drain_fd(err_pipe[0], result.err);
    }
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = (!timed_out && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

bool system_log_tool_available() {
  return ::access(std::string(kSystemLogTool).c_str(), X_OK) == 0 &&
         std::filesystem::is_regular_file(std::filesystem::path(kSystemLogTool));
}

SystemLogMicDetector::SystemLogMicDetector(Clock& clock, ProcessRunner runner)
    : clock_(clock), runner_(std::move(runner)) {
  for (const auto& [id, name] : known_meeting_apps()) known_apps_.emplace(id, name);
}

std::string SystemLogMicDetector::detector_name() const { return "macOS System Log Detector"; }

std::string SystemLogMicDetector::get_app_name(std::string_view bundle_id) const {
  if (auto it = known_apps_.find(bundle_id); it != known_apps_.end()) return it->second;
  return app_name_for_bundle_id(bundle_id);
}

ProcessInfo SystemLogMicDetector::get_process_info_for_app(const std::string& bundle_id) const {
  ProcessInfo info;
  info.name = get_app_name(bundle_id);
  auto run = runner_(std::string(kPgrepTool), {"-f", bundle_id}, kPgrepTimeout);
  if (run && run->exit_status == 0) {
    const auto lines = split_output_lines(utf8_lossy(run->out));
    if (!lines.empty()) {
      if (auto pid = parse_u32(trim(lines.front()))) info.pid = *pid;
    }
  }
  return info;
}

std::expected<MicUsageState, std::string> SystemLogMicDetector::check_mic_usage() {
  const SystemTime now = clock_.system_now();
  log_debug(kTarget, "macOS: Starting system log-based microphone detection...");
  log_debug(kTarget, "macOS: Checking system logs for microphone usage...");

  auto run = runner_(std::string(kSystemLogTool),
                     {"show", "--last", "10s", "--predicate",
                      "subsystem contains 'controlcenter' AND message contains 'Active activity attributions changed'"},
                     kLogTimeout);
  std::optional<AppError> failure;
  if (!run) {
    failure = AppError::audio_device(fmt::format("Failed to execute log command: {}", run.error()));
  } else if (run->exit_status != 0) {
    failure = AppError::audio_device(fmt::format("Log command failed: {}", utf8_lossy(run->err)));
  }
  if (failure) {
    log_warn(kTarget, "macOS: System log check failed: {}", failure->display());
    return idle_mic_usage_state(now);
  }

  const std::string output = utf8_lossy(run->out);
  const auto lines = split_output_lines(output);
  if (!trim(output).empty()) {
    log_info(kTarget, "📋 [SYSTEM LOG] Raw controlcenter log output:");
    for (size_t i = 0; i < lines.size(); ++i) log_info(kTarget, "📋 [SYSTEM LOG] Line {}: {}", i + 1, lines[i]);
  } else {
    log_info(kTarget, "📋 [SYSTEM LOG] No controlcenter log entries found in last 10s");
  }

  log_info(kTarget, "🔍 [PARSING] Looking for 'Active activity attributions changed' and 'mic:' patterns...");
  const auto line = latest_attribution_line(lines);
  if (!line) {
    log_info(kTarget,
             "🔍 [NO CHANGES] No 'Active activity attributions changed' entries found, no state change detected");
    log_debug(kTarget, "macOS: No mic state changes detected, keeping current state");
    MicUsageState state = idle_mic_usage_state(now);
    for (const auto& id : last_known_apps_) state.using_processes.push_back(get_process_info_for_app(id));
    state.is_in_use = !last_known_apps_.empty();
    return state;
  }

  log_info(kTarget, "🔍 [PARSING] Found attribution change (latest): {}", *line);
  std::vector<std::string> reported;
  if (line->find("mic:") == std::string::npos) {
    log_info(kTarget, "🔍 [PARSING] Attribution change found but no 'mic:' - no apps using microphone");
  } else {
    log_info(kTarget, "🔍 [PARSING] Found 'mic:' entries, extracting all bundle IDs...");
    reported = extract_mic_bundle_ids(*line);
    for (const auto& id : reported) log_info(kTarget, "🔍 [PARSING] Extracted bundle ID: '{}'", id);
    log_info(kTarget, "🔍 [PARSING] Final result: {} apps using microphone: {}", reported.size(), quoted_list(reported));
  }

  std::vector<std::string> known;
  for (const auto& id : reported) {
    if (is_known(id)) known.push_back(id);
  }
  const bool changed = known != last_known_apps_;
  log_debug(kTarget, "macOS: State comparison - Last known apps: {}, Current known apps: {}, Changed: {}",
            quoted_list(last_known_apps_), quoted_list(known), changed);

  MicUsageState state = idle_mic_usage_state(now);
  if (!reported.empty()) {
    log_info(kTarget, "🔍 [FILTERING] Found {} total apps, {} are known apps we track: {}", reported.size(),
             known.size(), quoted_list(known));
    for (const auto& id : known) {
      ProcessInfo info = get_process_info_for_app(id);
      if (contains(last_known_apps_, id)) {
        log_debug(kTarget, "macOS: 🔄 Microphone still in use by: {} ({})", info.name, id);
      } else {
        log_info(kTarget, "macOS: ✅ Microphone STARTED by: {} ({})", info.name, id);
      }
      state.using_processes.push_back(std::move(info));
    }
    for (const auto& id : reported) {
      if (!is_known(id) && !contains(last_known_apps_, id)) {
        log_debug(kTarget, "macOS: 🔕 Microphone started by {} (unknown app, ignoring)", id);
      }
    }
    for (const auto& id : last_known_apps_) {
      if (!contains(known, id)) log_info(kTarget, "macOS: ❌ Microphone STOPPED by: {} ({})", get_app_name(id), id);
    }
    last_known_apps_ = known;
  } else if (changed) {
    log_info(kTarget, "macOS: ❌ Microphone STOPPED by all known apps");
    last_known_apps_.clear();
  }

  if (changed) {
    if (state.using_processes.empty()) {
      log_info(kTarget, "macOS: 🔇 Microphone usage state changed: NOW INACTIVE");
    } else {
      log_info(kTarget, "macOS: 🎤 Microphone usage state changed: NOW ACTIVE");
    }
  } else {
    log_debug(kTarget, "macOS: 🔄 No microphone state change detected");
  }
  state.is_in_use = !state.using_processes.empty();
  return state;
}

// ---- Linux classifier ---------------------------------------------------------------------

namespace {

// Process binaries, application names and application ids of the common meeting programs on
// Linux (browsers hosting calls and the desktop clients), lower case, with the display names of
// the known-application table.
const std::map<std::string, std::string, std::less<>>& linux_meeting_programs() {
  static const std::map<std::string, std::string, std::less<>> table = {
      // Zoom
      {"zoom", "Zoom"},
      {"zoom.real", "Zoom"},
      {"zoomlauncher", "Zoom"},
      {"zoom voiceengine", "Zoom"},
      {"us.zoom.zoom", "Zoom"},
      // Microsoft Teams
      {"teams", "Microsoft Teams"},
      {"teams-for-linux", "Microsoft Teams"},
      {"microsoft teams", "Microsoft Teams"},
      {"com.microsoft.teams", "Microsoft Teams"},
      {"com.github.isaacheadley.teams-for-linux", "Microsoft Teams"},
      // Skype
      {"skypeforlinux", "Skype"},
      {"skype", "Skype"},
      {"com.skype.client", "Skype"},
      // Slack
      {"slack", "Slack"},
      {"com.slack.slack", "Slack"},
      // Discord
      {"discord", "Discord"},
      {"discordcanary", "Discord"},
      {"discordptb", "Discord"},
      {"com.discordapp.discord", "Discord"},
      // Webex
      {"webex", "Webex"},
      {"ciscocollabhost", "Webex"},
      {"com.cisco.webex", "Webex"},
      // BlueJeans
      {"bluejeans", "BlueJeans"},
      {"bluejeans-v2", "BlueJeans"},
      // RingCentral
      {"ringcentral", "RingCentral"},
      {"com.ringcentral.ringcentral", "RingCentral"},
      // WhatsApp
      {"whatsapp-for-linux", "WhatsApp"},
      {"whatsapp", "WhatsApp"},
      // Tuple
      {"tuple", "Tuple"},
      // Browsers
      {"chrome", "Google Chrome"},
      {"google-chrome", "Google Chrome"},
      {"google-chrome-stable", "Google Chrome"},
      {"google chrome", "Google Chrome"},
      {"com.google.chrome", "Google Chrome"},
      {"firefox", "Firefox"},
      {"firefox-esr", "Firefox"},
      {"firefox-bin", "Firefox"},
      {"org.mozilla.firefox", "Firefox"},
      {"msedge", "Microsoft Edge"},
      {"microsoft-edge", "Microsoft Edge"},
      {"microsoft-edge-stable", "Microsoft Edge"},
      {"microsoft edge", "Microsoft Edge"},
      {"com.microsoft.edge", "Microsoft Edge"},
      {"opera", "Opera"},
      {"com.opera.opera", "Opera"},
      {"brave", "Brave Browser"},
      {"brave-browser", "Brave Browser"},
      {"com.brave.browser", "Brave Browser"},
  };
  return table;
}

}  // namespace

std::optional<std::string> linux_meeting_app_name(const SourceOutputRecord& record) {
  const auto& table = linux_meeting_programs();
  for (const auto* key : {&record.process_binary, &record.app_name, &record.app_id}) {
    if (!*key || (*key)->empty()) continue;
    if (auto it = table.find(lower_ascii(**key)); it != table.end()) return it->second;
    // The first property present decides: a known name under an unknown binary is not trusted.
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<ProcessInfo> classify_source_outputs(const std::vector<SourceOutputRecord>& outputs, uint32_t own_pid) {
  std::vector<ProcessInfo> result;
  std::set<std::pair<uint32_t, std::string>> seen;
  for (const auto& o : outputs) {
    if (o.from_monitor_source || !o.has_client) continue;
    if (o.pid && *o.pid == own_pid) continue;
    auto name = linux_meeting_app_name(o);
    if (!name) continue;
    const uint32_t pid = o.pid.value_or(0);
    if (!seen.emplace(pid, *name).second) continue;
    result.push_back(ProcessInfo{pid, std::move(*name), std::nullopt});
  }
  return result;
}

}  // namespace pexalo
