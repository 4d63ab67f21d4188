#pragma once
// Moving a window by its page's drag regions. A shell that can hand a window move to the window
// manager implements this beside `Shell`; callers look for it on the shell they hold.

#include <expected>
#include <string>
#include <string_view>

namespace pexalo {

class WindowDragger {
 public:
  virtual ~WindowDragger() = default;
  // Hands a move of window `label` to the window manager, anchored at the primary-button press its
  // page received last, while that button is held; once it was released there is nothing to move
  // and the call succeeds without a move.
  virtual std::expected<void, std::string> start_window_drag(std::string_view label) = 0;
};

}  // namespace pexalo
