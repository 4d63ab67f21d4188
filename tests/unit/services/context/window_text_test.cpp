#include "services/context/window_text.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_accessibility.hpp"

namespace pexalo {
namespace {

using R = AccessibleRole;
using E = FakeElement;

std::shared_ptr<E> el(R role, std::optional<std::string> value = std::nullopt,
                      std::optional<std::string> description = std::nullopt) {
  return E::make(role, std::move(value), std::move(description));
}

// A chain of `depth` containers, the last holding `leaf`.
std::shared_ptr<E> nested(int depth, std::shared_ptr<E> leaf) {
  std::shared_ptr<E> node = leaf;
  for (int i = 0; i < depth; ++i) node = el(R::Other)->add(node);
  return node;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return n;
}

TEST(WindowText, TrimAndBlankFollowUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode("\u00a0\u3000 a b\t\n\u2028"), "a b");
  EXPECT_EQ(trim_unicode("\u00e9"), "\u00e9");
  EXPECT_TRUE(is_blank("\u2003\r\n"));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_EQ(first_chars("a\u00e9\u20acz", 3), "a\u00e9\u20ac");
}

TEST(WindowText, AppendCountsTheBufferInBytesAndThePieceInCharacters) {
  // 100 three-byte characters (300 bytes) and the blank: the next piece may add 2699 characters.
  std::string buffer;
  append_piece(buffer, repeat("\u20ac", 100), kWebTextBudget, " ");
  append_piece(buffer, repeat("x", 5000), kWebTextBudget, " ");
  EXPECT_EQ(buffer.size(), 300u + 1 + 2699);
  EXPECT_EQ(char_count(buffer), 100u + 1 + 2699);
  // Full: a separator may still go in, nothing after it.
  append_piece(buffer, "more", kWebTextBudget, " ");
  EXPECT_EQ(buffer.back(), ' ');
  // Blank pieces add nothing, not even a separator; pieces go in trimmed.
  std::string b2 = "a";
  append_piece(b2, " \n ", 10, "\n");
  append_piece(b2, "  b  ", 10, "\n");
  EXPECT_EQ(b2, "a\nb");
}

TEST(WindowText, TheSeparatorThatFillsTheBudgetIsTrimmedAway) {
  // A native window: 1999 characters, then the line feed reaches 2000 bytes exactly.
  auto window = el(R::Other)->add(el(R::StaticText, repeat("a", 1999)))->add(el(R::StaticText, "next"));
  EXPECT_EQ(window_text(*window), repeat("a", 1999));
}

TEST(WindowText, WebWalkKeepsItsFourRolesWithoutRepeatingTheirChildren) {
  auto web = el(R::WebArea)
                 ->add(el(R::Heading, std::nullopt, "Title")->add(el(R::StaticText, "Title")))
                 ->add(el(R::Other)->add(el(R::StaticText, "  Body text ")))
                 ->add(el(R::ListItem, " ", "Item one")->add(el(R::StaticText, "Item one")))
                 ->add(el(R::TextArea, "Notes"))
                 ->add(el(R::TextField, "typed"))  // not one of the four: its children only
                 ->add(el(R::Password, "hunter2", "Password"))
                 ->add(el(R::Other, "button value", "Button"));
  auto window = el(R::Other)->add(el(R::Other)->add(web))->add(el(R::StaticText, "native label"));
  const int before = E::password_reads();
  EXPECT_EQ(window_text(*window), "Title Body text Item one Notes");
  EXPECT_EQ(E::password_reads(), before);
}

TEST(WindowText, WebAreaWithoutRoleTextFallsToTheDeepWalkThenToTheNativeWalk) {
  // Labelled buttons only: every value or description, then the children's, duplicates included.
  auto web = el(R::WebArea, std::nullopt, "Page")
                 ->add(el(R::Other, std::nullopt, "Save")->add(el(R::Other, "Save")))
                 ->add(el(R::Password, "hunter2"))
                 ->add(el(R::Other, "  ", "Open"));
  auto window = el(R::Other)->add(web)->add(el(R::StaticText, "native"));
  EXPECT_EQ(window_text(*window), "Page Save Save Open");

  // A web area with no text at all: the native walk of the same window, which skips the web area.
  auto hidden = el(R::WebArea)->add(el(R::Other));
  auto window2 = el(R::Other)->add(hidden)->add(el(R::StaticText, "Status: ready"));
  EXPECT_EQ(window_text(*window2), "Status: ready");
}

TEST(WindowText, NativeWalkTakesTextsAreasAndFieldsButNotSearchAddressOrPasswordFields) {
  auto window = el(R::Other)
                    ->add(el(R::StaticText, " Name: "))
                    ->add(el(R::TextField, "Ada", "ignored description"))
                    ->add(el(R::SearchField, "secret search"))
                    ->add(el(R::UrlField, "https://example.invalid/?q"))
                    ->add(el(R::Password, "hunter2"))
                    ->add(el(R::Heading, "Heading is not read natively"))
                    ->add(el(R::Other, std::nullopt, "a description is never read")
                              ->add(el(R::TextArea, "line one\nline two")))
                    ->add(el(R::StaticText, std::nullopt, "no value"));
  const int before = E::password_reads();
  EXPECT_EQ(window_text(*window), "Name:\nAda\nline one\nline two");
  EXPECT_EQ(E::password_reads(), before);
  // Cut to 2000 characters.
  auto big = el(R::Other)->add(el(R::StaticText, repeat("\u00e9", 2500)));
  EXPECT_EQ(window_text(*big), repeat("\u00e9", 2000));
}

TEST(WindowText, DepthCountsEndEachWalkWhereThePartSays) {
  struct Case {
    const char* what;
    int depth;      // containers between the window and the leaf's parent chain
    bool web;       // the leaf sits in a web area
    bool expected;  // the leaf's text is found
  } cases[] = {
      // find_web_area tests levels 1..20 below the window; the web walk reads the web area and 19
      // levels below it.
      {"web area 20 levels down", 19, true, true},
      {"web area 21 levels down", 20, true, false},
      // The native walk reads the window and 9 levels below it.
      {"native text 9 levels down", 8, false, true},
      {"native text 10 levels down", 9, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<E> window;
    if (c.web) {
      window = el(R::Other)->add(nested(c.depth, el(R::WebArea)->add(el(R::StaticText, "found"))));
    } else {
      window = el(R::Other)->add(nested(c.depth, el(R::StaticText, "found")));
    }
    EXPECT_EQ(window_text(*window).has_value(), c.expected);
  }
  // Inside the web area: the leaf at 19 levels below it is read, at 20 it is not.
  auto deep19 = el(R::Other)->add(el(R::WebArea)->add(nested(18, el(R::StaticText, "deep"))));
  auto deep20 = el(R::Other)->add(el(R::WebArea)->add(nested(19, el(R::StaticText, "deep"))));
  EXPECT_EQ(window_text(*deep19), "deep");
  EXPECT_EQ(window_text(*deep20), std::nullopt);
}

TEST(WindowText, TheFirstWebAreaInDocumentOrderWins) {
  auto window = el(R::Other)
                    ->add(el(R::Other)->add(el(R::WebArea)->add(el(R::StaticText, "first"))
                                                ->add(el(R::WebArea)->add(el(R::StaticText, "nested")))))
                    ->add(el(R::WebArea)->add(el(R::StaticText, "second")));
  // The web walk reads a web area inside the first one as any other container.
  EXPECT_EQ(window_text(*window), "first nested");
}

TEST(WindowText, WebTextStopsVisitingOnceTheBudgetIsFull) {
  auto web = el(R::WebArea)->add(el(R::StaticText, repeat("a", 3000)));
  auto late = el(R::StaticText, "late");
  web->add(late);
  auto window = el(R::Other)->add(web);
  EXPECT_EQ(window_text(*window), repeat("a", 3000));
  EXPECT_EQ(late->reads(), 0);
}

class CaptureTest : public ::testing::Test {
 protected:
  CaptureTest() { source.set_enabled(true); }
  void set_app(FakeAccessibleApplication app) { source.set_application(7, std::move(app)); }
  std::optional<std::string> capture() {
    auto r = capture_window_context(source, 7);
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::nullopt);
  }
  FakeAccessibilitySource source;
};

TEST_F(CaptureTest, WithoutPermissionNothingIsReadForAnyProcess) {
  source.set_enabled(false);
  for (uint32_t pid : {7u, 99999u}) {
    auto r = capture_window_context(source, pid);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Accessibility permission not granted");
  }
}

TEST_F(CaptureTest, ResultTable) {
  struct Case {
    const char* what;
    std::optional<std::string> selection;
    std::optional<std::string> text;
    std::optional<std::string> expected;
  } cases[] = {
      {"both", "  picked  ", "Window words", "[User selected]\n  picked  \n\n[Window content]\nWindow words"},
      {"selection only", "picked", std::nullopt, "[User selected]\npicked"},
      {"text only", std::nullopt, "Window words", "Window words"},
      {"blank selection counts as none", " \n\t", "Window words", "Window words"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAccessibleApplication app;
    app.focused = el(R::TextArea, "x");
    if (c.selection) app.focused->with_selection(*c.selection);
    app.focused_win = el(R::Other);
    if (c.text) app.focused_win->add(el(R::StaticText, *c.text));
    set_app(app);
    EXPECT_EQ(capture(), c.expected);
  }
  // No such application: nothing.
  auto none = capture_window_context(source, 12345);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(CaptureTest, SelectionAndWindowTextFallBackInOrder) {
  FakeAccessibleApplication app;
  // (a) nothing focused; (b) the focused window's focus holds a blank selection; (c) the main
  // window's focus holds the selection.
  app.focused_win = el(R::Other);
  app.focused_win->set_focused_descendant(el(R::TextArea)->with_selection("   "));
  app.main_win = el(R::Other)->add(el(R::StaticText, "Main window text"));
  app.main_win->set_focused_descendant(el(R::TextArea)->with_selection("from main"));
  set_app(app);
  // The focused window yields no text: the main window's text is used.
  EXPECT_EQ(capture(), "[User selected]\nfrom main\n\n[Window content]\nMain window text");

  // The application's focused element comes first.
  app.focused = el(R::StaticText)->with_selection("from focus");
  set_app(app);
  EXPECT_EQ(capture(), "[User selected]\nfrom focus\n\n[Window content]\nMain window text");

  // A focused password field is never read: the next candidate answers.
  const int before = E::password_reads();
  app.focused = el(R::Password)->with_selection("hunter2");
  set_app(app);
  EXPECT_EQ(capture(), "[User selected]\nfrom main\n\n[Window content]\nMain window text");
  EXPECT_EQ(E::password_reads(), before);
}

TEST_F(CaptureTest, ALongSelectionIsCut) {
  FakeAccessibleApplication app;
  app.focused = el(R::TextArea)->with_selection(repeat("\u00e9", kMaxSelectionChars + 10));
  set_app(app);
  EXPECT_EQ(capture(), "[User selected]\n" + repeat("\u00e9", kMaxSelectionChars));
}

}  // namespace
}  // namespace pexalo
