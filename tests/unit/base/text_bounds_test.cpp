#include "base/text_bounds.hpp"

#include <gtest/gtest.h>

namespace pexalo {
namespace {

// `n` times "x" followed by `tail` (out of line: g++ 12 misreads the inlined concatenation).
[[gnu::noinline]] std::string xs(size_t n, const char* tail = "") { return std::string(n, 'x').append(tail); }

TEST(TextBounds, ControlsAreEscapedAndCutsKeepWholeCharacters) {
  struct Case {
    std::string text;
    size_t max_chars;
    std::string bounded;
  };
  const Case cases[] = {
      {"plain", 200, "plain"},
      {"two\nlines\r\tand\x01\x7f", 200, "two\\nlines\\r\\tand\\x01\\x7f"},
      {"next line\xc2\x85here", 200, "next line\\u0085here"},           // C1 control
      {"\xc3\xa9t\xc3\xa9", 2, "\xc3\xa9t…"},                          // é counts as one character
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 1, "\xf0\x9f\x98\x80…"},   // never half an emoji
      {xs(300), 200, xs(200, "…")},
      {xs(200), 200, xs(200)},
      {std::string("nul\0byte", 8), 200, "nul\\x00byte"},
      {"", 200, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(bounded_text(c.text, c.max_chars), c.bounded);
  }
  EXPECT_EQ(bounded_text(std::string(10'000'000, 'y')).size(), 200u + std::string("…").size());
}

}  // namespace
}  // namespace pexalo
