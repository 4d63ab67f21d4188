#pragma once
// The records of the desktop login flow and their strict reading and writing.
//
// The flow: POST {api}/api/auth/desktop-request/ gives a desktop token (AuthRequest), which the
// page sends to the browser's approval page; POST {api}/api/auth/desktop-status/ with that token
// (AuthStatusRequest) answers the approval's state (AuthStatus), and "completed" carries the user
// token and the user record. Both calls carry only "Content-Type: application/json", have an
// overall time-out of 30 s and are read whatever their HTTP status.
//
// Reading rules, for both answers: one JSON object; keys matched exactly, other keys skipped; a
// missing required key, a key given twice, a value of the wrong JSON type, an expires_in that is
// not an integer from 0 to 4294967295, or anything but white space after the object fails. An
// optional key that is absent or null reads as none. Error texts describe the fault without
// quoting any value of the answer (answers hold tokens).

#include <chrono>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pexalo {

inline constexpr std::string_view kDesktopRequestPath = "/api/auth/desktop-request/";
inline constexpr std::string_view kDesktopStatusPath = "/api/auth/desktop-status/";
inline constexpr std::string_view kCurrentUserPath = "/api/users/me/";
inline constexpr std::chrono::seconds kSignInRequestTimeout{30};
inline constexpr std::string_view kNoAuthTokenAvailable = "No auth token available";

struct AuthRequest {
  std::string desktop_auth_token;
  std::string auth_url;
  uint32_t expires_in = 0;
  bool operator==(const AuthRequest&) const = default;
};

struct AuthStatus {
  std::string status;
  std::optional<std::string> user_token;
  std::optional<nlohmann::json> user;  // never null
  bool operator==(const AuthStatus&) const = default;
};

std::expected<AuthRequest, std::string> decode_auth_request(std::string_view body);
std::expected<AuthStatus, std::string> decode_auth_status(std::string_view body);

// Toward the page: every key written, a none as null.
nlohmann::json to_json(const AuthRequest& request);
nlohmann::json to_json(const AuthStatus& status);

// "null", "a string", "an object", … for error texts, which never quote the value itself.
std::string_view json_kind(const nlohmann::json& value);

// The body of the status call: {"desktop_auth_token":"…"}, compact.
std::string auth_status_request_body(std::string_view desktop_auth_token);

}  // namespace pexalo
