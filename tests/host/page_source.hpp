#pragma once
// The pages and files the test host serves to the browser, resolved like the shell's own scheme:
// the request target up to "?" or "#", one trailing "/" dropped, percent-decoded, "" → "index.html";
// then the key itself, key + ".html", key + "/index.html", and finally "/index.html".
// HTML answers carry a content security policy whose connect-src also admits the extra origins.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pexalo {

struct ServedFile {
  std::string key;           // the file actually served, e.g. "/overlay/index.html"
  std::string content_type;  // e.g. "text/html; charset=utf-8"
  std::string body;
  std::string content_security_policy;  // HTML only
};

// The request path as the resolver sees it: up to "?"/"#", one trailing "/" removed, percent-decoded.
std::string page_request_path(std::string_view target);

// The candidate keys of a request path, in the order they are tried.
std::vector<std::string> page_candidates(std::string_view request_path);

std::string content_type_for(std::string_view key);

// The configured policy with `extra_connect_src` appended to connect-src and a script-src made of
// "'self'" and the given hashes ("'sha256-…'").
std::string page_policy(const std::vector<std::string>& extra_connect_src, const std::vector<std::string>& script_hashes);

// The "'sha256-…'" source of every inline script element (no src attribute) of `html`, in document order.
std::vector<std::string> inline_script_hashes(std::string_view html);

// Serves files of a web build folder (web/dist).
class WebRootPages {
 public:
  WebRootPages(std::filesystem::path root, std::vector<std::string> extra_connect_src);
  // The file for a request target; nullopt only when not even "/index.html" exists.
  std::optional<ServedFile> serve(std::string_view target) const;

 private:
  std::optional<std::string> read_key(const std::string& key) const;
  std::filesystem::path root_;
  std::vector<std::string> extra_connect_src_;
};

}  // namespace pexalo
