#pragma once
// The sign-in service: the stored sign-in record in pexalo_auth.json (key "auth_data") and the
// desktop login flow through the system browser (desktop_login.hpp).
//
// The record is the only native source of the user token. The service keeps no copy of it: every
// operation opens the shared store and reads or writes the record afresh, so a write by one part
// of the program is seen by the next read anywhere else. The store file holds tokens: it is
// written atomically with mode 0600 in the private app data folder. A failed save leaves the
// change in the shared in-memory store (the rest of the process sees it) and is reported.
//
// Threads and locking: every operation may be called from any thread, several at a time. Each
// single read or write is atomic through the store. `record_mutex_` serialises the writers, so a
// load-change-store sequence (the autostart marker, a completed sign-in) cannot lose or undo
// another writer's change. It is never held across a network call.
//
// Failures are AppError::Authentication with the texts "Failed to get store: {}", "Failed to
// deserialize auth data: {}", "Failed to serialize auth data: {}", "Failed to save store: {}" and
// "Failed to save store after clear: {}". Nothing here logs a token.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/error.hpp"
#include "services/upload/user_token_source.hpp"

namespace pexalo {

struct App;
class HttpClient;
class KeyValueStore;
class StoreRegistry;
struct AuthRequest;
struct AuthStatus;

inline constexpr std::string_view kAuthStoreFile = "pexalo_auth.json";
inline constexpr std::string_view kAuthDataKey = "auth_data";

// The stored sign-in record. Every field may be absent; presence is all that counts (an empty
// text or an empty object is present).
struct StoredAuthData {
  std::optional<std::string> auth_token;            // desktop token of the latest desktop request
  std::optional<std::string> user_token;            // the user's token for the service
  std::optional<nlohmann::json> user_data;          // the user record as the service sent it; never null
  std::optional<bool> autostart_enabled_for_user;   // launch at login was turned on after a sign-in

  bool operator==(const StoredAuthData&) const = default;
};

// The written form: an object with exactly the four keys, absent fields as null, in sorted key
// order (auth_token, autostart_enabled_for_user, user_data, user_token).
nlohmann::json encode_stored_auth(const StoredAuthData& record);

// The read form. An object: the four keys matched exactly, other keys skipped, a missing key or
// null gives an absent field; auth_token and user_token must be strings, the marker a boolean,
// user_data anything. An array: exactly four elements in field order with the same rules. Any
// other value (null included) is refused. The error text never quotes a value.
std::expected<StoredAuthData, std::string> decode_stored_auth(const nlohmann::json& value);

class AuthService final : public UserTokenSource {
 public:
  // `store_path`: the record's store file; `api_base_url` is read at the start of every request.
  AuthService(std::shared_ptr<StoreRegistry> stores, std::filesystem::path store_path,
              std::shared_ptr<const HttpClient> http_client, std::function<std::string()> api_base_url);

  // The service of the application: pexalo_auth.json in its data folder, its shared store
  // registry and HTTP client, and the process-wide API base address.
  static std::shared_ptr<AuthService> create(App& app);

  // The shared store of the record's file.
  std::expected<std::shared_ptr<KeyValueStore>, AppError> get_auth_store() const;
  // The stored record; the empty record when none is stored.
  std::expected<StoredAuthData, AppError> load_auth_data() const;
  // Replaces the stored record whole and saves.
  std::expected<void, AppError> store_auth_data(const StoredAuthData& record) const;
  // Deletes the stored record and saves (also when none is stored).
  std::expected<void, AppError> clear_auth_data() const;
  // Sets the autostart marker of the stored record, keeping its other fields.
  std::expected<void, AppError> mark_autostart_enabled_for_user() const;

  // (user token, user record) when both are stored; logs and answers none when the record cannot
  // be read.
  std::optional<std::pair<std::string, nlohmann::json>> get_stored_auth() const;
  // The signed-in test: user_token and user_data both present. False when unreadable.
  bool is_authenticated() const;
  // The marker test: autostart_enabled_for_user present and true. False when unreadable.
  bool has_autostart_been_enabled_for_user() const;

  // The desktop login flow (desktop_login.cpp).
  // Asks the service for a desktop token and stores a fresh record holding only that token.
  std::expected<AuthRequest, AppError> request_desktop_auth() const;
  // Asks the service about the stored desktop token; a "completed" answer for the current
  // desktop request stores the user token and the user record.
  std::expected<AuthStatus, AppError> check_auth_status() const;

  // Signs in with a user token that a page's own sign-in got from the service (a registration, an
  // accepted invitation, a provider account): GET {api}/api/users/me/ with "Authorization: Token
  // {token}" (30 s overall) must answer 2xx with a JSON object, the user record. The stored record
  // then holds that token and user record and no desktop token (a pending desktop request ends);
  // the autostart marker is kept. A token that is empty, longer than 4096 bytes or holds anything but
  // printable ASCII is refused before any request. Failures change nothing stored and are AppError::Authentication
  // with "Failed to verify user token: {}", "Failed to parse user record: {}" or "Failed to store
  // user token: {}"; no text or log line carries the token.
  std::expected<void, AppError> sign_in_with_user_token(std::string_view token) const;

  // UserTokenSource: the stored user_token.
  std::expected<std::optional<std::string>, AppError> load_user_token() const override;

 private:
  std::expected<void, AppError> store_locked(const StoredAuthData& record) const;

  std::shared_ptr<StoreRegistry> stores_;
  std::filesystem::path store_path_;
  std::shared_ptr<const HttpClient> http_client_;
  std::function<std::string()> api_base_url_;
  mutable std::mutex record_mutex_;  // serialises writers of the record (see above)
};

}  // namespace pexalo
