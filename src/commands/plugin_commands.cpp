/*
 * Carries a page's call from the router to its answer, which may be given later from an executor
 * task. Extension commands are told apart by their key. A found update is kept in a map under a
 * numeric id, which the page passes back to download, install or close it, so a check has to come
 * first. The map, the deep links and both id counters share one mutex, and updater work runs
 * without holding it.
 */
#include "commands/plugin_commands.hpp"

#include <fmt/format.h>

#include <array>
#include <algorithm>

#include "app/restart.hpp"
#include "base/log.hpp"
#include "base/text_bounds.hpp"
#include "platform/page_events.hpp"
#include "platform/window_drag.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::ipc";

// Read only by has_handler. invoke picks the handler by its own tests, so a new command needs an
// entry here and a branch there. File commands are left out because FileCommands recognizes its
// own keys.
constexpr std::array<std::string_view, 13> kHandled{
    "plugin:app|version",
    "plugin:deep-link|get_current",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:window|start_dragging",
};

// A window target: its label, or an object carrying it as "label".
std::expected<std::string, std::string> target_label(const Args& args) {
  // Both {"target": {"label": "main"}} and {"target": "main"} give main. A target of another shape
  // is left to the plain string read at the end, whose error goes to the caller.
  const nlohmann::json* target = args.raw().is_object() && args.raw().contains("target") ? &args.raw()["target"] : nullptr;
  if (target && target->is_object() && target->contains("label") && (*target)["label"].is_string()) {
    return (*target)["label"].get<std::string>();
  }
  return args.get<std::string>("target");
}

// A missing payload becomes JSON null, so an event without data can still be sent.
nlohmann::json payload_of(const Args& args) {
  if (args.raw().is_object() && args.raw().contains("payload")) return args.raw()["payload"];
  return nullptr;
}

}  // namespace

bool ExtensionCommands::has_handler(std::string_view key) {
  return std::find(kHandled.begin(), kHandled.end(), key) != kHandled.end() || FileCommands::handles(key);
}

void ExtensionCommands::set_current_deep_links(std::vector<std::string> urls) {
  std::lock_guard lock(mutex_);
  // Replaces the whole list and does not add to it; after an empty list, get_current answers null.
  deep_links_ = std::move(urls);
}

void ExtensionCommands::invoke(const std::string& key, const nlohmann::json& args, const std::string& label,
                               Resolver resolve) {
  // Tested before the other keys; file commands receive the arguments as they came, without the
  // Args wrapper.
  if (FileCommands::handles(key)) {
    files_.invoke(key, args, label, std::move(resolve));
    return;
  }
  // A call without arguments arrives as null. The empty object lets the handlers look up names in
  // it as in other calls.
  const Args a(key, args.is_null() ? nlohmann::json::object() : args);
  if (key.starts_with("plugin:event|")) {
    resolve(event_command(key, a, label));
  } else if (key == "plugin:deep-link|get_current") {
    std::lock_guard lock(mutex_);
    resolve(deep_links_.empty() ? nlohmann::json(nullptr) : nlohmann::json(deep_links_));
  } else if (key == "plugin:app|version") {
    resolve(nlohmann::json(context_.package.version));
  } else if (key.starts_with("plugin:updater|") || key == "plugin:resources|close") {
    // The resolver is handed over instead of a result being returned, because the updater may
    // answer after this function has ended.
    updater_command(key, a, std::move(resolve));
  } else if (key == "plugin:process|restart") {
    resolve(restart());
  } else if (key == "plugin:window|start_dragging") {
    // The calling window moves, never another one.
    auto* dragger = dynamic_cast<WindowDragger*>(app_.shell);
    // Dragging is an optional interface of the shell. The cast gives null for a shell without it
    // and also when there is no shell, so both end in this rejection.
    if (!dragger) return resolve(std::unexpected(std::string("moving windows is not supported by this shell")));
    auto moved = dragger->start_window_drag(label);
    resolve(moved ? CommandResult(nlohmann::json(nullptr)) : CommandResult(std::unexpected(moved.error())));
  } else {
    resolve(std::unexpected(fmt::format("Command {} is not available in this version of the application", bounded_text(key))));
  }
}

