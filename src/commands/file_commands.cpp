/*
 * Serves the pages' file dialogs, reads and writes, and decides which paths a page may touch.
 * invoke hands each request to a task; a dialog leaves grants for the picked paths with its
 * window, and a later read or write must either lie in the permission scope or use up a matching
 * grant. Grants and page arguments are both brought to lexically normal form before they are
 * compared, so a change to one side must be made on the other too.
 */
#include "commands/file_commands.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "base/file_util.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::files";

// The keys this class answers. invoke treats whatever is not one of the first three as
// write_text_file, so a key added here needs its own branch there.
constexpr std::array<std::string_view, 4> kKeys{
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:fs|read_file",
    "plugin:fs|write_text_file",
};

const nlohmann::json& options_of(const nlohmann::json& args) {
  // Static, because the function returns a reference that must outlive the call. The other branch
  // refers into args, which the caller has to keep alive.
  static const nlohmann::json empty = nlohmann::json::object();
  if (args.is_object() && args.contains("options") && args.at("options").is_object()) return args.at("options");
  return empty;
}

std::string text_option(const nlohmann::json& options, const char* key) {
  if (options.contains(key) && options.at(key).is_string()) return options.at(key).get<std::string>();
  return {};
}

std::expected<FileDialogRequest, std::string> dialog_request(const nlohmann::json& args, const std::string& window) {
  const nlohmann::json& options = options_of(args);
  FileDialogRequest request;
  request.window = window;
  request.title = text_option(options, "title");
  request.default_path = text_option(options, "defaultPath");
  // Only a JSON true counts; a missing value, a text or a number means a single choice.
  request.multiple = options.contains("multiple") && options.at("multiple").is_boolean() && options.at("multiple").get<bool>();
  if (options.contains("filters") && !options.at("filters").is_null()) {
    const auto& filters = options.at("filters");
    if (!filters.is_array()) return std::unexpected("invalid dialog options: `filters` must be a list");
    for (const auto& f : filters) {
      // The tests run left to right, so at() is reached only for keys that contains() has found.
      // One malformed filter rejects the whole request.
      if (!f.is_object() || !f.contains("name") || !f.at("name").is_string() || !f.contains("extensions") ||
          !f.at("extensions").is_array()) {
        return std::unexpected("invalid dialog options: each filter needs a `name` and a list of `extensions`");
      }
      FileFilter filter{f.at("name").get<std::string>(), {}};
      for (const auto& ext : f.at("extensions")) {
        if (!ext.is_string()) return std::unexpected("invalid dialog options: extensions must be texts");
        filter.extensions.push_back(ext.get<std::string>());
      }
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

// The absolute, lexically normal path of a page's `path` argument.
std::expected<std::filesystem::path, std::string> path_argument(const nlohmann::json& args, const std::string& key) {
  if (!args.is_object() || !args.contains("path") || !args.at("path").is_string()) {
    return std::unexpected(fmt::format("invalid args `path` for command `{}`: expected a text", key));
  }
  const std::string text = args.at("path").get<std::string>();
  // A NUL inside the text would end the path early in system calls such as stat, which would then
  // act on another path than the one checked.
  if (text.empty() || text.find('\0') != std::string::npos) {
    return std::unexpected(fmt::format("invalid args `path` for command `{}`: not a usable path", key));
  }
  const std::filesystem::path path(text);
  if (!path.is_absolute()) return std::unexpected(fmt::format("{}: the path must be absolute", key));
  // Works on the text alone, without the disk: /a/b/../c becomes /a/c. Links are not followed
  // here; in_scope does that.
  return path.lexically_normal();
}

// A path as rejections quote it: at most 200 characters.
std::string quoted(const std::filesystem::path& path) {
  std::string text = path.string();
  if (text.size() > 200) {
    text.resize(200);
    text.append("…");
  }
  return text;
}

std::string base64(std::string_view bytes) {
  // The length macro counts the terminating NUL: 3 bytes give 5, which leaves 4 characters after
  // the resize, and empty input gives 1, which leaves an empty text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Follows links in the scope folders so that they can be compared with a path whose links were
// followed too. If a folder's parent is itself a link, the unresolved folder would not match the
// resolved path. An empty entry, or one that cannot be resolved, is kept as it is.
ScopeDirectories canonical(const ScopeDirectories& dirs) {
  auto c = [](const std::filesystem::path& p) {
    if (p.empty()) return p;
    std::error_code ec;
    auto r = std::filesystem::weakly_canonical(p, ec);
    return ec ? p : r;
  };
  // Filled by position, so the order must match that of ScopeDirectories; swapped folders would
  // still compile.
  return {c(dirs.app_config), c(dirs.app_data), c(dirs.app_local_data), c(dirs.app_cache), c(dirs.app_log), c(dirs.download)};
}

}  // namespace

void PickedPathGrants::grant(const std::string& window, Use use, const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  // This also runs for an empty list, so a cancelled dialog withdraws the window's unused picks.
  // Its grants of the other use, and those of other windows, stay.
  std::erase_if(grants_, [&](const Grant& g) { return g.window == window && g.use == use; });
  for (const auto& p : paths) grants_.push_back({window, use, std::filesystem::path(p).lexically_normal()});
}

bool PickedPathGrants::take(const std::string& window, Use use, const std::filesystem::path& path) {
  // Finding and erasing happen under one lock, so two tasks cannot both use the same grant.
  std::lock_guard lock(mutex_);
  auto it = std::find_if(grants_.begin(), grants_.end(),
                         [&](const Grant& g) { return g.window == window && g.use == use && g.path == path; });
  if (it == grants_.end()) return false;
  grants_.erase(it);
  return true;
}

bool FileCommands::handles(std::string_view key) { return std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end(); }

// Without an executor the task runs at once on the calling thread, and invoke returns only after
// the work is done.
void FileCommands::run(std::function<void()> task, const char* name) {
  if (app_.executor) {
    app_.executor->spawn(std::move(task), name);
  } else {
    task();
  }
}

void FileCommands::invoke(const std::string& key, const nlohmann::json& args, const std::string& window,
                          Resolver resolve) {
  // The task holds copies of key, args and window because it may run after invoke has returned. It
  // holds this as a plain pointer, so the object must outlive its tasks.
  run(
      [this, key, args, window, resolve = std::move(resolve)] {
        if (key == "plugin:dialog|open") return resolve(open_dialog(args, window));
        if (key == "plugin:dialog|save") return resolve(save_dialog(args, window));
        if (key == "plugin:fs|read_file") return resolve(read_file(args, window));
        resolve(write_text_file(args, window));
      },
      "file command");
}

CommandResult FileCommands::open_dialog(const nlohmann::json& args, const std::string& window) {
  if (!app_.shell) return std::unexpected("the shell is not available");
  auto request = dialog_request(args, window);
  if (!request) return std::unexpected(request.error());
  auto paths = app_.shell->open_file_dialog(*request);
  if (!paths) return std::unexpected(fmt::format("Failed to open the file dialog: {}", paths.error()));
  // Granted before the test for a cancel, because an empty list has to clear the old read grants
  // as well.
  grants_.grant(window, PickedPathGrants::Use::Read, *paths);
  if (paths->empty()) return nlohmann::json(nullptr);
  // With multiple set, a single pick is still answered as a list of one.
  if (request->multiple) return nlohmann::json(*paths);
  return nlohmann::json(paths->front());
}

CommandResult FileCommands::save_dialog(const nlohmann::json& args, const std::string& window) {
  if (!app_.shell) return std::unexpected("the shell is not available");
  auto request = dialog_request(args, window);
  if (!request) return std::unexpected(request.error());
  // A save has one target, whatever the page asked for.
  request->multiple = false;
  auto path = app_.shell->save_file_dialog(*request);
  if (!path) return std::unexpected(fmt::format("Failed to open the save dialog: {}", path.error()));
  if (!*path) {
    grants_.grant(window, PickedPathGrants::Use::Write, {});
    return nlohmann::json(nullptr);
  }
  grants_.grant(window, PickedPathGrants::Use::Write, {**path});
  return nlohmann::json(**path);
}

// Tests the path as written and then with its links followed: a link in an allowed folder that
// leads to /etc passes the first test and fails the second. A file that does not exist yet can
// pass, since weakly_canonical needs only the leading part of the path to exist. An error while
// resolving counts as outside.
bool FileCommands::in_scope(const std::filesystem::path& path) const {
  if (!fs_scope_allows(fs_scope_allow_list(), app_.file_scope, path)) return false;
  // Where the path leads once its links are followed must be inside the scope too.
  std::error_code ec;
  const auto real = std::filesystem::weakly_canonical(path, ec);
  return !ec && fs_scope_allows(fs_scope_allow_list(), canonical(app_.file_scope), real);
}

CommandResult FileCommands::read_file(const nlohmann::json& args, const std::string& window) {
  auto path = path_argument(args, "plugin:fs|read_file");
  if (!path) return std::unexpected(path.error());
  // The scope is tested first, so a path inside it leaves a grant unused. A grant is spent here
  // even when the read fails further down; the user then has to pick the file again.
  if (!in_scope(*path) && !grants_.take(window, PickedPathGrants::Use::Read, *path)) {
    log_warn(kTarget, "refused to read a file that was neither picked nor in the application's folders");
    return std::unexpected(fmt::format("forbidden path: {}", quoted(*path)));
  }
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return std::unexpected(fmt::format("failed to read {}: no such file", quoted(*path)));
  // Tested before the size and the read: for a pipe or device st_size does not give the amount of
  // data, and reading one could block.
  if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("failed to read {}: not a regular file", quoted(*path)));
  // A file of exactly 512 MB passes, one byte more is refused. Base64 turns 3 bytes into 4
  // characters, so the largest file becomes about 683 MB of text.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxReadBytes) {
    return std::unexpected(fmt::format("failed to read {}: the file is larger than {} MB", quoted(*path),
                                       kMaxReadBytes / (1024 * 1024)));
  }
  // Qualified, because the member read_file hides the free function of that name.
  auto bytes = pexalo::read_file(*path);
  if (!bytes) return std::unexpected(fmt::format("failed to read {}: {}", quoted(*path), bytes.error()));
  return nlohmann::json(base64(*bytes));
}

CommandResult FileCommands::write_text_file(const nlohmann::json& args, const std::string& window) {
  auto path = path_argument(args, "plugin:fs|write_text_file");
  if (!path) return std::unexpected(path.error());
  // args is known to be an object here, since path_argument succeeded. Testing the contents before
  // take keeps a malformed call from using up the grant.
  if (!args.contains("contents") || !args.at("contents").is_string()) {
    return std::unexpected("invalid args `contents` for command `plugin:fs|write_text_file`: expected a text");
  }
  if (!in_scope(*path) && !grants_.take(window, PickedPathGrants::Use::Write, *path)) {
    log_warn(kTarget, "refused to write a file that was neither chosen in a save dialog nor in the application's folders");
    return std::unexpected(fmt::format("forbidden path: {}", quoted(*path)));
  }
  if (auto written = atomic_write_file(*path, args.at("contents").get_ref<const std::string&>(), 0644); !written) {
    return std::unexpected(fmt::format("failed to write {}: {}", quoted(*path), written.error()));
  }
  return nlohmann::json(nullptr);
}

}  // namespace pexalo
