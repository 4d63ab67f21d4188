#include "services/signin/auth_service.hpp"

#include <fmt/format.h>

#include "app/api_config.hpp"
#include "app/app.hpp"
#include "app/settings_store.hpp"
#include "base/log.hpp"
#include "services/signin/desktop_login.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::auth_service";

using json = nlohmann::json;

std::string invalid_type(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json_kind(value), expected);
}

constexpr std::string_view kFieldNames[4] = {"auth_token", "user_token", "user_data", "autostart_enabled_for_user"};

// Reads one field's value into `record` by the field's rules.
std::expected<void, std::string> read_field(StoredAuthData& record, size_t field, const json& value) {
  if (value.is_null()) return {};
  switch (field) {
    case 0:
    case 1:
      if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
      (field == 0 ? record.auth_token : record.user_token) = value.get<std::string>();
      return {};
    case 2:
      record.user_data = value;
      return {};
    default:
      if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
      record.autostart_enabled_for_user = value.get<bool>();
      return {};
  }
}

}  // namespace

json encode_stored_auth(const StoredAuthData& record) {
  json out = json::object();
  out["auth_token"] = record.auth_token ? json(*record.auth_token) : json(nullptr);
  out["user_token"] = record.user_token ? json(*record.user_token) : json(nullptr);
  out["user_data"] = record.user_data ? *record.user_data : json(nullptr);
  out["autostart_enabled_for_user"] =
      record.autostart_enabled_for_user ? json(*record.autostart_enabled_for_user) : json(nullptr);
  return out;  // an object keeps its keys sorted
}

std::expected<StoredAuthData, std::string> decode_stored_auth(const json& value) {
  StoredAuthData record;
  if (value.is_object()) {
    for (size_t i = 0; i < 4; ++i) {
      auto it = value.find(kFieldNames[i]);
      if (it == value.end()) continue;
      if (auto r = read_field(record, i, *it); !r) {
        return std::unexpected(fmt::format("{} for field `{}`", r.error(), kFieldNames[i]));
      }
    }
    return record;
  }
  if (value.is_array()) {
    if (value.size() < 4) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct StoredAuthData with 4 elements", value.size()));
    }
    if (value.size() > 4) {
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    }
    for (size_t i = 0; i < 4; ++i) {
      if (auto r = read_field(record, i, value[i]); !r) {
        return std::unexpected(fmt::format("{} for element {}", r.error(), i));
      }
    }
    return record;
  }
  return std::unexpected(invalid_type(value, "struct StoredAuthData"));
}

AuthService::AuthService(std::shared_ptr<StoreRegistry> stores, std::filesystem::path store_path,
                         std::shared_ptr<const HttpClient> http_client, std::function<std::string()> api_base_url)
    : stores_(std::move(stores)),
      store_path_(std::move(store_path)),
      http_client_(std::move(http_client)),
      api_base_url_(std::move(api_base_url)) {}

std::shared_ptr<AuthService> AuthService::create(App& app) {
  std::shared_ptr<const HttpClient> http = app.container ? app.container->http_client : nullptr;
  if (!http) http = std::make_shared<HttpClient>();
  return std::make_shared<AuthService>(app.stores, app.data_dir / kAuthStoreFile, std::move(http),
                                       [] { return get_api_base_url(); });
}

std::expected<std::shared_ptr<KeyValueStore>, AppError> AuthService::get_auth_store() const {
  if (!stores_) return std::unexpected(AppError::authentication("Failed to get store: no store registry"));
  auto store = stores_->open(store_path_);
  if (!store) return std::unexpected(AppError::authentication(fmt::format("Failed to get store: {}", store.error())));
  return *store;
}

std::expected<StoredAuthData, AppError> AuthService::load_auth_data() const {
  auto store = get_auth_store();
  if (!store) return std::unexpected(store.error());
  auto value = (*store)->get(kAuthDataKey);
  if (!value) return StoredAuthData{};
  auto record = decode_stored_auth(*value);
  if (!record) {
    return std::unexpected(
        AppError::authentication(fmt::format("Failed to deserialize auth data: {}", record.error())));
  }
  return *record;
}

std::expected<void, AppError> AuthService::store_locked(const StoredAuthData& record) const {
  auto store = get_auth_store();
  if (!store) return std::unexpected(store.error());
  json written;
  try {
    written = encode_stored_auth(record);
  } catch (const json::exception& e) {
    return std::unexpected(AppError::authentication(fmt::format("Failed to serialize auth data: {}", e.what())));
  }
  if (auto saved = (*store)->put_and_save(kAuthDataKey, written); !saved) {
    return std::unexpected(AppError::authentication(fmt::format("Failed to save store: {}", saved.error())));
  }
  return {};
}

std::expected<void, AppError> AuthService::store_auth_data(const StoredAuthData& record) const {
  std::lock_guard lock(record_mutex_);
  return store_locked(record);
}

std::expected<void, AppError> AuthService::clear_auth_data() const {
  std::lock_guard lock(record_mutex_);
  auto store = get_auth_store();
  if (!store) return std::unexpected(store.error());
  if (auto saved = (*store)->erase_and_save(kAuthDataKey); !saved) {
    return std::unexpected(AppError::authentication(fmt::format("Failed to save store after clear: {}", saved.error())));
  }
  return {};
}

std::expected<void, AppError> AuthService::mark_autostart_enabled_for_user() const {
  std::lock_guard lock(record_mutex_);
  auto record = load_auth_data();
  if (!record) return std::unexpected(record.error());
  record->autostart_enabled_for_user = true;
  return store_locked(*record);
}

std::optional<std::pair<std::string, json>> AuthService::get_stored_auth() const {
  log_info(kTarget, "Getting stored authentication data...");
  auto record = load_auth_data();
  if (!record) {
    log_error(kTarget, "Failed to load stored auth data: {}", record.error().display());
    return std::nullopt;
  }
  if (!record->user_token || !record->user_data) return std::nullopt;
  return std::pair<std::string, json>(*record->user_token, *record->user_data);
}

bool AuthService::is_authenticated() const {
  auto record = load_auth_data();
  return record && record->user_token && record->user_data;
}

bool AuthService::has_autostart_been_enabled_for_user() const {
  auto record = load_auth_data();
  return record && record->autostart_enabled_for_user.value_or(false);
}

std::expected<std::optional<std::string>, AppError> AuthService::load_user_token() const {
  auto record = load_auth_data();
  if (!record) return std::unexpected(record.error());
  return record->user_token;
}

}  // namespace pexalo
