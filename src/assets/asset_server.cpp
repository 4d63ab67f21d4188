/*
 * Answers page requests from a table of embedded assets. A URL is reduced to its path, the path to
 * a decoded key, and the key to a short list of candidates that are tried in order until the table
 * has one. The matching candidate, not the requested path, then decides the content type and, for
 * HTML pages, the script hashes in the security policy. Nothing is kept between requests.
 */
#include "assets/asset_server.hpp"

#include <array>
#include <cctype>
#include <cstring>

#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kLogTarget = "pexalo::assets";
constexpr std::string_view kRootPage = "/index.html";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Returns -1 for anything but a hex digit, which lets the decoder tell a malformed escape from the
// value 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode_bytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs two more bytes after the `%`. `%2F` gives 2 * 16 + 15 = 47, a slash; a malformed or
    // cut-off escape such as `%zz` or a final `%` is copied literally. A `+` stays a plus.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Replaces every ill-formed UTF-8 subsequence by U+FFFD (maximal subparts, one replacement each).
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < s.size()) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t need = 0;
    // `lo` and `hi` bound only the first continuation byte. The narrowed ranges refuse overlong
    // forms after E0 and F0, surrogates after ED and values above U+10FFFF after F4; C0 and C1
    // fall to the last branch.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    size_t got = 0;
    while (got < need && j < s.size()) {
      const unsigned char b = byte(j);
      const unsigned char min = got == 0 ? lo : 0x80;
      const unsigned char max = got == 0 ? hi : 0xBF;
      // The offending byte is not consumed, so scanning resumes at it: the bytes E2 82 41 give one
      // U+FFFD followed by `A`.
      if (b < min || b > max) break;
      ++j;
      ++got;
    }
    if (got == need) {
      out.append(s.substr(i, j - i));
    } else {
      out += kReplacement;
    }
    i = j;
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view extension_of(std::string_view key) {
  const size_t slash = key.rfind('/');
  const size_t dot = key.rfind('.');
  // A dot in a directory name is no extension: `/v1.2/page` has none, while `/a/b.tar.gz` gives
  // `gz`.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

bool starts_with_bytes(const std::vector<uint8_t>& body, std::string_view magic, size_t offset = 0) {
  return body.size() >= offset + magic.size() && std::memcmp(body.data() + offset, magic.data(), magic.size()) == 0;
}

}  // namespace

std::string asset_request_path(std::string_view url, std::string_view origin) {
  const size_t cut = url.find_first_of("?#");
  // With neither `?` nor `#`, `cut` is npos and the whole URL is kept.
  std::string_view path = url.substr(0, cut);
  if (!origin.empty() && path.starts_with(origin)) path.remove_prefix(origin.size());
  return std::string(path);
}

std::string asset_key_for_path(std::string_view path) {
  // One trailing slash goes before decoding, so an encoded `%2F` at the end survives. `/docs/` and
  // `docs` both give `/docs`, and `/` gives the root page.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode_bytes(path));
  if (decoded.empty()) return std::string(kRootPage);
  if (decoded.front() == '/') decoded.erase(0, 1);
  return "/" + decoded;
}

// Text formats go by extension first, since they have no reliable leading bytes. Binary formats
// then go by content, so PNG data in a file named `.jpg` is served as image/png.
std::string asset_content_type(std::string_view key, const std::vector<uint8_t>& body) {
  std::string ext(extension_of(key));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "txt") return "text/plain";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "webmanifest") return "application/manifest+json";
  if (ext == "wasm") return "application/wasm";

  if (starts_with_bytes(body, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(body, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(body, "GIF87a") || starts_with_bytes(body, "GIF89a")) return "image/gif";
  // A RIFF file has its size in bytes 4 to 7, so the format name sits at offset 8.
  if (starts_with_bytes(body, "RIFF") && starts_with_bytes(body, "WEBP", 8)) return "image/webp";
  // The explicit length is needed: built from a plain literal, the view would end at the first
  // zero byte, be empty and match every body.
  if (starts_with_bytes(body, std::string_view("\x00\x00\x01\x00", 4))) return "image/x-icon";
  if (starts_with_bytes(body, "wOF2")) return "font/woff2";
  if (starts_with_bytes(body, "wOFF")) return "font/woff";
  if (starts_with_bytes(body, "OTTO")) return "font/otf";
  if (starts_with_bytes(body, std::string_view("\x00\x01\x00\x00", 4))) return "font/ttf";
  if (starts_with_bytes(body, "<?xml") || starts_with_bytes(body, "<svg")) return "image/svg+xml";

  // Reached when the leading bytes were not recognised, for example for an empty file. `ext` is
  // already in lower case.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kByExtension{{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
  }};
  for (const auto& [e, type] : kByExtension) {
    if (ext == e) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<AssetResponse> serve_asset(const EmbeddedAssetTable& table, std::string_view url, std::string_view origin,
                                         const ContentSecurityPolicy& policy) {
  const std::string key = asset_key_for_path(asset_request_path(url, origin));
  // `/about` tries `/about`, `/about.html`, `/about/index.html` and finally the root page, so an
  // unknown path is answered with the root page.
  const std::array<std::string, 4> candidates{key, key + ".html", key + "/index.html", std::string(kRootPage)};
  for (const std::string& candidate : candidates) {
    auto body = table.read(candidate);
    if (!body) {
      log_debug(kLogTarget, "asset {} not found", candidate);
      continue;
    }
    AssetResponse r;
    // Must come before the move below, because it reads the body's first bytes.
    r.content_type = asset_content_type(candidate, *body);
    r.body = std::move(*body);
    r.key = candidate;
    if (ends_with(candidate, ".html")) {
      // Looked up under the candidate, so `/about` served from `/about.html` gets that page's
      // hashes.
      const auto hashes = table.hashes_for_page(candidate);
      r.content_security_policy = policy.with_script_hashes(hashes).to_header();
    }
    return r;
  }
  // Only reached when the table lacks even the root page.
  return std::nullopt;
}

}  // namespace pexalo
