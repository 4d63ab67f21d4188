#include "services/context/window_text.hpp"

namespace pexalo {

namespace {

// Decodes the UTF-8 sequence at `text[i]`; `len` gets its length (1 for a stray byte).
char32_t decode_at(std::string_view text, size_t i, size_t& len) {
  const auto b = static_cast<unsigned char>(text[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 1;
  if (i + n > text.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
  len = n;
  return c;
}

// The start of the UTF-8 sequence that ends just before `end`.
size_t start_before(std::string_view text, size_t end) {
  size_t i = end - 1;
  size_t steps = 0;
  while (i > 0 && steps < 3 && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) {
    --i;
    ++steps;
  }
  return i;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::optional<std::string> value_else_description(AccessibleElement& e) {
  auto value = e.value();
  if (value && !is_blank(*value)) return value;
  return e.description();
}

std::optional<std::string> trimmed_cut(const std::string& buffer, size_t chars) {
  const std::string_view t = trim_unicode(buffer);
  if (t.empty()) return std::nullopt;
  return std::string(first_chars(t, chars));
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = 0;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t s = start_before(text, end);
    if (s < begin) break;
    size_t len = 0;
    const char32_t c = decode_at(text, s, len);
    if (s + len != end || !is_unicode_space(c)) break;
    end = s;
  }
  return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::string_view first_chars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    size_t len = 0;
    decode_at(text, i, len);
    i += len;
  }
  return text.substr(0, i);
}

void append_piece(std::string& buffer, std::string_view piece, size_t budget, std::string_view separator) {
  const std::string_view t = trim_unicode(piece);
  if (t.empty()) return;
  if (!buffer.empty()) buffer += separator;
  if (buffer.size() >= budget) return;
  buffer += first_chars(t, budget - buffer.size());
}

std::shared_ptr<AccessibleElement> find_web_area(AccessibleElement& element, int count) {
  if (count <= 0) return nullptr;
  for (const auto& child : element.children()) {
    if (!child) continue;
    if (child->role() == AccessibleRole::WebArea) return child;
    if (auto found = find_web_area(*child, count - 1)) return found;
  }
  return nullptr;
}

void collect_web_text(AccessibleElement& element, int count, std::string& buffer) {
  if (count <= 0 || buffer.size() >= kWebTextBudget) return;
  switch (element.role()) {
    case AccessibleRole::Password:
      return;
    case AccessibleRole::Heading:
    case AccessibleRole::TextArea:
    case AccessibleRole::ListItem:
    case AccessibleRole::StaticText:
      if (auto piece = value_else_description(element)) append_piece(buffer, *piece, kWebTextBudget, " ");
      return;
    default:
      break;
  }
  for (const auto& child : element.children()) {
    if (child) collect_web_text(*child, count - 1, buffer);
    if (buffer.size() >= kWebTextBudget) break;
  }
}

void collect_text_deep(AccessibleElement& element, int count, std::string& buffer) {
  if (count <= 0 || buffer.size() >= kWebTextBudget) return;
  if (element.role() == AccessibleRole::Password) return;
  if (auto piece = value_else_description(element)) append_piece(buffer, *piece, kWebTextBudget, " ");
  for (const auto& child : element.children()) {
    if (buffer.size() >= kWebTextBudget) break;
    if (child) collect_text_deep(*child, count - 1, buffer);
  }
}

void collect_visible_text(AccessibleElement& element, int count, std::string& buffer) {
  if (count <= 0 || buffer.size() >= kVisibleTextBudget) return;
  switch (element.role()) {
    case AccessibleRole::WebArea:
    case AccessibleRole::SearchField:
    case AccessibleRole::UrlField:
    case AccessibleRole::Password:
      return;
    case AccessibleRole::StaticText:
    case AccessibleRole::TextArea:
    case AccessibleRole::TextField:
      if (auto value = element.value()) append_piece(buffer, *value, kVisibleTextBudget, "\n");
      return;
    default:
      break;
  }
  for (const auto& child : element.children()) {
    if (child) collect_visible_text(*child, count - 1, buffer);
    if (buffer.size() >= kVisibleTextBudget) break;
  }
}

std::optional<std::string> window_text(AccessibleElement& window) {
  if (auto web = find_web_area(window, kWebDepth)) {
    std::string buffer;
    collect_web_text(*web, kWebDepth, buffer);
    if (auto text = trimmed_cut(buffer, kWebTextBudget)) return text;
    std::string deep;
    collect_text_deep(*web, kWebDepth, deep);
    if (auto text = trimmed_cut(deep, kWebTextBudget)) return text;
  }
  std::string visible;
  collect_visible_text(window, kVisibleDepth, visible);
  return trimmed_cut(visible, kVisibleTextBudget);
}

std::optional<std::string> selected_text(AccessibleApplication& app) {
  const auto from = [](const std::shared_ptr<AccessibleElement>& e) -> std::optional<std::string> {
    if (!e || e->role() == AccessibleRole::Password) return std::nullopt;
    auto s = e->selected_text();
    if (!s || is_blank(*s)) return std::nullopt;
    return std::string(first_chars(*s, kMaxSelectionChars));
  };
  if (auto s = from(app.focused_element())) return s;
  if (auto w = app.focused_window()) {
    if (auto s = from(w->focused_descendant())) return s;
  }
  if (auto w = app.main_window()) {
    if (auto s = from(w->focused_descendant())) return s;
  }
  return std::nullopt;
}

std::optional<std::string> compose_context(const std::optional<std::string>& selection,
                                           const std::optional<std::string>& text) {
  if (selection && text) return "[User selected]\n" + *selection + "\n\n[Window content]\n" + *text;
  if (selection) return "[User selected]\n" + *selection;
  if (text) return *text;
  return std::nullopt;
}

std::expected<std::optional<std::string>, std::string> capture_window_context(AccessibilitySource& source,
                                                                            uint32_t pid) {
  if (!source.enabled()) return std::unexpected(std::string(kPermissionNotGranted));
  auto app = source.application(pid);
  if (!app) return std::nullopt;
  const std::optional<std::string> selection = selected_text(*app);
  std::optional<std::string> text;
  if (auto focused = app->focused_window()) text = window_text(*focused);
  if (!text) {
    if (auto main = app->main_window()) text = window_text(*main);
  }
  return compose_context(selection, text);
}

}  // namespace pexalo
