#pragma once
// A content security policy as a map from directive to its sources (one text of sources separated
// by single blanks). The order of the directives carries no meaning.

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace pexalo {

struct ContentSecurityPolicy {
  std::map<std::string, std::string, std::less<>> directives;

  // "directive sources; directive sources", directives in byte order.
  std::string to_header() const;

  // The policy a served page is sent with: `script-src` (created when missing) gains "'self'"
  // when not already there, then every given hash source. No other directive changes.
  ContentSecurityPolicy with_script_hashes(std::span<const std::string_view> hashes) const;

  bool operator==(const ContentSecurityPolicy&) const = default;
};

}  // namespace pexalo
