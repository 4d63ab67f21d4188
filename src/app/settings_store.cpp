/*
 * Holds each JSON settings file in memory as one object and rewrites the whole file on every
 * change. Callers reach a store through StoreRegistry, which hands the same KeyValueStore to
 * everyone asking for a path; two separate stores on one file would overwrite each other's keys. A
 * store's mutex covers both the values and the write, so changes reach the disk in the order they
 * were made. The app-level functions at the end add the defaults used when a store or value is
 * unavailable.
 */
#include "app/settings_store.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/app.hpp"
#include "base/file_util.hpp"
#include "base/json_util.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::app::settings_store";

// A free name beside `path` for a file that could not be parsed.
std::filesystem::path aside_name(const std::filesystem::path& path) {
  // The time in seconds keeps names from different days apart; the counter below settles clashes
  // within one second.
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto base = path;
  // += extends the file name, whereas / would add a path component. "a.json" at second 1700000000
  // becomes "a.json.corrupt-1700000000", then the same with "-1", "-2" and so on if taken.
  base += fmt::format(".corrupt-{}", secs);
  auto candidate = base;
  std::error_code ec;
  // With an error code, exists returns false on failure, so the loop ends and the rename in open
  // reports the real problem.
  for (int n = 1; std::filesystem::exists(candidate, ec); ++n) {
    candidate = base;
    candidate += fmt::format("-{}", n);
  }
  return candidate;
}

}  // namespace

KeyValueStore::KeyValueStore(std::filesystem::path path)
    : path_(std::move(path)), values_(std::make_unique<nlohmann::json>(nlohmann::json::object())) {}

KeyValueStore::~KeyValueStore() = default;

std::expected<std::shared_ptr<KeyValueStore>, std::string> KeyValueStore::open(std::filesystem::path path) {
  const auto dir = path.parent_path();
  if (!dir.empty()) {
    if (auto r = ensure_private_dir(dir); !r) return std::unexpected(r.error());
  }
  std::shared_ptr<KeyValueStore> store(new KeyValueStore(std::move(path)));
  const auto& p = store->path_;

  std::error_code ec;
  const auto status = std::filesystem::status(p, ec);
  // On a first run the file is absent: the store starts empty, and no file appears until something
  // is saved.
  if (!std::filesystem::exists(status)) return store;
  if (!std::filesystem::is_regular_file(status)) {
    log_warn(kTarget, "Store file {} is not a regular file; opening it empty", p.string());
    return store;
  }

  auto text = read_file(p);
  if (!text) {
    log_warn(kTarget, "Store file {} could not be read ({}); opening it empty", p.string(), text.error());
    return store;
  }
  auto parsed = parse_json(*text);
  // Valid JSON is not enough. The key lookups and assignments below need an object, so a file
  // holding "[1,2]" is moved aside like a broken one.
  if (parsed && parsed->is_object()) {
    *store->values_ = std::move(*parsed);
    return store;
  }
  const std::string why = parsed ? "not a JSON object" : parsed.error();
  const auto aside = aside_name(p);
  if (std::rename(p.c_str(), aside.c_str()) != 0) {
    // Keep the file where it is rather than overwrite it with an empty store later.
    const std::string err = std::strerror(errno);
    log_error(kTarget, "Store file {} is unparsable ({}) and could not be moved aside: {}", p.string(), why, err);
    return std::unexpected(fmt::format("{} is unparsable and could not be moved aside: {}", p.string(), err));
  }
  log_warn(kTarget, "Store file {} is unparsable ({}); moved it to {} and opened the store empty", p.string(), why,
           aside.string());
  return store;
}

std::optional<nlohmann::json> KeyValueStore::get(std::string_view key) const {
  // The result is a copy made under the lock, so no caller keeps a reference into values_ that a
  // later write could invalidate.
  std::lock_guard lock(mutex_);
  auto it = values_->find(key);
  if (it == values_->end()) return std::nullopt;
  return *it;
}

