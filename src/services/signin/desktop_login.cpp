#include "services/signin/desktop_login.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/http_client.hpp"
#include "base/json_util.hpp"
#include "base/log.hpp"
#include "services/signin/auth_service.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::auth_service";

using json = nlohmann::json;

// Parses one answer: a key repeated in the top-level object fails (nested values keep the last
// of a repeated key), and so does anything but white space after the value or nesting past the
// limit. Syntax errors name the byte offset only, never the text read.
std::expected<json, std::string> parse_answer(std::string_view body, std::string_view record) {
  auto parsed = parse_json_checked(body, DuplicateKeys::kRefuseTopLevel);
  if (!parsed) {
    const JsonParseError& e = parsed.error();
    if (e.kind != JsonParseError::Kind::kSyntax) return std::unexpected(e.message);
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      return std::unexpected(fmt::format("empty answer, expected struct {}", record));
    }
    return std::unexpected(fmt::format("invalid JSON at byte {}", e.byte));
  }
  json value = std::move(*parsed);
  if (!value.is_object()) return std::unexpected(fmt::format("invalid type: {}, expected struct {}", json_kind(value), record));
  return value;
}

std::expected<const json*, std::string> required(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  return &*it;
}

std::expected<std::string, std::string> string_field(const json& object, std::string_view key) {
  auto value = required(object, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) {
    return std::unexpected(fmt::format("invalid type: {}, expected a string for field `{}`", json_kind(**value), key));
  }
  return (*value)->get<std::string>();
}

}  // namespace

std::string_view json_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "an integer";
    case json::value_t::number_float:
      return "a floating-point number";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "an unknown value";
  }
}

std::expected<AuthRequest, std::string> decode_auth_request(std::string_view body) {
  auto object = parse_answer(body, "AuthRequest");
  if (!object) return std::unexpected(object.error());
  AuthRequest out;
  auto token = string_field(*object, "desktop_auth_token");
  if (!token) return std::unexpected(token.error());
  auto url = string_field(*object, "auth_url");
  if (!url) return std::unexpected(url.error());
  auto expires = required(*object, "expires_in");
  if (!expires) return std::unexpected(expires.error());
  const json& e = **expires;
  if (e.is_number_unsigned()) {
    if (e.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
      return std::unexpected(std::string("invalid value: integer out of range, expected u32 for field `expires_in`"));
    }
    out.expires_in = static_cast<uint32_t>(e.get<uint64_t>());
  } else if (e.is_number_integer()) {  // negative
    return std::unexpected(std::string("invalid value: negative integer, expected u32 for field `expires_in`"));
  } else {
    return std::unexpected(fmt::format("invalid type: {}, expected u32 for field `expires_in`", json_kind(e)));
  }
  out.desktop_auth_token = std::move(*token);
  out.auth_url = std::move(*url);
  return out;
}

std::expected<AuthStatus, std::string> decode_auth_status(std::string_view body) {
  auto object = parse_answer(body, "AuthStatus");
  if (!object) return std::unexpected(object.error());
  AuthStatus out;
  auto status = string_field(*object, "status");
  if (!status) return std::unexpected(status.error());
  out.status = std::move(*status);
  if (auto it = object->find("user_token"); it != object->end() && !it->is_null()) {
    if (!it->is_string()) {
      return std::unexpected(fmt::format("invalid type: {}, expected a string for field `user_token`", json_kind(*it)));
    }
    out.user_token = it->get<std::string>();
  }
  if (auto it = object->find("user"); it != object->end() && !it->is_null()) out.user = *it;
  return out;
}

json to_json(const AuthRequest& request) {
  return json{{"desktop_auth_token", request.desktop_auth_token},
              {"auth_url", request.auth_url},
              {"expires_in", request.expires_in}};
}

json to_json(const AuthStatus& status) {
  return json{{"status", status.status},
              {"user_token", status.user_token ? json(*status.user_token) : json(nullptr)},
              {"user", status.user ? *status.user : json(nullptr)}};
}

std::string auth_status_request_body(std::string_view desktop_auth_token) {
  return json{{"desktop_auth_token", desktop_auth_token}}.dump();
}

namespace {

HttpRequest sign_in_post(const std::string& url, std::string body) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  request.timeout = kSignInRequestTimeout;
  return request;
}

// A user token is far shorter; a longer text is not one.
constexpr size_t kMaxUserTokenBytes = 4096;

// A token that can travel in a header as it is: printable ASCII, 1 to kMaxUserTokenBytes characters.
bool is_header_safe_token(std::string_view token) {
  return !token.empty() && token.size() <= kMaxUserTokenBytes && std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

}  // namespace

