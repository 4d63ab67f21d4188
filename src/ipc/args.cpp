/*
 * Turns JSON command arguments into typed values, or into error texts that name the offending
 * value and what was expected. Each decode_value specialisation checks the JSON type strictly,
 * with no conversion between strings, numbers and booleans, and builds its message through
 * describe_json_value. The Args methods look up a key and wrap such a message with the command's
 * name.
 */
#include "ipc/args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/text_bounds.hpp"

namespace pexalo {

std::string describe_json_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<uint64_t>());
    case nlohmann::json::value_t::number_float:
      // Uses the JSON form, which keeps the fraction: 1.0 reads "1.0" and cannot be mistaken for
      // an integer.
      return fmt::format("floating point `{}`", v.dump());
    case nlohmann::json::value_t::string: {
      // At most kMaxQuotedChars characters of the value, JSON-quoted (so controls are escaped).
      const auto& s = v.get_ref<const std::string&>();
      const std::string cut = cut_chars(s, kMaxQuotedChars);
      // The replace handler substitutes invalid UTF-8, where the default would throw while an
      // error is being reported. A shorter byte size shows that the text was cut; the ellipsis
      // then follows the closing quote.
      return fmt::format("string {}{}", nlohmann::json(cut).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         cut.size() < s.size() ? "…" : "");
    }
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

namespace {

std::string invalid_type(const nlohmann::json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(v), expected);
}

// For u32, 4294967296 and -1 are an "invalid value", since the type fits but the range does not,
// while 1.0 or "1" is an "invalid type".
template <class U>
std::expected<U, std::string> decode_unsigned(const nlohmann::json& v, std::string_view name) {
  // is_number_integer is also true for unsigned values, so the unsigned test comes first;
  // otherwise a value above the int64 maximum would be read as negative.
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
    const uint64_t n = v.get<uint64_t>();
    if (n > std::numeric_limits<U>::max())
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, name));
    return static_cast<U>(n);
  }
  // Only negative integers get this far.
  if (v.is_number_integer()) {
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", v.get<int64_t>(), name));
  }
  return std::unexpected(invalid_type(v, name));
}

}  // namespace

template <>
std::expected<std::string, std::string> decode_value<std::string>(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

template <>
std::expected<bool, std::string> decode_value<bool>(const nlohmann::json& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

template <>
std::expected<uint32_t, std::string> decode_value<uint32_t>(const nlohmann::json& v) {
  return decode_unsigned<uint32_t>(v, "u32");
}

template <>
std::expected<uint64_t, std::string> decode_value<uint64_t>(const nlohmann::json& v) {
  return decode_unsigned<uint64_t>(v, "u64");
}

// Accepts every value as it is, null included.
template <>
std::expected<nlohmann::json, std::string> decode_value<nlohmann::json>(const nlohmann::json& v) {
  return v;
}

template <>
std::expected<nlohmann::json::object_t, std::string> decode_value<nlohmann::json::object_t>(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  return v.get<nlohmann::json::object_t>();
}

// Returns a pointer into object_, not a copy. A key that holds JSON null gives a non-null pointer;
// only an absent key, or arguments that are not an object, give nullptr.
const nlohmann::json* Args::find(std::string_view key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  if (it == object_.end()) return nullptr;
  return &*it;
}

std::string Args::missing_text(std::string_view key) const {
  return fmt::format("command {} missing required key {}", bounded_text(command_), key);
}

std::string Args::invalid(std::string_view key, const std::string& err) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, bounded_text(command_), err);
}

}  // namespace pexalo
