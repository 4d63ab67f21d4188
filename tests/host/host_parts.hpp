#pragma once
// Small parts of the test host that tests script through /__fake/: stand-in answers for
// commands, the deep-link extension's fake, and the log of IPC calls.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace pexalo {

class ExtensionCommands;

// A scripted answer of one command: its value or its rejection, after an optional delay.
struct StandInAnswer {
  std::optional<nlohmann::json> result;
  std::optional<std::string> error;
  std::chrono::milliseconds delay{0};
};

// Scripted answers that take the place of a command for the page tests: a command with a stand-in
// answers the stand-in whether or not the core registers it; every other command runs as usual.
class CommandStandIns {
 public:
  // {"result": value} or {"error": "text"}, with an optional "delay_ms" (0 to 600000).
  static std::expected<StandInAnswer, std::string> parse(const nlohmann::json& value);

  void set(const std::string& command, StandInAnswer answer);
  void unset(const std::string& command);
  void reset();
  std::optional<StandInAnswer> find(const std::string& command) const;
  std::vector<std::string> commands() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, StandInAnswer, std::less<>> answers_;
};

// Deep links as the operating system delivers them: the addresses that last opened the application
// (what "plugin:deep-link|get_current" answers) and the event "deep-link://new-url" with a newly
// delivered list.
class DeepLinkFake {
 public:
  static constexpr const char* kNewUrlEvent = "deep-link://new-url";

  DeepLinkFake(Shell& shell, ExtensionCommands& extensions) : shell_(shell), extensions_(extensions) {}

  std::vector<std::string> current() const;
  void set_current(std::vector<std::string> urls);
  // Delivers `urls` as a running application receives them: they become the current addresses
  // and every window gets the new-url event.
  ShellResult open(std::vector<std::string> urls);

 private:
  Shell& shell_;
  ExtensionCommands& extensions_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

struct IpcLogEntry {
  uint64_t seq = 0;
  std::string window;
  std::string command;
  nlohmann::json args;
};

// Every IPC call the host received, in arrival order.
class IpcLog {
 public:
  void record(std::string window, std::string command, nlohmann::json args);
  std::vector<IpcLogEntry> entries() const;
  // Empties the log; answers how many calls it held.
  std::size_t clear();

 private:
  mutable std::mutex mutex_;
  uint64_t next_seq_ = 1;
  std::vector<IpcLogEntry> entries_;
};

}  // namespace pexalo
