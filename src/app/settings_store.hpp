#pragma once
// Persistent key-value stores (one JSON object per file) and the typed settings of settings.json.
//
// A store is opened by path through a StoreRegistry; opening the same path again yields the same
// in-memory store, so every part of the program sees every other part's writes. A missing or
// unreadable file opens empty; a file that holds no JSON object is moved aside (logged) and the
// store opens empty. Opening fails only when the folder cannot be created or made private, or
// when an unparsable file cannot be moved out of the way.
//
// Writes go through set_and_save: the key is set and the whole store is written at once
// (atomically, mode 0600, folder mode 0700). When the write fails the key keeps its previous
// value in memory too, so a refused value never reaches the file through a later save. Stores
// whose callers need the new value to hold for the rest of the process even when the file
// cannot be written (the sign-in record) use put_and_save and erase_and_save instead.
//
// Locking: each store has one mutex, held for every read and for the whole set-and-write, so
// saves of one store never interleave. The registry's mutex guards only its map (and the first
// load of a file).

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pexalo {

struct App;

class KeyValueStore {
 public:
  // Loads `path` as described above. Fails with a text when the store cannot be opened.
  static std::expected<std::shared_ptr<KeyValueStore>, std::string> open(std::filesystem::path path);

  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The stored value of `key`, or nullopt when absent.
  std::optional<nlohmann::json> get(std::string_view key) const;
  // The value when it is of the named JSON type; nullopt when absent or of another type.
  std::optional<bool> get_bool(std::string_view key) const;
  std::optional<std::string> get_string(std::string_view key) const;

  // Sets `key` and writes the whole store. On failure nothing changes, in memory or on disk.
  std::expected<void, std::string> set_and_save(std::string_view key, const nlohmann::json& value);

  // Writes the whole store as it is in memory.
  std::expected<void, std::string> save();

  // Sets `key` and writes the whole store in one step. When the write fails the new value stays
  // in memory (every later read in this process sees it) while the file keeps its old content;
  // the failure is returned.
  std::expected<void, std::string> put_and_save(std::string_view key, const nlohmann::json& value);

  // Removes `key` (an absent key is fine) and writes the whole store in one step. When the write
  // fails the key stays removed in memory; the failure is returned.
  std::expected<void, std::string> erase_and_save(std::string_view key);

 private:
  explicit KeyValueStore(std::filesystem::path path);
  std::expected<void, std::string> write_locked();

  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::unique_ptr<nlohmann::json> values_;  // always an object
};

class StoreRegistry {
 public:
  // The one store of `path`, loading it on first use. A failed open is not remembered: the next
  // call tries again.
  std::expected<std::shared_ptr<KeyValueStore>, std::string> open(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> stores_;
};

// settings.json in the app data folder and its keys.
inline constexpr std::string_view kSettingsFile = "settings.json";
namespace settings_key {
inline constexpr std::string_view kApiBaseUrl = "api_base_url";
inline constexpr std::string_view kOverlayEnabled = "overlay_enabled";
inline constexpr std::string_view kMicMonitoringEnabled = "mic_monitoring_enabled";
inline constexpr std::string_view kUserLocale = "user_locale";
inline constexpr std::string_view kColorTheme = "color_theme";
inline constexpr std::string_view kAutostartEnabled = "autostart_enabled";
}  // namespace settings_key

inline constexpr std::string_view kDefaultColorTheme = "system";

// The settings store of the app (App::stores, App::data_dir).
std::expected<std::shared_ptr<KeyValueStore>, std::string> open_settings_store(App& app);

// Typed reads. They never fail: a missing key, a value of another JSON type or a store that
// cannot be opened gives the default.
bool get_overlay_enabled(App& app);          // default true
bool get_mic_monitoring_enabled(App& app);   // default true
std::string get_color_theme(App& app);       // default "system"
std::optional<bool> get_autostart_enabled(App& app);  // nullopt when not stored

// Stores the launch-at-login preference and saves. Failures are logged, never reported.
void save_autostart_preference(App& app, bool enabled);

}  // namespace pexalo
