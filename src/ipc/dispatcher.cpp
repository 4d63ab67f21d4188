/*
 * Takes a call from its name to one answer and turns results into the JSON text pages receive.
 * Handlers are registered first through add(); handle() then copies the entry's shared pointer out
 * under the mutex and runs the handler without it, inline or as a task. invoke() adds the answer
 * for unknown names. Both reply writers share append_value, so byte arrays look the same in either
 * form.
 */
#include "ipc/dispatcher.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text_bounds.hpp"

namespace pexalo {

namespace {

// Turns a std::exception thrown by a handler into an ordinary rejection, so the caller still gets
// a result to resolve with.
CommandResult run_guarded(const std::shared_ptr<const void>& /*keep*/, const CommandHandler& handler,
                          CommandCall& call) {
  try {
    return handler(call);
  } catch (const std::exception& e) {
    log_error("pexalo::ipc", "command {} failed unexpectedly: {}", bounded_text(call.args.command()),
              bounded_text(e.what()));
    return std::unexpected(fmt::format("Internal error: {}", bounded_text(e.what())));
  }
}

}  // namespace

std::expected<void, std::string> Dispatcher::add(std::string_view name, CommandHandler handler) {
  // The lookup comes before the lock because it doesn't touch entries_; the mode stored below is
  // the table's, so a caller can't choose it.
  const CommandSpec* known = find_command(name);
  if (!known) return std::unexpected(fmt::format("command {} is not in the command table", name));
  std::lock_guard lock(mutex_);
  if (entries_.contains(name)) return std::unexpected(fmt::format("command {} registered twice", name));
  entries_.emplace(std::string(name), std::make_shared<Entry>(Entry{known->mode, std::move(handler)}));
  return {};
}

bool Dispatcher::is_registered(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(name);
}

bool Dispatcher::handle(const std::string& name, nlohmann::json args, std::string window_label, Resolver resolve) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    // The copied pointer keeps the handler alive after the lock is released, and a handler may
    // itself use the dispatcher without deadlocking on mutex_.
    entry = it->second;
  }
  // Without an executor, an asynchronous command also runs inline and is answered before the
  // return.
  if (entry->mode == CommandMode::Sync || !app_.executor) {
    CommandCall call{app_, std::move(window_label), Args(name, std::move(args))};
    resolve(run_guarded(entry, entry->handler, call));
    return true;
  }
  // The task captures the App by reference and not the Dispatcher, so the App must outlive it; the
  // captured entry keeps the handler alive.
  App& app = app_;
  app_.executor->spawn(
      [&app, entry, name, args = std::move(args), label = std::move(window_label), resolve = std::move(resolve)]() mutable {
        CommandCall call{app, std::move(label), Args(name, std::move(args))};
        resolve(run_guarded(entry, entry->handler, call));
      },
      name);
  return true;
}

void Dispatcher::invoke(const std::string& name, nlohmann::json args, std::string window_label, Resolver resolve) {
  // handle() takes the resolver by value, so sharing it leaves one usable here when handle()
  // returns false without answering.
  auto shared_resolve = std::make_shared<Resolver>(std::move(resolve));
  if (!handle(name, std::move(args), std::move(window_label), [shared_resolve](const CommandResult& r) {
        (*shared_resolve)(r);
      })) {
    (*shared_resolve)(std::unexpected(fmt::format("Command {} not found", bounded_text(name))));
  }
}

std::string rejection_json(const std::string& text) { return nlohmann::json(text).dump(); }

nlohmann::json byte_array_value(std::vector<uint8_t> bytes) { return nlohmann::json::binary(std::move(bytes)); }

namespace {

// The replace handler matters: the library's default throws on invalid UTF-8.
std::string dump_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void append_value(std::string& out, const nlohmann::json& value) {
  // dump() would write a binary value as an object with its bytes and subtype, not as a plain
  // array.
  if (!value.is_binary()) {
    out += dump_text(value);
    return;
  }
  const auto& bytes = value.get_binary();
  // Four characters per byte cover three digits and a comma, and two more cover the brackets.
  out.reserve(out.size() + bytes.size() * 4 + 2);
  out += '[';
  char digits[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    unsigned v = bytes[i];
    int n = 0;
    // Leading zeros are skipped: 7 gives "7", while 105 gives '1', then 10 % 10 = '0', then '5'.
    if (v >= 100) digits[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) digits[n++] = static_cast<char>('0' + v / 10 % 10);
    digits[n++] = static_cast<char>('0' + v % 10);
    out.append(digits, static_cast<size_t>(n));
  }
  out += ']';
}

}  // namespace

std::string command_value_json(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

std::string command_reply_json(const CommandResult& result) {
  if (!result) return R"({"ok":false,"error":)" + dump_text(nlohmann::json(result.error())) + "}";
  std::string out = R"({"ok":true,"value":)";
  append_value(out, *result);
  out += '}';
  return out;
}

}  // namespace pexalo