std::expected<void, AppError> AuthService::sign_in_with_user_token(std::string_view token) const {
  const auto failed = [](std::string_view step, std::string cause) {
    log_error(kTarget, "{}: {}", step, cause);
    return std::unexpected(AppError::authentication(fmt::format("{}: {}", step, cause)));
  };
  if (!is_header_safe_token(token)) {
    return failed("Failed to verify user token", "the token is empty, longer than 4096 bytes or holds characters other than printable ASCII");
  }
  log_info(kTarget, "Verifying the user token of a new sign-in...");
  HttpRequest request;
  request.method = "GET";
  request.url = api_base_url_() + std::string(kCurrentUserPath);
  request.headers = {{"Authorization", fmt::format("Token {}", token)}};
  request.timeout = kSignInRequestTimeout;
  auto response = http_client_->send(request);
  if (!response) return failed("Failed to verify user token", response.error().message);
  if (response->status == 401 || response->status == 403) {
    return failed("Failed to verify user token", fmt::format("the service refused the token (HTTP {})", response->status));
  }
  if (!response->ok()) return failed("Failed to verify user token", fmt::format("the service answered HTTP {}", response->status));
  auto user = parse_answer(response->body, "User");
  if (!user) return failed("Failed to parse user record", user.error());

  std::lock_guard lock(record_mutex_);
  StoredAuthData record;
  record.user_token = std::string(token);
  record.user_data = std::move(*user);
  if (auto current = load_auth_data(); current) record.autostart_enabled_for_user = current->autostart_enabled_for_user;
  if (auto stored = store_locked(record); !stored) return failed("Failed to store user token", stored.error().display());
  log_info(kTarget, "Signed in with the verified user token");
  return {};
}

std::expected<AuthRequest, AppError> AuthService::request_desktop_auth() const {
  const std::string base = api_base_url_();
  log_info(kTarget, "Requesting desktop authentication...");
  auto response = http_client_->send(sign_in_post(base + std::string(kDesktopRequestPath), {}));
  if (!response) {
    log_error(kTarget, "Failed to request desktop auth: {}", response.error().message);
    return std::unexpected(AppError::authentication(response.error().message));
  }
  auto request = decode_auth_request(response->body);
  if (!request) {
    log_error(kTarget, "Failed to parse auth request response: {}", request.error());
    return std::unexpected(AppError::authentication(request.error()));
  }
  StoredAuthData record;
  record.auth_token = request->desktop_auth_token;
  if (auto stored = store_auth_data(record); !stored) {
    log_error(kTarget, "Failed to store auth token: {}", stored.error().display());
  }
  log_info(kTarget, "Desktop auth request successful");
  return *request;
}

std::expected<AuthStatus, AppError> AuthService::check_auth_status() const {
  const std::string base = api_base_url_();
  log_info(kTarget, "Checking authentication status...");
  auto record = load_auth_data();
  if (!record) return std::unexpected(record.error());
  if (!record->auth_token) return std::unexpected(AppError::authentication(std::string(kNoAuthTokenAvailable)));
  const std::string sent_token = *record->auth_token;

  auto response =
      http_client_->send(sign_in_post(base + std::string(kDesktopStatusPath), auth_status_request_body(sent_token)));
  if (!response) {
    log_error(kTarget, "Failed to check auth status: {}", response.error().message);
    return std::unexpected(AppError::authentication(response.error().message));
  }
  auto status = decode_auth_status(response->body);
  if (!status) {
    log_error(kTarget, "Failed to parse auth status response: {}", status.error());
    return std::unexpected(AppError::authentication(status.error()));
  }

  if (status->status == "completed") {
    std::lock_guard lock(record_mutex_);
    auto current = load_auth_data();
    if (current && current->auth_token != sent_token) {
      // The request was cancelled (record cleared) or replaced by a newer one while this answer
      // was on its way: a late approval must not sign the user in.
      log_warn(kTarget, "Authentication completed for a desktop request that is no longer current; not stored");
    } else {
      StoredAuthData completed;
      completed.auth_token = sent_token;
      completed.user_token = status->user_token;
      completed.user_data = status->user;
      if (current) completed.autostart_enabled_for_user = current->autostart_enabled_for_user;
      if (auto stored = store_locked(completed); !stored) {
        log_error(kTarget, "Failed to store completed auth data: {}", stored.error().display());
      }
      log_info(kTarget, "Authentication completed successfully");
    }
  }
  return *status;
}

}  // namespace pexalo
