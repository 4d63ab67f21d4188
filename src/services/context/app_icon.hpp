#pragma once
// Icons as the pages get them: scaled to fit 32 x 32 pixels (aspect kept, centred on a transparent
// square, area-averaged with premultiplied alpha so edges keep their colour), encoded as PNG and
// then as standard base64.

#include <optional>
#include <string>
#include <vector>

#include "platform/applications.hpp"

namespace pexalo {

inline constexpr uint32_t kAppIconSize = 32;

// nullopt for an empty image, one whose pixel count does not match its size, or a failed encoding.
std::optional<std::string> icon_to_png_base64(const IconImage& image);

// The image as PNG (RGBA, straight alpha); nullopt for an empty image, one whose pixel count does
// not match its size, or a failed encoding.
std::optional<std::vector<uint8_t>> encode_png(const IconImage& image);

// The scaling step alone (kAppIconSize x kAppIconSize, straight alpha).
std::optional<IconImage> scale_icon(const IconImage& image);

}  // namespace pexalo
