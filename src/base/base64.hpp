#pragma once
// Standard base64 (RFC 4648 alphabet, closing '=' padding, no line breaks).

#include <cstdint>
#include <span>
#include <string>

namespace pexalo {

std::string base64_encode(std::span<const uint8_t> bytes);

}  // namespace pexalo
