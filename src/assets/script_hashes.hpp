#pragma once
// Script digests for the content security policy: "'sha256-" + base64(SHA-256) + "'", and the
// inline scripts of an HTML page (script elements without a src attribute, in document order;
// the text between the opening and the closing tag).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pexalo {

std::string csp_sha256_source(std::span<const uint8_t> bytes);
inline std::string csp_sha256_source(std::string_view text) {
  return csp_sha256_source(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace pexalo