CommandResult ExtensionCommands::event_command(const std::string& key, const Args& args, const std::string& label) {
  auto event = args.get<std::string>("event");
  if (!event) return std::unexpected(event.error());
  // Checked ahead of the branches, so unlisten needs a valid event name too, although it also
  // carries an id.
  if (!is_valid_event_name(*event)) {
    return std::unexpected(fmt::format("invalid event name `{}`: use letters, digits, '-', '/', ':' and '_'", bounded_text(*event)));
  }
  // The calling window's page follows the event from its registration on, until it drops it or
  // a new page loads in the window; an event for every window reaches only the pages that follow it.
  if (key == "plugin:event|listen") {
    // Ids start at 1 and are shared by all windows: if two windows listen one after the other,
    // they get 1 and 2. The lock covers only the counter, so the shell is called without it.
    uint32_t id = 0;
    {
      std::lock_guard lock(mutex_);
      id = next_listener_id_++;
    }
    if (app_.shell) app_.shell->add_page_listener(label, *event, id);
    return nlohmann::json(id);
  }
  if (key == "plugin:event|unlisten") {
    auto id = args.get<uint32_t>("eventId");
    if (!id) return std::unexpected(id.error());
    if (app_.shell) app_.shell->remove_page_listener(label, *event, *id);
    return nlohmann::json(nullptr);
  }
  // Listening and unlistening answer even without a shell; sending an event needs one.
  if (!app_.shell) return std::unexpected("the shell is not available");
  ShellResult sent;
  if (key == "plugin:event|emit") {
    sent = app_.shell->emit_all(*event, payload_of(args));
  } else {
    // Reached by emit_to and by an event key not tested by name above, so a further event command
    // needs its own branch before this one.
    auto target = target_label(args);
    if (!target) return std::unexpected(target.error());
    // An unknown label is rejected here with its own text, before anything is sent.
    if (!app_.shell->has_window(*target)) return std::unexpected(fmt::format("window not found: {}", bounded_text(*target)));
    sent = app_.shell->emit_to(*target, *event, payload_of(args));
  }
  if (!sent) return std::unexpected(sent.error());
  return nlohmann::json(nullptr);
}

