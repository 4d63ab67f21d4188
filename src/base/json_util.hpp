#pragma once
// JSON helpers shared by the core.
//
// Every JSON text that comes from outside the process (service answers, pages, files on disk) is
// parsed through parse_json_checked or one of its two short forms. Parsing never recurses, but
// copying, comparing and serialising a parsed value do, once per level: a value nested deeper
// than kMaxJsonDepth is refused before it exists, so no outside input can exhaust the stack.

#include <cstddef>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace pexalo {

// The deepest nesting of arrays and objects accepted from outside ("[]" is one level).
inline constexpr std::size_t kMaxJsonDepth = 256;

enum class DuplicateKeys {
  kAllow,           // the last of a repeated key wins
  kRefuse,          // a key repeated inside any object is an error
  kRefuseTopLevel,  // a key repeated in the top-level object is an error; nested objects keep the last
};

struct JsonParseError {
  enum class Kind { kSyntax, kTooDeep, kDuplicateKey };
  Kind kind = Kind::kSyntax;
  std::size_t byte = 0;  // where the parser stopped (syntax, depth)
  std::string key;       // the repeated key (duplicate), cut to a bounded length
  std::string message;   // a one-line description that quotes at most a bounded part of the input
};

// Parses `text` with the nesting limit and the given rule for repeated keys.
std::expected<nlohmann::json, JsonParseError> parse_json_checked(std::string_view text,
                                                                 DuplicateKeys duplicates = DuplicateKeys::kAllow);

// Parses `text`; a duplicate key inside any object is an error (nlohmann would keep the last).
std::expected<nlohmann::json, std::string> parse_json_strict(std::string_view text);

// Parses `text`, allowing duplicate keys (the last one wins).
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// Serialises `value` as a JavaScript expression safe to splice into script source: pure ASCII,
// with "<", ">", "&" and the line separators escaped, so no payload can end a script element or
// break out of the expression.
std::string json_for_script(const nlohmann::json& value);

}  // namespace pexalo
