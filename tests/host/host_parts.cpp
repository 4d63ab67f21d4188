/*
 * Keeps the test host's changeable state, with one mutex per object: scripted command answers,
 * current deep-link addresses and the log of IPC calls. Readers get copies made under the lock, so
 * they can use them while other threads change the originals. Parsing an answer touches no stored
 * state, so a caller can check a whole batch before setting any.
 */
#include "host_parts.hpp"

#include "commands/plugin_commands.hpp"

namespace pexalo {

std::expected<StandInAnswer, std::string> CommandStandIns::parse(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected("a stand-in answer must be an object");
  StandInAnswer answer;
  const bool has_result = value.contains("result");
  const bool has_error = value.contains("error");
  // Equal flags mean both keys or neither, so {} is refused too. {"result": null} passes, because
  // only the key's presence counts.
  if (has_result == has_error) return std::unexpected("a stand-in answer needs exactly one of \"result\" and \"error\"");
  if (has_result) answer.result = value.at("result");
  if (has_error) {
    if (!value.at("error").is_string()) return std::unexpected("\"error\" must be a string");
    answer.error = value.at("error").get<std::string>();
  }
  if (value.contains("delay_ms")) {
    const auto& d = value.at("delay_ms");
    // The type test comes first because get() throws on a string. 0 and 600000 pass; -1, 600001
    // and 1.5 are refused.
    if (!d.is_number_integer() || d.get<int64_t>() < 0 || d.get<int64_t>() > 600000) {
      return std::unexpected("\"delay_ms\" must be an integer from 0 to 600000");
    }
    answer.delay = std::chrono::milliseconds(d.get<int64_t>());
  }
  for (const auto& [key, _] : value.items()) {
    if (key != "result" && key != "error" && key != "delay_ms") {
      return std::unexpected("unknown key in a stand-in answer: " + key);
    }
  }
  return answer;
}

void CommandStandIns::set(const std::string& command, StandInAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[command] = std::move(answer);
}

void CommandStandIns::unset(const std::string& command) {
  std::lock_guard lock(mutex_);
  answers_.erase(command);
}

void CommandStandIns::reset() {
  std::lock_guard lock(mutex_);
  answers_.clear();
}

std::optional<StandInAnswer> CommandStandIns::find(const std::string& command) const {
  std::lock_guard lock(mutex_);
  auto it = answers_.find(command);
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> CommandStandIns::commands() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, _] : answers_) out.push_back(name);
  return out;
}

std::vector<std::string> DeepLinkFake::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void DeepLinkFake::set_current(std::vector<std::string> urls) {
  std::lock_guard lock(mutex_);
  // Must precede the move below, which gives up the contents of urls.
  extensions_.set_current_deep_links(urls);
  current_ = std::move(urls);
}

ShellResult DeepLinkFake::open(std::vector<std::string> urls) {
  // Passes a copy, as urls is needed again for the event. The addresses are set before the emit
  // and stay set if it fails.
  set_current(urls);
  return shell_.emit_all(kNewUrlEvent, nlohmann::json(urls));
}

void IpcLog::record(std::string window, std::string command, nlohmann::json args) {
  std::lock_guard lock(mutex_);
  // The number is taken under the same lock as the append, so entries stay in seq order.
  entries_.push_back(IpcLogEntry{next_seq_++, std::move(window), std::move(command), std::move(args)});
}

std::vector<IpcLogEntry> IpcLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::size_t IpcLog::clear() {
  std::lock_guard lock(mutex_);
  const auto dropped = entries_.size();
  // next_seq_ is not reset, so numbering continues after a clear.
  entries_.clear();
  return dropped;
}

}  // namespace pexalo
