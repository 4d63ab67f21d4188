#pragma once
// Answers a webview request of the application's own scheme from the embedded asset table.
// Query strings and fragments never affect which file is served; a path that names no file gets
// the root page; an HTML answer carries the content security policy with the page's script
// hashes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.hpp"
#include "assets/content_security_policy.hpp"

namespace pexalo {

struct AssetResponse {
  std::vector<uint8_t> body;
  std::string key;           // the key actually served
  std::string content_type;  // a MIME type without parameters
  std::optional<std::string> content_security_policy;  // HTML pages only
};

// The request URL up to (not including) the first "?" or "#", without the `origin` prefix
// ("pexalo://localhost") when it starts with it.
std::string asset_request_path(std::string_view url, std::string_view origin);

// The table key for a request path: one trailing "/" dropped, percent-decoded (invalid UTF-8
// becomes U+FFFD), "/index.html" for an empty path, otherwise the path with its leading "/".
std::string asset_key_for_path(std::string_view path);

// The content type of a served file: by extension for pages, scripts, style sheets, payload
// files, JSON and SVG; by content for other images, fonts and icons.
std::string asset_content_type(std::string_view key, const std::vector<uint8_t>& body);

// Serves `url`: the key itself, else key + ".html", else key + "/index.html", else "/index.html".
// nullopt only when even "/index.html" cannot be read.
std::optional<AssetResponse> serve_asset(const EmbeddedAssetTable& table, std::string_view url, std::string_view origin,
                                         const ContentSecurityPolicy& policy);

}  // namespace pexalo
