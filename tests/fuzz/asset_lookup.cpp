// Fuzz target: the asset-table lookup of a request address (query and fragment cut, percent-
// decoding, key fallbacks) against the embedded table.

#include "assets/asset_server.hpp"
#include "assets/asset_table.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pexalo;
  static const ContentSecurityPolicy policy{{{"default-src", "'self'"}, {"script-src", "'self'"}}};
  constexpr std::string_view kOrigin = "pexalo://localhost";
  const std::string_view url(reinterpret_cast<const char*>(data), size);

  const std::string path = asset_request_path(url, kOrigin);
  FUZZ_CHECK(path.find_first_of("?#") == std::string::npos);
  const std::string key = asset_key_for_path(path);
  FUZZ_CHECK(key.starts_with("/"));
  auto served = serve_asset(embedded_asset_table(), url, kOrigin, policy);
  FUZZ_CHECK(served.has_value());  // the root page always exists
  FUZZ_CHECK(!served->content_type.empty());
  FUZZ_CHECK(served->content_security_policy.has_value() == served->content_type.starts_with("text/html"));
  return 0;
}
