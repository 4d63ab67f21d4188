#include "facilities.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/app.hpp"
#include "event_hub.hpp"
#include "host_parts.hpp"
#include "ipc/command_table.hpp"
#include "platform/fake/fake_mic_detector.hpp"
#include "platform/fake/fake_permissions.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/fake/fake_url_opener.hpp"
#include "platform/page_events.hpp"

namespace pexalo {

namespace {

bool valid_facility_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

bool flag(const nlohmann::json& body, const char* key) {
  return body.is_object() && body.contains(key) && body.at(key).is_boolean() && body.at(key).get<bool>();
}

std::expected<std::vector<std::string>, std::string> string_list(const nlohmann::json& value, const char* key) {
  if (!value.is_array()) return std::unexpected(fmt::format("\"{}\" must be a list of strings", key));
  std::vector<std::string> out;
  for (const auto& v : value) {
    if (!v.is_string()) return std::unexpected(fmt::format("\"{}\" must be a list of strings", key));
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::expected<void, std::string> expect_object(const nlohmann::json& body) {
  if (!body.is_object()) return std::unexpected("the body must be a JSON object");
  return {};
}

// "shell": scripted failures of shell operations and the record of shell calls.
//   {"clear": true}                         forget every scripted failure
//   {"fail": {"operation", "error", "times"?}} or a list of them (times < 0 or absent: always)
//   {"clear_calls": true}                   forget the recorded calls
//   {"calls": true}                         answer the recorded calls ("show_window main", ...)
FacilityResult shell_facility(FakeShell& shell, const nlohmann::json& body) {
  if (auto ok = expect_object(body); !ok) return std::unexpected(ok.error());
  if (flag(body, "clear")) shell.clear_failures();
  if (body.contains("fail")) {
    nlohmann::json list = body.at("fail").is_array() ? body.at("fail") : nlohmann::json::array({body.at("fail")});
    for (const auto& f : list) {
      if (!f.is_object() || !f.contains("operation") || !f.at("operation").is_string() || !f.contains("error") ||
          !f.at("error").is_string()) {
        return std::unexpected("each failure needs \"operation\" and \"error\" strings");
      }
      int times = -1;
      if (f.contains("times")) {
        if (!f.at("times").is_number_integer()) return std::unexpected("\"times\" must be an integer");
        times = f.at("times").get<int>();
      }
      if (times == 0) return std::unexpected("\"times\" must not be 0");
      shell.fail(f.at("operation").get<std::string>(), f.at("error").get<std::string>(), times);
    }
  }
  nlohmann::json answer = {{"ok", true}};
  if (flag(body, "calls")) answer["calls"] = shell.calls();
  if (flag(body, "clear_calls")) shell.clear_calls();
  return answer;
}

// "commands": stand-in answers.
//   {"reset": true}                  forget every stand-in
//   {"unset": ["name", ...]}         forget these
//   {"set": {"name": {"result": v} | {"error": "text"}, "delay_ms"?}}
FacilityResult commands_facility(CommandStandIns& stand_ins, const nlohmann::json& body) {
  if (auto ok = expect_object(body); !ok) return std::unexpected(ok.error());
  if (flag(body, "reset")) stand_ins.reset();
  if (body.contains("unset")) {
    auto names = string_list(body.at("unset"), "unset");
    if (!names) return std::unexpected(names.error());
    for (const auto& n : *names) stand_ins.unset(n);
  }
  if (body.contains("set")) {
    const auto& set = body.at("set");
    if (!set.is_object()) return std::unexpected("\"set\" must be an object of command names");
    std::vector<std::pair<std::string, StandInAnswer>> parsed;
    for (const auto& [name, value] : set.items()) {
      auto answer = CommandStandIns::parse(value);
      if (!answer) return std::unexpected(fmt::format("{}: {}", name, answer.error()));
      parsed.emplace_back(name, std::move(*answer));
    }
    for (auto& [name, answer] : parsed) stand_ins.set(name, std::move(answer));
  }
  return nlohmann::json{{"stand_ins", stand_ins.commands()}};
}

// "deep-link": {"current": [urls]} sets the current addresses; {"open": [urls]} delivers them
// to the running application (they become current and every window gets "deep-link://new-url").
FacilityResult deep_link_facility(DeepLinkFake& deep_link, const nlohmann::json& body) {
  if (auto ok = expect_object(body); !ok) return std::unexpected(ok.error());
  if (body.contains("current")) {
    auto urls = string_list(body.at("current"), "current");
    if (!urls) return std::unexpected(urls.error());
    deep_link.set_current(std::move(*urls));
  }
  if (body.contains("open")) {
    auto urls = string_list(body.at("open"), "open");
    if (!urls) return std::unexpected(urls.error());
    if (auto sent = deep_link.open(std::move(*urls)); !sent) return std::unexpected(sent.error());
  }
  return nlohmann::json{{"current", deep_link.current()}};
}

// "events": {"emit": {"name", "payload"?, "target"?}} emits through the shell as the core would
// (to every window, or to the window `target`); the answer carries the number of open event streams.
FacilityResult events_facility(FakeShell& shell, EventHub& hub, const nlohmann::json& body) {
  if (auto ok = expect_object(body); !ok) return std::unexpected(ok.error());
  if (body.contains("emit")) {
    const auto& e = body.at("emit");
    if (!e.is_object() || !e.contains("name") || !e.at("name").is_string()) {
      return std::unexpected("\"emit\" needs a \"name\" string");
    }
    auto name = e.at("name").get<std::string>();
    if (!is_valid_event_name(name)) return std::unexpected(fmt::format("invalid event name: {}", name));
    nlohmann::json payload = e.contains("payload") ? e.at("payload") : nlohmann::json();
    ShellResult sent;
    if (e.contains("target") && !e.at("target").is_null()) {
      if (!e.at("target").is_string()) return std::unexpected("\"target\" must be a window label or null");
      sent = shell.emit_to(e.at("target").get<std::string>(), name, payload);
    } else {
      sent = shell.emit_all(name, payload);
    }
    if (!sent) return std::unexpected(sent.error());
  }
  return nlohmann::json{{"subscribers", hub.subscriber_count()}};
}

// "ipc-log": answers every IPC call received so far ({"seq", "window", "command", "args"}, in
// arrival order); {"clear": true} empties the log and answers only how many calls it dropped (a log
// of large arguments is not copied and sent just to be thrown away).
FacilityResult ipc_log_facility(IpcLog& log, const nlohmann::json& body) {
  if (!body.is_null()) {
    if (auto ok = expect_object(body); !ok) return std::unexpected(ok.error());
  }
  if (flag(body, "clear")) return nlohmann::json{{"cleared", log.clear()}};
  nlohmann::json calls = nlohmann::json::array();
  for (const auto& e : log.entries()) {
    calls.push_back({{"seq", e.seq}, {"window", e.window}, {"command", e.command}, {"args", e.args}});
  }
  return nlohmann::json{{"calls", std::move(calls)}};
}

// "url-opener": the addresses open_browser handed to the browser launcher, in order.
//   {"clear": true}        forget them (after answering)
//   {"fail": "text"}       every later open fails with the text; {"fail": null} succeeds again
FacilityResult url_opener_facility(FakeUrlOpener& opener, const nlohmann::json& body) {
  if (!body.is_null()) {
    if (auto ok = expect_object(body); !ok) return std::unexpected(ok.error());
  }
  if (body.is_object() && body.contains("fail")) {
    const auto& f = body.at("fail");
    if (!f.is_null() && !f.is_string()) return std::unexpected("\"fail\" must be a string or null");
    opener.fail(f.is_string() ? std::optional<std::string>(f.get<std::string>()) : std::nullopt);
  }
  nlohmann::json answer = {{"opened", opener.opened()}};
  if (flag(body, "clear")) opener.clear();
  return answer;
}

// "auth-state": the in-memory signed-in flag of the application state (set by a completed sign-in,
// cleared by sign-out), which no command answers.
FacilityResult auth_state_facility(App& app) {
  return nlohmann::json{{"authenticated", app.container && app.container->state->authenticated->load()}};
}

std::string_view authorization_text(MicAuthorization a) {
  switch (a) {
    case MicAuthorization::NotDetermined:
      return "not-determined";
    case MicAuthorization::Restricted:
      return "restricted";
    case MicAuthorization::Denied:
      return "denied";
    case MicAuthorization::Authorized:
      return "authorized";
  }
  return "unknown";
}

// "permissions": the fake permission provider. Each of "microphone" and "screen_capture" takes
// "granted", "denied" or "granted-after-request" (a request grants it). The answer carries the
// microphone's status, whether screen recording is granted, the requests made so far and the
// settings panes opened ("microphone" / "screen_capture", in order).
//   {"microphone"?: mode, "screen_capture"?: mode}
FacilityResult permissions_facility(FakePermissionProvider* provider, const nlohmann::json& body) {
  if (!provider) return std::unexpected("the permission fake is not in use: the host runs with --audio=pulse");
  if (!body.is_null()) {
    if (auto ok = expect_object(body); !ok) return std::unexpected(ok.error());
  }
  std::optional<FakePermissionMode> microphone;
  std::optional<FakePermissionMode> screen;
  for (auto [key, out] : {std::pair{"microphone", &microphone}, std::pair{"screen_capture", &screen}}) {
    if (!body.is_object() || !body.contains(key)) continue;
    const auto& v = body.at(key);
    *out = v.is_string() ? parse_fake_permission_mode(v.get<std::string>()) : std::nullopt;
    if (!*out) {
      return std::unexpected(fmt::format("\"{}\" must be \"granted\", \"denied\" or \"granted-after-request\"", key));
    }
  }
  if (microphone) provider->set_microphone(*microphone);
  if (screen) provider->set_screen_capture(*screen);
  return nlohmann::json{{"microphone", authorization_text(provider->microphone_authorization())},
                        {"screen_capture_granted", provider->screen_capture_granted()},
                        {"microphone_requests", provider->microphone_requests()},
                        {"screen_capture_requests", provider->screen_capture_requests()},
                        {"opened_settings", provider->opened_settings()}};
}

std::expected<std::vector<ProcessInfo>, std::string> process_list(const nlohmann::json& value) {
  const char* shape = "\"in_use\" must be a list of {\"name\", \"pid\"?, \"executable_path\"?}";
  if (!value.is_array()) return std::unexpected(shape);
  std::vector<ProcessInfo> out;
  for (const auto& p : value) {
    if (!p.is_object() || !p.contains("name") || !p.at("name").is_string()) return std::unexpected(shape);
    ProcessInfo info;
    info.name = p.at("name").get<std::string>();
    if (p.contains("pid")) {
      if (!p.at("pid").is_number_unsigned()) return std::unexpected("\"pid\" must be a number from 0");
      info.pid = p.at("pid").get<uint32_t>();
    }
    if (p.contains("executable_path") && !p.at("executable_path").is_null()) {
      if (!p.at("executable_path").is_string()) return std::unexpected("\"executable_path\" must be a string");
      info.executable_path = p.at("executable_path").get<std::string>();
    }
    out.push_back(std::move(info));
  }
  return out;
}

// "mic-detector": the answer of every detector the application makes (meeting monitor, manual
// detection). It holds until changed; the answer counts the detectors made and passes run.
//   {"in_use": [{"name", "pid"?, "executable_path"?}]}   the microphone is used by these ([] : free)
//   {"error": "text"}                                     every later pass fails with an audio device error
//   {"fail_creation": "text" | null}                      making a detector fails (null: succeeds again)
FacilityResult mic_detector_facility(FakeMicDetectorControl& control, const nlohmann::json& body) {
  if (!body.is_null()) {
    if (auto ok = expect_object(body); !ok) return std::unexpected(ok.error());
  }
  if (body.is_object()) {
    if (body.contains("in_use") && body.contains("error")) return std::unexpected("give \"in_use\" or \"error\", not both");
    std::optional<std::vector<ProcessInfo>> in_use;
    if (body.contains("in_use")) {
      auto list = process_list(body.at("in_use"));
      if (!list) return std::unexpected(list.error());
      in_use = std::move(*list);
    }
    if (body.contains("error") && !body.at("error").is_string()) return std::unexpected("\"error\" must be a string");
    if (body.contains("fail_creation") && !body.at("fail_creation").is_null() && !body.at("fail_creation").is_string()) {
      return std::unexpected("\"fail_creation\" must be a string or null");
    }
    if (in_use) control.set_in_use(std::move(*in_use));
    if (body.contains("error")) control.set_error(body.at("error").get<std::string>());
    if (body.contains("fail_creation")) {
      const auto& f = body.at("fail_creation");
      control.fail_creation(f.is_string() ? std::optional(f.get<std::string>()) : std::nullopt);
    }
  }
  return nlohmann::json{{"detectors_made", control.detectors_made()}, {"passes", control.passes()}};
}

}  // namespace

std::expected<void, std::string> FakeFacilities::add(std::string name, FacilityHandler handler) {
  if (!valid_facility_name(name)) return std::unexpected(fmt::format("invalid fake facility name: {}", name));
  if (!handler) return std::unexpected(fmt::format("fake facility {} has no handler", name));
  std::lock_guard lock(mutex_);
  if (handlers_.contains(name)) return std::unexpected(fmt::format("fake facility {} registered twice", name));
  handlers_.emplace(std::move(name), std::move(handler));
  return {};
}

bool FakeFacilities::has(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return handlers_.contains(name);
}

std::vector<std::string> FakeFacilities::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, _] : handlers_) out.push_back(name);
  return out;
}

