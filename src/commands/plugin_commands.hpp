#pragma once
// The shell's extension commands that pages call ("plugin:{extension}|{command}") and the one
// entry point for every page call.
//
// IpcRouter::handle answers each call exactly once: a page that is not one of the embedded pages
// is refused; an extension command is checked against the permission tables, then answered by
// ExtensionCommands; every other name goes to the dispatcher with the calling window's label.
// Extension commands that the tables allow but no page of this version uses are refused with a
// clear text. Handlers: events (listen, unlisten, emit, emit_to), the deep-link extension's
// current addresses, the application version, the updater (check, download, install,
// download-and-install, and releasing a found update), process restart, moving the calling window
// by its drag regions, and the file dialogs and file access of FileCommands.
//
// Threads: handle() may be called on any thread; updater operations run as executor tasks, the
// rest answer on the calling thread. The deep-link addresses and the update handles are behind a
// mutex.

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/build_context.hpp"
#include "app/updater.hpp"
#include "commands/file_commands.hpp"
#include "ipc/dispatcher.hpp"

namespace pexalo {

class ExtensionCommands {
 public:
  ExtensionCommands(App& app, const BuildContext& context) : app_(app), context_(context), files_(app) {}

  // True when the command has a handler in this version.
  static bool has_handler(std::string_view key);

  // Answers an allowed extension command for window `label`; `resolve` is called exactly once.
  void invoke(const std::string& key, const nlohmann::json& args, const std::string& label, Resolver resolve);

  // The addresses that last opened the application through one of its schemes.
  void set_current_deep_links(std::vector<std::string> urls);

 private:
  struct UpdateResource {
    UpdateInfo info;
    std::optional<std::string> package;  // the verified package once downloaded
  };

  CommandResult event_command(const std::string& key, const Args& args, const std::string& label);
  void updater_command(const std::string& key, const Args& args, Resolver resolve);
  CommandResult restart();

  App& app_;
  const BuildContext& context_;
  FileCommands files_;
  std::mutex mutex_;
  std::vector<std::string> deep_links_;
  uint32_t next_listener_id_ = 1;
  uint32_t next_resource_id_ = 1;
  std::map<uint32_t, UpdateResource> updates_;
};

class IpcRouter {
 public:
  IpcRouter(Dispatcher& dispatcher, ExtensionCommands& extensions, const PermissionAuthority& permissions,
            bool log_calls = false)
      : dispatcher_(dispatcher), extensions_(extensions), permissions_(permissions), log_calls_(log_calls) {}

  // `local_page`: the calling page is one of the embedded pages (served from the application's
  // own scheme).
  void handle(const std::string& command, nlohmann::json args, const std::string& window_label, bool local_page,
              Resolver resolve);

 private:
  Dispatcher& dispatcher_;
  ExtensionCommands& extensions_;
  const PermissionAuthority& permissions_;
  bool log_calls_;
};

}  // namespace pexalo
