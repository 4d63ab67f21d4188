#include "pages.hpp"

namespace pexalo {

ContentSecurityPolicy with_connect_sources(ContentSecurityPolicy policy, const std::vector<std::string>& extra) {
  std::string& sources = policy.directives["connect-src"];
  for (const auto& origin : extra) {
    if (!sources.empty()) sources += ' ';
    sources += origin;
  }
  return policy;
}

}  // namespace pexalo
