#include "app/app_icon.hpp"

#include <cmath>

namespace pexalo {

namespace {

// The mark on a 512-unit square: disc radius 240 around the centre; one bar 48 wide and 240 high
// in the middle, one 48 wide and 140 high 96 units to each side.
bool in_disc(double x, double y) { return std::hypot(x - 256.0, y - 256.0) <= 240.0; }

bool in_bar(double x, double y) {
  const double dx = x - 256.0;
  const double dy = std::abs(y - 256.0);
  if (std::abs(dx) < 24.0 && dy < 120.0) return true;
  return std::abs(std::abs(dx) - 96.0) < 24.0 && dy < 70.0;
}

}  // namespace

std::vector<uint8_t> draw_app_icon_rgba(uint32_t size) {
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
  if (size == 0) return rgba;
  constexpr int kSamples = 4;
  const double unit = 512.0 / size;
  for (uint32_t py = 0; py < size; ++py) {
    for (uint32_t px = 0; px < size; ++px) {
      int disc = 0;
      int bar = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) * unit;
          const double y = (py + (sy + 0.5) / kSamples) * unit;
          if (!in_disc(x, y)) continue;
          ++disc;
          if (in_bar(x, y)) ++bar;
        }
      }
      if (disc == 0) continue;
      // Within the disc, white where the bars are and orange elsewhere (colours mixed by the share
      // of covered samples); the alpha is the disc's coverage.
      const double white = static_cast<double>(bar) / disc;
      uint8_t* p = &rgba[(static_cast<size_t>(py) * size + px) * 4];
      p[0] = 0xFF;
      p[1] = static_cast<uint8_t>(std::lround(0x5F + white * (0xFF - 0x5F)));
      p[2] = static_cast<uint8_t>(std::lround(white * 0xFF));
      p[3] = static_cast<uint8_t>(std::lround(255.0 * disc / (kSamples * kSamples)));
    }
  }
  return rgba;
}

namespace {

// One bar of the tray mark: a capsule `width` wide from row `top` to row `bottom` (exclusive).
struct Capsule {
  double left, top, bottom, width;
  bool contains(double x, double y) const {
    const double r = width / 2;
    const double cx = left + r;
    if (std::abs(x - cx) > r) return false;
    if (y >= top + r && y <= bottom - r) return true;
    const double cy = y < top + r ? top + r : bottom - r;
    return std::hypot(x - cx, y - cy) <= r;
  }
};

}  // namespace

std::vector<uint8_t> draw_tray_mark_rgba() {
  constexpr uint32_t size = kTrayMarkSize;
  // The middle bar runs the full height; the side bars are as long as on the application's mark
  // relative to it.
  const Capsule bars[] = {{12, 16, 48, 10}, {27, 4, 60, 10}, {42, 16, 48, 10}};
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
  constexpr int kSamples = 4;
  for (uint32_t py = 0; py < size; ++py) {
    for (uint32_t px = 0; px < size; ++px) {
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples;
          const double y = py + (sy + 0.5) / kSamples;
          for (const Capsule& bar : bars) {
            if (bar.contains(x, y)) {
              ++covered;
              break;
            }
          }
        }
      }
      uint8_t* p = &rgba[(static_cast<size_t>(py) * size + px) * 4];
      p[0] = p[1] = p[2] = 0xFF;
      p[3] = static_cast<uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
    }
  }
  return rgba;
}

}  // namespace pexalo
