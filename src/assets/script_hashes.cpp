/*
 * Finds the inline scripts of a page and turns bytes into hash sources. inline_scripts is a
 * forward scanner, not a full HTML parser: it skips comments, recognises script start tags, lets
 * scan_start_tag read the attributes and copies the text up to the end tag. That text is kept byte
 * for byte, since one changed blank would give another digest. An unclosed comment, tag or script
 * ends the scan, and the scripts found before it are still returned.
 */
#include "assets/script_hashes.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace pexalo {

std::string csp_sha256_source(std::span<const uint8_t> bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  // The length macro includes the terminating zero, so b64 can be appended as a C string: 32
  // digest bytes become 44 characters plus the zero.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The prefix must be lower case, as only s is lowered. pos must not exceed s.size(), or the
// subtraction would wrap around.
bool starts_with_ci(std::string_view s, size_t pos, std::string_view prefix) {
  if (s.size() - pos < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[pos + i]) != prefix[i]) return false;
  }
  return true;
}

size_t find_ci(std::string_view s, std::string_view needle, size_t from) {
  for (size_t i = from; i + needle.size() <= s.size(); ++i) {
    if (starts_with_ci(s, i, needle)) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Parses the attributes of a start tag beginning after its name. Returns the position just past
// the closing '>' and whether a src attribute is present; nullopt when the tag never closes.
std::optional<std::pair<size_t, bool>> scan_start_tag(std::string_view html, size_t pos) {
  bool has_src = false;
  while (pos < html.size()) {
    const char c = html[pos];
    if (c == '>') return std::pair{pos + 1, has_src};
    if (is_space(c) || c == '/') {
      ++pos;
      continue;
    }
    const size_t name_start = pos;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') ++pos;
    std::string name(html.substr(name_start, pos - name_start));
    std::transform(name.begin(), name.end(), name.begin(), lower);
    // The whole name must match, so "data-src" still leaves the script inline.
    if (name == "src") has_src = true;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const char q = html[pos];
        // A quoted value is skipped in one step, so a ">" inside it does not end the tag.
        const size_t end = html.find(q, pos + 1);
        if (end == std::string_view::npos) return std::nullopt;
        pos = end + 1;
      } else {
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < html.size()) {
    const size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (html.compare(lt, 4, "<!--") == 0) {
      const size_t end = html.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    // The character after "<script" must end the name; otherwise a tag such as "<scripts>" would
    // be taken for a script.
    if (!starts_with_ci(html, lt, "<script") || lt + 7 >= html.size() ||
        !(is_space(html[lt + 7]) || html[lt + 7] == '>' || html[lt + 7] == '/')) {
      pos = lt + 1;
      continue;
    }
    auto tag = scan_start_tag(html, lt + 7);
    if (!tag) break;
    const size_t body_start = tag->first;
    const size_t close = find_ci(html, "</script", body_start);
    if (close == std::string_view::npos) break;
    // A script with src is left out, but its body has still been passed over. An empty inline
    // script adds an empty string.
    if (!tag->second) out.emplace_back(html.substr(body_start, close - body_start));
    const size_t gt = html.find('>', close);
    pos = gt == std::string_view::npos ? html.size() : gt + 1;
  }
  return out;
}

}  // namespace pexalo
