#include "ipc/dispatcher.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text_bounds.hpp"

namespace pexalo {

namespace {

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
    entry = it->second;
  }
  if (entry->mode == CommandMode::Sync || !app_.executor) {
    CommandCall call{app_, std::move(window_label), Args(name, std::move(args))};
    resolve(run_guarded(entry, entry->handler, call));
    return true;
  }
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
  auto shared_resolve = std::make_shared<Resolver>(std::move(resolve));
  if (!handle(name, std::move(args), std::move(window_label), [shared_resolve](const CommandResult& r) {
        (*shared_resolve)(r);
      })) {
    (*shared_resolve)(std::unexpected(fmt::format("Command {} not found", bounded_text(name))));
  }
}

std::string rejection_json(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace pexalo
