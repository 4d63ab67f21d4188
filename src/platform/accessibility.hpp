#pragma once
// The desktop's accessibility interface, as far as context capture reads it: whether this program
// may use it, and the element tree of an application's windows. The window-text rules
// (services/context/window_text.hpp) walk these elements; an implementation only reports them.
//
// Every read may block on the application that is read; an implementation bounds each one with
// a time-out, so a hung application ends the reads (as absent answers) instead of blocking the
// caller. Password fields are reported with their role only: an implementation never reads
// their text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pexalo {

// The roles the window-text rules tell apart; every other role is Other, and a role that cannot
// be read is None.
enum class AccessibleRole {
  None,
  Other,
  WebArea,      // the document of an embedded web view
  Heading,
  ListItem,
  StaticText,   // labels and other read-only text
  TextArea,     // multi-line text
  TextField,    // single-line text entry
  SearchField,  // a text field for a search
  UrlField,     // a text field for an address
  Password,     // a text field whose text is hidden
};

// The longest selection read, in characters.
inline constexpr size_t kMaxSelectionChars = 20000;

class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;
  virtual AccessibleRole role() = 0;
  // Its text content (a label's text, a text field's value); nullopt when it has none.
  virtual std::optional<std::string> value() = 0;
  // What it is called (a button's label); nullopt when it has none.
  virtual std::optional<std::string> description() = 0;
  // Its children in order; empty when they cannot be read.
  virtual std::vector<std::shared_ptr<AccessibleElement>> children() = 0;
  // The text selected in it (at most kMaxSelectionChars characters); nullopt when none.
  virtual std::optional<std::string> selected_text() = 0;
  // The element below it that holds the keyboard focus, or (where the toolkit drops the focus of
  // an inactive window) the text element below it that holds a selection; null when none.
  virtual std::shared_ptr<AccessibleElement> focused_descendant() = 0;
};

class AccessibleApplication {
 public:
  virtual ~AccessibleApplication() = default;
  // The element that holds the application's focus, in any of its windows; null when none.
  virtual std::shared_ptr<AccessibleElement> focused_element() = 0;
  // The application's active window; null when none.
  virtual std::shared_ptr<AccessibleElement> focused_window() = 0;
  // Its main window (the first shown top-level window); null when none.
  virtual std::shared_ptr<AccessibleElement> main_window() = 0;
};

class AccessibilitySource {
 public:
  virtual ~AccessibilitySource() = default;
  // Whether this program may read other applications (the desktop's accessibility is on).
  virtual bool enabled() = 0;
  // Turns the desktop's accessibility on, or asks the user to; returns at once.
  virtual void enable() = 0;
  // The application with that process id; null when none can be read.
  virtual std::unique_ptr<AccessibleApplication> application(uint32_t pid) = 0;
};

}  // namespace pexalo
