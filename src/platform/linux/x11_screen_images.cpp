#include "platform/linux/x11_screen_images.hpp"

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/linux/x11_windows.hpp"

namespace pexalo::linux_platform {

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

const xcb_visualtype_t* find_visual(const xcb_setup_t* setup, xcb_visualid_t id) {
  for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
        if (visuals.data->visual_id == id) return visuals.data;
      }
    }
  }
  return nullptr;
}

uint8_t bits_per_pixel(const xcb_setup_t* setup, uint8_t depth) {
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
    if (formats.data->depth == depth) return formats.data->bits_per_pixel;
  }
  return 0;
}

// The value of the channel under `mask`, scaled to 8 bits.
uint32_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = __builtin_ctz(mask);
  const uint32_t max = mask >> shift;
  return ((pixel & mask) >> shift) * 255 / max;
}

}  // namespace

std::expected<std::optional<uint32_t>, std::string> X11ScreenImages::window_of_pid(uint32_t pid) {
  return first_mapped_window_of_pid(pid);
}

std::expected<IconImage, std::string> X11ScreenImages::grab(std::optional<uint32_t> window) {
  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(nullptr, &screen_number));
  if (xcb_connection_has_error(c.get())) {
    const char* display = std::getenv("DISPLAY");
    return std::unexpected(fmt::format("cannot open the X display {}", display ? display : "(DISPLAY is not set)"));
  }
  const xcb_setup_t* setup = xcb_get_setup(c.get());
  auto screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return std::unexpected(std::string("the X display has no screen"));
  const xcb_screen_t* screen = screens.data;
  const xcb_window_t target = window.value_or(screen->root);

  auto geometry_cookie = xcb_get_geometry(c.get(), target);
  auto attributes_cookie = xcb_get_window_attributes(c.get(), target);
  auto translate_cookie = xcb_translate_coordinates(c.get(), target, screen->root, 0, 0);
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c.get(), geometry_cookie, nullptr));
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c.get(), attributes_cookie, nullptr));
  Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c.get(), translate_cookie, nullptr));
  if (!geometry || !attributes || !origin) return std::unexpected(fmt::format("window {:#x} is gone", target));
  if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
    return std::unexpected(fmt::format("window {:#x} is not shown", target));
  }

  // The part of the window inside the screen, in the window's own coordinates.
  const int left = std::max(0, -int(origin->dst_x));
  const int top = std::max(0, -int(origin->dst_y));
  const int right = std::min(int(geometry->width), int(screen->width_in_pixels) - origin->dst_x);
  const int bottom = std::min(int(geometry->height), int(screen->height_in_pixels) - origin->dst_y);
  if (right <= left || bottom <= top) return std::unexpected(fmt::format("window {:#x} is off the screen", target));
  const auto width = uint16_t(right - left);
  const auto height = uint16_t(bottom - top);

  const xcb_visualtype_t* visual = find_visual(setup, attributes->visual);
  const uint8_t bpp = bits_per_pixel(setup, geometry->depth);
  if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || bpp != 32 ||
      setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    return std::unexpected(fmt::format("unsupported pixel format (depth {}, {} bits per pixel)", geometry->depth, bpp));
  }

  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
      c.get(), xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, target, int16_t(left), int16_t(top), width, height, ~0u),
      &error));
  if (!image) {
    const int code = error ? error->error_code : 0;
    std::free(error);
    return std::unexpected(fmt::format("the X server refused to read window {:#x} (error {})", target, code));
  }
  const size_t count = size_t(width) * height;
  if (size_t(xcb_get_image_data_length(image.get())) < count * 4) {
    return std::unexpected(std::string("the X server sent a short image"));
  }
  const auto* pixels = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image.get()));
  IconImage out{width, height, std::vector<uint32_t>(count)};
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    out.argb[i] = 0xff000000u | (channel(p, visual->red_mask) << 16) | (channel(p, visual->green_mask) << 8) |
                  channel(p, visual->blue_mask);
  }
  return out;
}

}  // namespace pexalo::linux_platform