void ExtensionCommands::updater_command(const std::string& key, const Args& args, Resolver resolve) {
  // A counted copy, captured by the tasks below, so the updater stays alive until they finish even
  // if the App lets go of it.
  std::shared_ptr<Updater> updater = app_.updater;
  if (!updater) {
    resolve(std::unexpected(std::string("the updater is not available")));
    return;
  }
  if (key == "plugin:updater|check") {
    // Captures `this` as a plain pointer, so this object must outlive the spawned tasks. The
    // resolver is copied because the answer is given inside the task.
    auto run = [this, updater, resolve]() {
      auto found = updater->check();
      if (!found) return resolve(std::unexpected(found.error()));
      // The check succeeded but found no release to offer: the page gets null and no id is used
      // up.
      if (!*found) return resolve(nlohmann::json(nullptr));
      uint32_t rid;
      {
        std::lock_guard lock(mutex_);
        // Stored before the answer goes out, so the page's next call finds it. Two checks that
        // both find a release make two entries, 1 and 2, and each stays until
        // plugin:resources|close erases it; installing does not remove it.
        rid = next_resource_id_++;
        updates_[rid] = UpdateResource{**found, std::nullopt};
      }
      // packageManaged: the release is installed through the system's package manager; download
      // and install refuse.
      resolve(nlohmann::json{{"rid", rid},
                             {"currentVersion", (*found)->current_version},
                             {"version", (*found)->version},
                             {"date", (*found)->date},
                             {"body", (*found)->notes},
                             {"packageManaged", (*found)->package_managed}});
    };
    // Without an executor the work runs on the calling thread, and the answer is given before this
    // function returns.
    if (app_.executor) {
      app_.executor->spawn(std::move(run), "updater check");
    } else {
      run();
    }
    return;
  }

  auto rid = args.get<uint32_t>("rid");
  if (!rid) return resolve(std::unexpected(rid.error()));
  // A copy taken under the lock, so the work below can run without it and a close during a
  // download cannot pull the data away.
  std::optional<UpdateResource> resource;
  {
    std::lock_guard lock(mutex_);
    auto it = updates_.find(*rid);
    if (it != updates_.end()) resource = it->second;
    // Erased only after the copy was made, so `resource` is still set and the close answers null.
    // Closing id 1 a second time finds nothing and is rejected as invalid.
    if (key == "plugin:resources|close" && it != updates_.end()) updates_.erase(it);
  }
  if (!resource) return resolve(std::unexpected(fmt::format("resource id {} is invalid", *rid)));
  if (key == "plugin:resources|close") return resolve(nlohmann::json(nullptr));

  auto run = [this, updater, key, id = *rid, resource = std::move(*resource), resolve]() {
    if (key == "plugin:updater|download") {
      auto package = updater->download(resource.info);
      if (!package) return resolve(std::unexpected(package.error()));
      std::lock_guard lock(mutex_);
      // The entry may have been closed while the download ran. The package is then dropped, and
      // the page still gets null.
      if (auto it = updates_.find(id); it != updates_.end()) it->second.package = std::move(*package);
      return resolve(nlohmann::json(nullptr));
    }
    if (key == "plugin:updater|install") {
      // Looks at the copy made when install was called, so the page has to wait for the download's
      // answer first; an install sent while the download is still running is rejected here.
      if (!resource.package) return resolve(std::unexpected(std::string("the update has not been downloaded")));
      auto installed = updater->install(resource.info, *resource.package);
      if (!installed) return resolve(std::unexpected(installed.error()));
      return resolve(nlohmann::json(nullptr));
    }
    // Left for download_and_install. It passes only the update's information, so a package stored
    // by an earlier download is not used.
    auto installed = updater->download_and_install(resource.info);
    if (!installed) return resolve(std::unexpected(installed.error()));
    resolve(nlohmann::json(nullptr));
  };
  if (app_.executor) {
    app_.executor->spawn(std::move(run), "updater");
  } else {
    run();
  }
}

CommandResult ExtensionCommands::restart() {
  auto r = restart_unless_recording(app_, false);
  if (!r) return std::unexpected(fmt::format("Failed to restart: {}", r.error()));
  return nlohmann::json(nullptr);
}

void IpcRouter::handle(const std::string& command, nlohmann::json args, const std::string& window_label,
                       bool local_page, Resolver resolve) {
  Resolver answer = resolve;
  // Wrapping the resolver up front logs the refusals below as well as the handlers' answers. The
  // line is written when the answer is given, which for an updater task is later than the call.
  // The captures are copies because they may outlive this function.
  if (log_calls_) {
    answer = [command, window_label, resolve](const CommandResult& r) {
      if (r) {
        log_info(kTarget, "IPC {} from {}: ok", bounded_text(command), window_label);
      } else {
        // An error text can quote what the page sent, so it is escaped before it enters the log.
        log_info(kTarget, "IPC {} from {}: rejected: {}", bounded_text(command), window_label, escape_controls(r.error()));
      }
      resolve(r);
    };
  }
  if (!local_page) {
    answer(std::unexpected(
        fmt::format("Command {} refused: the calling page is not one of the application's own pages", bounded_text(command))));
    return;
  }
  if (command.starts_with("plugin:")) {
    // Has to come before invoke, which does no permission check of its own.
    if (!permissions_.allows(command, window_label, local_page)) {
      answer(std::unexpected(fmt::format("Command {} is not allowed in window {}", bounded_text(command), window_label)));
      return;
    }
    extensions_.invoke(command, args, window_label, std::move(answer));
    return;
  }
  dispatcher_.invoke(command, std::move(args), window_label, std::move(answer));
}

}  // namespace pexalo
