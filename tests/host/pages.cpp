#include "pages.hpp"

namespace pexalo {

ContentSecurityPolicy with_connect_sources(ContentSecurityPolicy policy, const std::vector<std::string>& extra) {
  // The service's http origins answer requests and, as a product service's https ones do, recordings.
  for (const char* directive : {"connect-src", "media-src"}) {
    std::string& sources = policy.directives[directive];
    for (const auto& origin : extra) {
      if (!sources.empty()) sources += ' ';
      sources += origin;
    }
  }
  return policy;
}

}  // namespace pexalo
