/*
 * Turns a browser's request target into a file of a web build folder, with a content type and, for
 * HTML, a content security policy. The target becomes a decoded path, the path a list of candidate
 * keys, and serve reads those keys in order until one names a regular file. An HTML body is then
 * scanned for inline scripts, whose hashes go into script-src, so a policy fits only the body it
 * is returned with. Nothing is cached: each call reads the disk again.
 */
#include "page_source.hpp"

#include <sodium.h>

#include <fstream>
#include <sstream>

#include "build_config.hpp"
#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr const char* kTarget = "pexalo::test_host";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it is kept as it stands: "%41" gives 4 * 16 + 1 = 65, an "A",
// while "%4" and "%zz" come out unchanged.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Only s is folded, so suffix must be given in lower case; an upper-case letter in it would never
// match.
bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = s[s.size() - suffix.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}

// A key that could leave the web root (a ".." or "." segment, a NUL or a backslash) never names a file.
bool safe_key(std::string_view key) {
  if (key.empty() || key.front() != '/' || key.find('\0') != std::string_view::npos ||
      key.find('\\') != std::string_view::npos) {
    return false;
  }
  size_t start = 1;
  while (start <= key.size()) {
    size_t end = key.find('/', start);
    if (end == std::string_view::npos) end = key.size();
    auto segment = key.substr(start, end - start);
    if (segment == ".." || segment == ".") return false;
    start = end + 1;
  }
  return true;
}

// The 32-byte digest takes 44 base64 characters, and the length macro also counts the closing NUL,
// so b64 can be appended as a C string. The single quotes are part of the CSP source syntax.
std::string sha256_source(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

// Changes ASCII letters only, one byte for one byte, so an offset found in the result is valid in
// the input; inline_script_hashes depends on that.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string page_request_path(std::string_view target) {
  auto cut = target.find_first_of("?#");
  if (cut != std::string_view::npos) target = target.substr(0, cut);
  if (!target.empty() && target.back() == '/') target.remove_suffix(1);
  // Decoding comes last, so an escaped "%3F" or "%23" becomes part of the file name instead of
  // cutting the target. By now "/overlay/?x=1" is "/overlay", and "/" is empty.
  return percent_decode(target);
}

// A non-empty path must begin with "/", because its first character is dropped and a "/" put in
// its place.
std::vector<std::string> page_candidates(std::string_view request_path) {
  std::string path = request_path.empty() ? std::string("index.html") : std::string(request_path.substr(1));
  std::string key = "/" + path;
  return {key, key + ".html", key + "/index.html", "/index.html"};
}

std::string content_type_for(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
  };
  // Each extension includes its dot, so "a.mjs" does not match ".js" and the order of the rows
  // does not matter.
  for (const auto& [ext, type] : types) {
    if (ends_with_ci(key, ext)) return std::string(type);
  }
  return "application/octet-stream";
}

std::string page_policy(const std::vector<std::string>& extra_connect_src, const std::vector<std::string>& script_hashes) {
  std::string connect = fmt::format("'self' {} {} {}", build::kDevelopmentApiOrigin, build::kProductionApiOrigin,
                                    build::kStagingApiOrigin);
  for (const auto& origin : extra_connect_src) connect += " " + origin;
  std::string script = "'self'";
  for (const auto& h : script_hashes) script += " " + h;
  return fmt::format(
      "default-src 'self'; img-src 'self' asset: data:; style-src 'self' 'unsafe-inline'; connect-src {}; "
      "media-src 'self' https: blob:; script-src {}",
      connect, script);
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> out;
  const std::string lowered = lower(html);
  size_t pos = 0;
  for (;;) {
    size_t open = lowered.find("<script", pos);
    if (open == std::string::npos) break;
    size_t tag_end = lowered.find('>', open);
    if (tag_end == std::string::npos) break;
    size_t close = lowered.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    std::string_view tag(lowered.data() + open, tag_end - open);
    // " src=" as an attribute (not inside another attribute's name).
    bool has_src = tag.find(" src=") != std::string_view::npos || tag.find("\tsrc=") != std::string_view::npos ||
                   tag.find("\nsrc=") != std::string_view::npos;
    // The browser hashes the script text as written, so the slice comes from html and not from the
    // lowered copy. In "<script>a</script>" tag_end is 7 and close is 9, which gives a length of 9
    // - 7 - 1 = 1.
    if (!has_src) out.push_back(sha256_source(html.substr(tag_end + 1, close - tag_end - 1)));
    pos = close + 1;
  }
  return out;
}

WebRootPages::WebRootPages(std::filesystem::path root, std::vector<std::string> extra_connect_src)
    : root_(std::move(root)), extra_connect_src_(std::move(extra_connect_src)) {}

std::optional<std::string> WebRootPages::read_key(const std::string& key) const {
  if (!safe_key(key)) return std::nullopt;
  std::filesystem::path file = root_ / key.substr(1);
  std::error_code ec;
  // A folder is not a regular file, so "/overlay" can go on to "/overlay/index.html". Passing ec
  // makes a missing path give false instead of an exception.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream body;
  body << in.rdbuf();
  return std::move(body).str();
}

std::optional<ServedFile> WebRootPages::serve(std::string_view target) const {
  for (const auto& key : page_candidates(page_request_path(target))) {
    auto body = read_key(key);
    if (!body) {
      log_debug(kTarget, "no file for {}", key);
      continue;
    }
    ServedFile file{key, content_type_for(key), std::move(*body), {}};
    if (ends_with_ci(key, ".html")) {
      // Hashes file.body, since body was moved from above.
      file.content_security_policy = page_policy(extra_connect_src_, inline_script_hashes(file.body));
    }
    return file;
  }
  return std::nullopt;
}

}  // namespace pexalo
