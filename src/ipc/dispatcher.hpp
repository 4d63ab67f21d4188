#pragma once
// Routes a page's command call to its handler. Names match exactly (byte for byte). Synchronous
// commands run on the calling thread and are answered before dispatch returns; asynchronous ones
// run as executor tasks and are answered when they finish. Every call is answered exactly once,
// and every rejection is one JSON string.

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/error.hpp"
#include "ipc/args.hpp"
#include "ipc/command_table.hpp"

namespace pexalo {

using CommandResult = std::expected<nlohmann::json, std::string>;

struct CommandCall {
  App& app;
  std::string window_label;  // the calling window
  Args args;
};

using CommandHandler = std::function<CommandResult(CommandCall&)>;
// Receives the one answer of a call.
using Resolver = std::function<void(const CommandResult&)>;

// Turns a service result into a command result: the value, or the error's display text.
template <class T>
CommandResult to_command_result(const std::expected<T, AppError>& r) {
  if (!r) return std::unexpected(r.error().display());
  if constexpr (std::is_void_v<T>) {
    return nlohmann::json(nullptr);
  } else {
    return nlohmann::json(*r);
  }
}

class Dispatcher {
 public:
  explicit Dispatcher(App& app) : app_(app) {}

  // Registers a command of the table with the mode the table gives. A name outside the table or
  // registered twice is refused.
  std::expected<void, std::string> add(std::string_view name, CommandHandler handler);

  // Handles one call. Returns false, without answering, when the name is not registered.
  bool handle(const std::string& name, nlohmann::json args, std::string window_label, Resolver resolve);

  // handle(), answering an unknown name with "Command {name} not found".
  void invoke(const std::string& name, nlohmann::json args, std::string window_label, Resolver resolve);

  bool is_registered(std::string_view name) const;

 private:
  struct Entry {
    CommandMode mode;
    CommandHandler handler;
  };
  App& app_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;
};

// Serialises a rejection text as the single JSON string pages receive.
std::string rejection_json(const std::string& text);

// A command value holding raw bytes, answered to the page as an array of numbers 0 to 255. The bytes
// are kept as they are (one byte each) until the reply text is written; only a whole command value
// may be one, never a member of an object or array.
nlohmann::json byte_array_value(std::vector<uint8_t> bytes);

// The JSON text of a command value as pages receive it. A byte-array value is written straight from
// its bytes, so the only large allocation is the text itself.
std::string command_value_json(const nlohmann::json& value);

// The reply pages receive for a call: {"ok":true,"value":…} or {"ok":false,"error":"…"}. Text that
// is not valid UTF-8 is written with replacement characters.
std::string command_reply_json(const CommandResult& result);

}  // namespace pexalo
