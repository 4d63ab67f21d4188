#pragma once
// Argument decoding for commands. Keys are read exactly as named (lower camel case at the top
// level); an optional argument may be absent or null. Every failure gives the command's
// rejection text.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pexalo {

// How a decoding error names a value: its kind, and for a scalar the value itself (a string cut to
// at most kMaxQuotedChars characters, JSON-quoted so that control characters are escaped).
std::string describe_json_value(const nlohmann::json& value);

// The decoding error's own text for a value that is not a T.
template <class T>
std::expected<T, std::string> decode_value(const nlohmann::json& value);

class Args {
 public:
  Args(std::string command, nlohmann::json object) : command_(std::move(command)), object_(std::move(object)) {}

  const std::string& command() const { return command_; }
  const nlohmann::json& raw() const { return object_; }

  // A required argument: missing or ill-typed (null included) rejects.
  template <class T>
  std::expected<T, std::string> get(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v) return std::unexpected(invalid(key, missing_text(key)));
    auto r = decode_value<T>(*v);
    if (!r) return std::unexpected(invalid(key, r.error()));
    return r;
  }

  // An optional argument: absent and null both give nullopt.
  template <class T>
  std::expected<std::optional<T>, std::string> get_optional(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = decode_value<T>(*v);
    if (!r) return std::unexpected(invalid(key, r.error()));
    return std::optional<T>{std::move(*r)};
  }

 private:
  const nlohmann::json* find(std::string_view key) const;
  std::string missing_text(std::string_view key) const;
  std::string invalid(std::string_view key, const std::string& err) const;

  std::string command_;
  nlohmann::json object_;
};

}  // namespace pexalo
