#pragma once
// A small reader of Fluent localisation resources, for the subset the native texts use:
//   # comment lines (any line starting with '#'), blank lines, and
//   identifier = text
// one message a line. The text may hold variable placeables "{ $name }". Anything else (indented
// continuation lines, attributes, terms, selectors, other placeables) makes the resource invalid.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pexalo {

// A named argument of a message (Fluent's named arguments, here always text).
using FluentArgs = std::vector<std::pair<std::string, std::string>>;

class FluentResource {
 public:
  // Fails with a text naming the first offending line; a duplicate identifier is an error too.
  static std::expected<FluentResource, std::string> parse(std::string_view source);

  bool has_message(std::string_view id) const;

  // The message's value with the arguments put in. nullopt when there is no such message or it
  // has no value. A variable without an argument stays visible as "{$name}".
  std::optional<std::string> format(std::string_view id, const FluentArgs& args = {}) const;

 private:
  struct Piece {
    bool variable = false;
    std::string text;  // literal text, or the variable's name
  };
  struct Message {
    std::optional<std::vector<Piece>> value;
  };
  std::map<std::string, Message, std::less<>> messages_;
};

}  // namespace pexalo
