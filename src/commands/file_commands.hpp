#pragma once
// The shell's file dialogs and file access for pages: "plugin:dialog|open", "plugin:dialog|save",
// "plugin:fs|read_file" and "plugin:fs|write_text_file".
//
// A page may read or write a path inside the file-system scope of the permission tables, and
// besides that exactly the paths the user picked in a dialog of its window: each picked path
// once, for the operation of that dialog (read after an open dialog, write after a save dialog).
// A new dialog of a window replaces that window's unused grants of the same kind.
//
// Answers: open → null (cancelled), the path, or with `multiple` the list of paths; save → null
// or the path; read_file → the bytes as base64 text (at most kMaxReadBytes); write_text_file →
// null (written atomically, mode 0644).
//
// Threads: dialogs and file operations run as executor tasks (the dialog itself on the main
// thread); the grants are behind a mutex.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "ipc/dispatcher.hpp"

namespace pexalo {

class PickedPathGrants {
 public:
  enum class Use { Read, Write };

  // Grants `paths` to `window` for one `use` each, replacing its unused grants of that use.
  void grant(const std::string& window, Use use, const std::vector<std::string>& paths);
  // True when `path` was granted to `window` for `use`; the grant is used up.
  bool take(const std::string& window, Use use, const std::filesystem::path& path);

 private:
  struct Grant {
    std::string window;
    Use use;
    std::filesystem::path path;
  };
  std::mutex mutex_;
  std::vector<Grant> grants_;
};

class FileCommands {
 public:
  static constexpr std::uintmax_t kMaxReadBytes = 512ull * 1024 * 1024;

  explicit FileCommands(App& app) : app_(app) {}

  static bool handles(std::string_view key);
  void invoke(const std::string& key, const nlohmann::json& args, const std::string& window, Resolver resolve);

  PickedPathGrants& grants() { return grants_; }

 private:
  void run(std::function<void()> task, const char* name);
  CommandResult open_dialog(const nlohmann::json& args, const std::string& window);
  CommandResult save_dialog(const nlohmann::json& args, const std::string& window);
  CommandResult read_file(const nlohmann::json& args, const std::string& window);
  CommandResult write_text_file(const nlohmann::json& args, const std::string& window);
  bool in_scope(const std::filesystem::path& path) const;

  App& app_;
  PickedPathGrants grants_;
};

}  // namespace pexalo