FacilityResult FakeFacilities::handle(const std::string& name, const nlohmann::json& body) const {
  FacilityHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return std::unexpected(fmt::format("unknown fake facility: {}", name));
    handler = it->second;
  }
  return handler(body);
}

namespace {

// "command-table": every command name a page may call, as this build's table holds it, so that
// tests that go over all commands follow commands added later.
//   {} -> {"commands": [{"name", "mode": "sync" | "async"}, ...]}
FacilityResult command_table_facility() {
  nlohmann::json commands = nlohmann::json::array();
  for (const auto& command : command_table()) {
    commands.push_back({{"name", command.name}, {"mode", command.mode == CommandMode::Sync ? "sync" : "async"}});
  }
  return nlohmann::json{{"commands", std::move(commands)}};
}

}  // namespace

// "dialog": the answers of the next file dialogs and the dialogs shown so far.
//   {"clear": true}                              forget queued answers and shown dialogs' record
//   {"answer": {"paths": [..]} | {"error": "text"}} or {"answers": [...]}  queue answers, oldest first
//   (no queued answer: the dialog is cancelled). Answers {"shown": [{"kind", "window", "title",
//   "multiple", "default_path", "filters": [{"name", "extensions"}]}]}.
FacilityResult dialog_facility(FakeShell& shell, const nlohmann::json& body) {
  if (auto ok = expect_object(body); !ok) return std::unexpected(ok.error());
  if (flag(body, "clear")) shell.clear_file_dialog_answers();
  nlohmann::json list = nlohmann::json::array();
  if (body.contains("answer")) list.push_back(body.at("answer"));
  if (body.contains("answers")) {
    if (!body.at("answers").is_array()) return std::unexpected("\"answers\" must be a list");
    for (const auto& a : body.at("answers")) list.push_back(a);
  }
  std::vector<FakeShell::FileDialogAnswer> parsed;
  for (const auto& a : list) {
    if (!a.is_object()) return std::unexpected("each answer must be an object");
    FakeShell::FileDialogAnswer answer;
    if (a.contains("error")) {
      if (!a.at("error").is_string()) return std::unexpected("\"error\" must be a string");
      answer.error = a.at("error").get<std::string>();
    } else {
      auto paths = string_list(a.contains("paths") ? a.at("paths") : nlohmann::json::array(), "paths");
      if (!paths) return std::unexpected(paths.error());
      answer.paths = std::move(*paths);
    }
    parsed.push_back(std::move(answer));
  }
  for (auto& answer : parsed) shell.queue_file_dialog_answer(std::move(answer));
  nlohmann::json shown = nlohmann::json::array();
  for (const auto& [kind, request] : shell.file_dialogs()) {
    nlohmann::json filters = nlohmann::json::array();
    for (const auto& f : request.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
    shown.push_back({{"kind", kind},
                     {"window", request.window},
                     {"title", request.title},
                     {"multiple", request.multiple},
                     {"default_path", request.default_path},
                     {"filters", filters}});
  }
  return nlohmann::json{{"shown", shown}};
}

std::expected<void, std::string> register_fake_facilities(FakeFacilities& facilities, const HostFakes& fakes) {
  std::vector<std::pair<std::string, FacilityHandler>> all = {
      {"shell", [shell = fakes.shell](const nlohmann::json& b) { return shell_facility(*shell, b); }},
      {"commands", [s = fakes.stand_ins](const nlohmann::json& b) { return commands_facility(*s, b); }},
      {"deep-link", [d = fakes.deep_link](const nlohmann::json& b) { return deep_link_facility(*d, b); }},
      {"events",
       [shell = fakes.shell, hub = fakes.events](const nlohmann::json& b) { return events_facility(*shell, *hub, b); }},
      {"ipc-log", [log = fakes.ipc_log](const nlohmann::json& b) { return ipc_log_facility(*log, b); }},
      {"auth-state", [app = fakes.app](const nlohmann::json&) { return auth_state_facility(*app); }},
      {"dialog", [shell = fakes.shell](const nlohmann::json& b) { return dialog_facility(*shell, b); }},
      {"permissions", [p = fakes.permissions](const nlohmann::json& b) { return permissions_facility(p, b); }},
      {"command-table", [](const nlohmann::json&) { return command_table_facility(); }},
  };
  if (fakes.url_opener) {
    all.emplace_back("url-opener",
                     [o = fakes.url_opener](const nlohmann::json& b) { return url_opener_facility(*o, b); });
  }
  if (fakes.mic_detector) {
    all.emplace_back("mic-detector",
                     [d = fakes.mic_detector](const nlohmann::json& b) { return mic_detector_facility(*d, b); });
  }
  for (auto& [name, handler] : all) {
    if (auto added = facilities.add(name, std::move(handler)); !added) return added;
  }
  return {};
}

}  // namespace pexalo
