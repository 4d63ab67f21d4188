#pragma once
// The application's mark, drawn in code so that the window icon and the installed icon files come
// from one drawing: a brand-orange disc with three white bars on a transparent ground.

#include <cstdint>
#include <vector>

namespace pexalo {

// The mark at `size` x `size` pixels, RGBA with straight (not premultiplied) alpha, rows top to
// bottom. Edges are anti-aliased at every size (4 x 4 samples per pixel). `size` 0 gives nothing.
std::vector<uint8_t> draw_app_icon_rgba(uint32_t size);

// The mark alone for the tray, for dark panels: 64 x 64 RGBA, every pixel white, the mark drawn by
// the alpha channel (the three bars with rounded ends, anti-aliased) on a transparent ground,
// within columns 12 to 51 and rows 4 to 59.
inline constexpr uint32_t kTrayMarkSize = 64;
std::vector<uint8_t> draw_tray_mark_rgba();

}  // namespace pexalo