std::optional<bool> KeyValueStore::get_bool(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_->find(key);
  // A value of another type counts as missing: the string "true" gives nullopt, and the callers'
  // defaults then apply.
  if (it == values_->end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::string> KeyValueStore::get_string(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_->find(key);
  if (it == values_->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Memory and file change together or not at all: if the write fails, the old value comes back, so
// readers never go on with a setting that was not saved. Holding the lock throughout keeps other
// threads from seeing the value in between.
std::expected<void, std::string> KeyValueStore::set_and_save(std::string_view key, const nlohmann::json& value) {
  std::lock_guard lock(mutex_);
  const std::string k(key);
  std::optional<nlohmann::json> previous;
  // Copied before the assignment below overwrites it. An empty previous records that the key was
  // new, and undoing then means erasing it rather than storing a null.
  if (auto it = values_->find(k); it != values_->end()) previous = *it;
  (*values_)[k] = value;
  auto r = write_locked();
  if (!r) {
    if (previous) {
      (*values_)[k] = std::move(*previous);
    } else {
      values_->erase(k);
    }
  }
  return r;
}

// Writes the present values again, for example to retry after put_and_save changed memory but
// could not write.
std::expected<void, std::string> KeyValueStore::save() {
  std::lock_guard lock(mutex_);
  return write_locked();
}

// Unlike set_and_save, this keeps the new value in memory when the write fails; the error tells
// the caller that the file lags behind.
std::expected<void, std::string> KeyValueStore::put_and_save(std::string_view key, const nlohmann::json& value) {
  std::lock_guard lock(mutex_);
  (*values_)[std::string(key)] = value;
  return write_locked();
}

std::expected<void, std::string> KeyValueStore::erase_and_save(std::string_view key) {
  std::lock_guard lock(mutex_);
  // Erasing a missing key does nothing to the object, but the file is still written. A failed
  // write does not bring the key back.
  values_->erase(std::string(key));
  return write_locked();
}

// The caller must already hold mutex_, because dump walks the whole object and no other thread may
// change it meanwhile.
std::expected<void, std::string> KeyValueStore::write_locked() {
  const auto dir = path_.parent_path();
  if (!dir.empty()) {
    // Repeated on every write because the directory may have been removed since open.
    if (auto r = ensure_private_dir(dir); !r) return std::unexpected(r.error());
  }
  // Mode 0600 lets only the owner read and write the file; dump(2) indents by two spaces.
  return atomic_write_file(path_, values_->dump(2) + "\n", 0600);
}

std::expected<std::shared_ptr<KeyValueStore>, std::string> StoreRegistry::open(const std::filesystem::path& path) {
  // Held while the file is read as well, so two threads asking for the same path at once cannot
  // both create a store.
  std::lock_guard lock(mutex_);
  if (auto it = stores_.find(path); it != stores_.end()) return it->second;
  auto store = KeyValueStore::open(path);
  // Only successes are remembered; after a failure the next call tries the file again.
  if (store) stores_.emplace(path, *store);
  return store;
}

std::expected<std::shared_ptr<KeyValueStore>, std::string> open_settings_store(App& app) {
  if (!app.stores) return std::unexpected(std::string("the store registry is not set up"));
  return app.stores->open(app.data_dir / kSettingsFile);
}

bool get_overlay_enabled(App& app) {
  auto store = open_settings_store(app);
  if (!store) return true;
  // A missing or non-boolean value gives true, the same answer as a store that cannot be opened.
  return (*store)->get_bool(settings_key::kOverlayEnabled).value_or(true);
}

bool get_mic_monitoring_enabled(App& app) {
  auto store = open_settings_store(app);
  if (!store) return true;
  return (*store)->get_bool(settings_key::kMicMonitoringEnabled).value_or(true);
}

std::string get_color_theme(App& app) {
  auto store = open_settings_store(app);
  if (!store) return std::string(kDefaultColorTheme);
  return (*store)->get_string(settings_key::kColorTheme).value_or(std::string(kDefaultColorTheme));
}

std::optional<bool> get_autostart_enabled(App& app) {
  auto store = open_settings_store(app);
  // No default is applied here, so the caller can tell an explicit false from no available
  // preference.
  if (!store) return std::nullopt;
  return (*store)->get_bool(settings_key::kAutostartEnabled);
}

void save_autostart_preference(App& app, bool enabled) {
  auto store = open_settings_store(app);
  if (!store) {
    log_error(kTarget, "Failed to open settings store to save autostart preference");
    return;
  }
  // Failures end in the log, as the caller gets no result. Because set_and_save undoes a failed
  // change, get_autostart_enabled then still reports the earlier preference.
  if (auto r = (*store)->set_and_save(settings_key::kAutostartEnabled, enabled); !r) {
    log_error(kTarget, "Failed to save autostart preference: {}", r.error());
    return;
  }
  log_info(kTarget, "Saved autostart preference: {}", enabled);
}

}  // namespace pexalo
