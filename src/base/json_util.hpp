#pragma once
// JSON helpers shared by the core.

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace pexalo {

// Parses `text`; a duplicate key inside any object is an error (nlohmann would keep the last).
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text);

// Parses `text`, allowing duplicate keys (the last one wins).
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// Serialises `value` as a JavaScript expression safe to splice into script source: pure ASCII,
// with "<", ">", "&" and the line separators escaped, so no payload can end a script element or
// break out of the expression.
std::string json_for_script(const nlohmann::json& value);

}  // namespace pexalo
