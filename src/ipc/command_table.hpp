#pragma once
// The table of every command name the web interface may call, with how it runs: synchronous
// commands inside the IPC handler on the main thread, asynchronous ones as executor tasks.

#include <array>
#include <string_view>

namespace pexalo {

enum class CommandMode { Sync, Async };

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
};

inline constexpr size_t kCommandCount = 100;

const std::array<CommandSpec, kCommandCount>& command_table();
// Exact, byte-wise, case-sensitive lookup.
const CommandSpec* find_command(std::string_view name);

}  // namespace pexalo
