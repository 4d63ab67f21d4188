/*
 * Turns a desktop icon of 32-bit ARGB pixels into base64 PNG text. icon_to_png_base64 runs the
 * chain: scale_icon fits the image into a fixed square, encode_png reorders the pixels and has
 * libpng compress them, and base64 comes last. An empty result at an earlier step ends the chain.
 * Nothing is shared between calls.
 */
#include "services/context/app_icon.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/base64.hpp"

namespace pexalo {

namespace {

// The part of source cell [i, i + 1) covered by [lo, hi).
double overlap(double lo, double hi, uint32_t i) {
  // The outer max turns a negative length, meaning no contact, into 0. For the range 1.5 to 3,
  // cell 1 gives 0.5 and cell 2 gives 1.
  return std::max(0.0, std::min(hi, double(i) + 1) - std::max(lo, double(i)));
}

}  // namespace

std::optional<IconImage> scale_icon(const IconImage& image) {
  if (image.width == 0 || image.height == 0) return std::nullopt;
  // Widened before multiplying so the product cannot wrap in 32 bits. The pixel loops index by
  // width and height and rely on this match.
  if (image.argb.size() != size_t(image.width) * image.height) return std::nullopt;
  const uint32_t n = kAppIconSize;
  // The image's box inside the square, in destination pixels.
  const double scale = double(n) / std::max(image.width, image.height);
  // A 64 x 32 image has scale 0.5 and a 32 x 16 box, so off_y is 8 and the top and bottom 8 rows
  // stay transparent.
  const double box_w = image.width * scale;
  const double box_h = image.height * scale;
  const double off_x = (n - box_w) / 2;
  const double off_y = (n - box_h) / 2;

  IconImage out{n, n, std::vector<uint32_t>(size_t(n) * n, 0)};
  for (uint32_t dy = 0; dy < n; ++dy) {
    // Source rows covered by destination row dy.
    const double sy0 = std::clamp((dy - off_y) / scale, 0.0, double(image.height));
    const double sy1 = std::clamp((dy + 1 - off_y) / scale, 0.0, double(image.height));
    // Rows outside the box clamp to an empty range. In the 64 x 32 example, row 3 maps to -10 up
    // to -8, and both ends become 0.
    if (sy1 <= sy0) continue;
    for (uint32_t dx = 0; dx < n; ++dx) {
      const double sx0 = std::clamp((dx - off_x) / scale, 0.0, double(image.width));
      const double sx1 = std::clamp((dx + 1 - off_x) / scale, 0.0, double(image.width));
      if (sx1 <= sx0) continue;
      double a = 0, r = 0, g = 0, b = 0;
      // Weights over the whole destination pixel: a pixel only partly covered by the image gets
      // partial coverage (transparent border).
      const double area = 1.0 / (scale * scale);
      for (uint32_t sy = uint32_t(sy0); sy < image.height && sy < sy1; ++sy) {
        const double wy = overlap(sy0, sy1, sy);
        if (wy <= 0) continue;
        for (uint32_t sx = uint32_t(sx0); sx < image.width && sx < sx1; ++sx) {
          const double w = wy * overlap(sx0, sx1, sx);
          if (w <= 0) continue;
          const uint32_t p = image.argb[size_t(sy) * image.width + sx];
          const double pa = (p >> 24) / 255.0;
          // Colours are weighted by alpha as well as area, so the hidden colour of a transparent
          // pixel adds nothing.
          a += w * pa;
          r += w * pa * ((p >> 16) & 0xff);
          g += w * pa * ((p >> 8) & 0xff);
          b += w * pa * (p & 0xff);
        }
      }
      if (a <= 0) continue;
      // Dividing by the summed alpha, not the area, restores straight colour. At scale 0.5, one
      // opaque red cell among three transparent ones gives a = 1 and area = 4: red stays 255 and
      // alpha becomes 64.
      const auto channel = [&](double premultiplied) {
        return uint32_t(std::clamp(std::lround(premultiplied / a), 0L, 255L));
      };
      const uint32_t alpha = uint32_t(std::clamp(std::lround(a / area * 255.0), 0L, 255L));
      if (alpha == 0) continue;
      out.argb[size_t(dy) * n + dx] = (alpha << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
    }
  }
  return out;
}

std::optional<std::vector<uint8_t>> encode_png(const IconImage& image) {
  if (image.width == 0 || image.height == 0) return std::nullopt;
  if (image.argb.size() != size_t(image.width) * image.height) return std::nullopt;
  std::vector<uint8_t> rgba(image.argb.size() * 4);
  for (size_t i = 0; i < image.argb.size(); ++i) {
    const uint32_t p = image.argb[i];
    // Shifts fix the byte order R, G, B, A on any machine: 0x80FF0000 becomes FF 00 00 80.
    rgba[i * 4] = uint8_t(p >> 16);
    rgba[i * 4 + 1] = uint8_t(p >> 8);
    rgba[i * 4 + 2] = uint8_t(p);
    rgba[i * 4 + 3] = uint8_t(p >> 24);
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer, libpng only reports the size needed; the second call then writes into a buffer
  // of that size. A row stride of 0 means tightly packed rows.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  png_image_free(&png);
  // The second call sets size to the bytes really written, so any surplus is trimmed.
  bytes.resize(size);
  return bytes;
}

std::optional<std::string> icon_to_png_base64(const IconImage& image) {
  auto scaled = scale_icon(image);
  if (!scaled) return std::nullopt;
  auto bytes = encode_png(*scaled);
  if (!bytes) return std::nullopt;
  return base64_encode(*bytes);
}

}  // namespace pexalo
