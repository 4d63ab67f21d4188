#pragma once
// Silent screenshots from the X server: an application's window by its process (the first shown
// top-level of x11_windows.hpp) and the pixels of a window or of the root window (the whole
// screen), read with GetImage on a connection opened for each call.
//
// A window is read where it lies inside the screen (a part outside it cannot be read); what covers
// it is read as shown when no compositor keeps the window's own pixels. Pixels of 24 or 32 bits
// per visual (TrueColor, 32 bits per pixel in memory) are read; other formats are an error.
//
// Thread safety: any thread, several calls at once (no shared state).

#include "platform/screenshots.hpp"

namespace pexalo::linux_platform {

class X11ScreenImages final : public ScreenImageSource {
 public:
  std::expected<std::optional<uint32_t>, std::string> window_of_pid(uint32_t pid) override;
  std::expected<IconImage, std::string> grab(std::optional<uint32_t> window) override;
};

}  // namespace pexalo::linux_platform
