/*
 * Edits and prints the directive map: with_script_hashes extends a copy, so one base policy can
 * serve many pages, and to_header joins the entries in map order.
 */
#include "assets/content_security_policy.hpp"


namespace pexalo {

namespace {

// Compares whole blank-separated tokens, so a source that merely contains the wanted text does not
// match.
bool has_source(std::string_view sources, std::string_view wanted) {
  size_t pos = 0;
  while (pos < sources.size()) {
    size_t end = sources.find(' ', pos);
    if (end == std::string_view::npos) end = sources.size();
    if (sources.substr(pos, end - pos) == wanted) return true;
    pos = end + 1;
  }
  return false;
}

void append_source(std::string& sources, std::string_view source) {
  if (!sources.empty()) sources += ' ';
  sources += source;
}

}  // namespace

std::string ContentSecurityPolicy::to_header() const {
  std::string out;
  for (const auto& [directive, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += directive;
    if (!sources.empty()) {
      out += ' ';
      out += sources;
    }
  }
  return out;
}

ContentSecurityPolicy ContentSecurityPolicy::with_script_hashes(std::span<const std::string_view> hashes) const {
  ContentSecurityPolicy out = *this;
  // The lookup creates an empty entry when the directive is missing; one hash H then gives "'self'
  // H" with no leading blank.
  std::string& script_src = out.directives["script-src"];
  if (!has_source(script_src, "'self'")) append_source(script_src, "'self'");
  for (std::string_view h : hashes) append_source(script_src, h);
  return out;
}

}  // namespace pexalo
