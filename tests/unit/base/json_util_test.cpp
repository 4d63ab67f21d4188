/*
 * Feeds the JSON parsers input that is too deep, malformed, huge or has repeated keys, and checks
 * both the verdict and the error. parse_json_checked is tried with each duplicate-key rule, and
 * the depth cases also go through parse_json and parse_json_strict to show they keep the same
 * limit. Error messages must stay short and on one line, whatever the input holds.
 */
#include "base/json_util.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/text_bounds.hpp"

namespace pexalo {
namespace {

using Kind = JsonParseError::Kind;

// `levels` arrays (or objects under the key "k") around `inner`.
std::string nested(size_t levels, bool objects = false, std::string inner = "1") {
  std::string text;
  // An object level takes five characters to open and one to close, so 6 per level is exact for
  // objects and more than the 2 an array needs.
  text.reserve(levels * 6 + inner.size());
  // For example, two object levels around the default inner value give {"k":{"k":1}}.
  for (size_t i = 0; i < levels; ++i) text += objects ? "{\"k\":" : "[";
  text += inner;
  for (size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

TEST(JsonDepthLimit, NestingUpToTheLimitParsesAndDeeperIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  // Empty containers count as a level: kMaxJsonDepth - 1 arrays around "[]" land exactly on the
  // limit, while kMaxJsonDepth arrays around "{}" are one past it.
  const Case cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth), true},
      {"objects at the limit", nested(kMaxJsonDepth, true), true},
      {"empty array at the limit", nested(kMaxJsonDepth - 1, false, "[]"), true},
      {"arrays one past the limit", nested(kMaxJsonDepth + 1), false},
      {"objects one past the limit", nested(kMaxJsonDepth + 1, true), false},
      {"empty object one past the limit", nested(kMaxJsonDepth, false, "{}"), false},
      // Deep enough that copying or serialising the parsed value would overflow the stack.
      {"100,000 arrays", nested(100'000), false},
      {"100,000 objects", nested(100'000, true), false},
      {"unclosed 1,000,000 arrays", std::string(1'000'000, '['), false},
      {"deep value inside a shallow record", R"({"status":"completed","user":)" + nested(100'000) + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The depth limit must hold whichever duplicate-key rule is chosen.
    for (auto mode : {DuplicateKeys::kAllow, DuplicateKeys::kRefuse, DuplicateKeys::kRefuseTopLevel}) {
      auto parsed = parse_json_checked(c.text, mode);
      ASSERT_EQ(parsed.has_value(), c.ok);
      if (c.ok) {
        // The accepted value survives a copy and a round trip.
        const nlohmann::json copy = *parsed;
        EXPECT_EQ(nlohmann::json::parse(copy.dump()), *parsed);
      } else {
        // The unclosed arrays must give this kind too, so the limit has to act before the parser
        // reaches the end of the text and reports a syntax error.
        EXPECT_EQ(parsed.error().kind, Kind::kTooDeep);
        EXPECT_EQ(parsed.error().message, "JSON nested deeper than 256 levels");
      }
    }
    EXPECT_EQ(parse_json(c.text).has_value(), c.ok);
    EXPECT_EQ(parse_json_strict(c.text).has_value(), c.ok);
  }
}

TEST(JsonOutsideInput, BadInputGetsAShortErrorThatQuotesLittleOfIt) {
  const std::string huge_token = "x" + std::string(10'000'000, 'y');
  struct Case {
    const char* name;
    std::string text;
    Kind kind;
  };
  // The explicit length 11 keeps the bytes after the NUL; built from the bare literal, the string
  // would end at "b" and test only an unterminated string.
  const Case cases[] = {
      {"NUL inside a string", std::string("{\"a\":\"b\0c\"}", 11), Kind::kSyntax},
      {"invalid UTF-8", "[\"\xff\xfe\"]", Kind::kSyntax},
      {"overlong UTF-8", "[\"\xc0\xaf\"]", Kind::kSyntax},
      {"lone surrogate escape", R"(["\ud800"])", Kind::kSyntax},
      {"number out of range", "[1e999999]", Kind::kSyntax},
      {"10 MB bad literal", "[" + huge_token + "]", Kind::kSyntax},
      {"10 MB unterminated string", "[\"" + std::string(10'000'000, 'z'), Kind::kSyntax},
      {"newline in a bad literal", "[tru\nFORGED LINE]", Kind::kSyntax},
      {"empty", "", Kind::kSyntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_json_checked(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, c.kind);
    // On failure the message is printed cut to 1000 characters, so a 10 MB quote cannot flood the
    // test output.
    EXPECT_LT(parsed.error().message.size(), 1000u) << parsed.error().message.substr(0, 1000);
    EXPECT_EQ(parsed.error().message.find('\n'), std::string::npos) << parsed.error().message;
  }
  // Huge integers that still fit a double are numbers, not errors.
  EXPECT_TRUE(parse_json("[123456789012345678901234567890]").value()[0].is_number_float());
}

TEST(JsonOutsideInput, RepeatedKeysFollowTheChosenRule) {
  struct Case {
    const char* text;
    bool allow, refuse, refuse_top_level;
  };
  const Case cases[] = {
      {R"({"id":"a","id":"b"})", true, false, false},
      {R"({"outer":{"k":1,"k":2}})", true, false, true},
      {R"([{"k":1,"k":2}])", true, false, true},
      {R"({"a":{"k":1},"b":{"k":2}})", true, true, true},
      {R"({"a":{"x":1},"a":2})", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_json_checked(c.text, DuplicateKeys::kAllow).has_value(), c.allow);
    EXPECT_EQ(parse_json_checked(c.text, DuplicateKeys::kRefuse).has_value(), c.refuse);
    // This rule looks at the outermost object alone: a repeated "k" inside "outer" or inside an
    // array element passes, a repeated "id" or "a" at the top does not.
    EXPECT_EQ(parse_json_checked(c.text, DuplicateKeys::kRefuseTopLevel).has_value(), c.refuse_top_level);
  }
  auto e = parse_json_checked(R"({"id":1,"id":2})", DuplicateKeys::kRefuse).error();
  EXPECT_EQ(e.kind, Kind::kDuplicateKey);
  EXPECT_EQ(e.message, "duplicate field `id`");

  // A huge repeated key is quoted cut and with its control characters escaped.
  const std::string key = "line\n" + std::string(100'000, 'k');
  const std::string text = "{\"" + std::string("line\\n") + std::string(100'000, 'k') + "\":1,\"" + "line\\n" +
                           std::string(100'000, 'k') + "\":2}";
  e = parse_json_checked(text, DuplicateKeys::kRefuse).error();
  // The error carries the key already cut and escaped, not the 100,005 characters of the original.
  EXPECT_EQ(e.key, bounded_text(key));
  EXPECT_EQ(e.message.find('\n'), std::string::npos);
  EXPECT_LT(e.message.size(), 300u);
}

}  // namespace
}  // namespace pexalo
