/*
 * Turns the argument list into HostOptions in one pass, stopping at the first error with a text
 * for the user. Each option takes a value, and a repeated one overwrites the earlier. Addresses
 * are checked with origin_of, which start-up calls again on the stored result.
 */
#include "options.hpp"

#include <fmt/format.h>

#include <charconv>

namespace pexalo {

std::string host_usage() {
  return "usage: pexalo-test-host [--port N] [--audio=fake|pulse] [--api-base URL] [--web-base URL]\n"
         "                        [--data-dir DIR] [--error-report-dsn DSN]\n";
}

std::optional<std::string> origin_of(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return std::nullopt;
  }
  // Without a path, query or fragment, `end` is npos and the whole rest is the authority.
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  if (authority.empty() || authority.find_first_of(" @\\") != std::string_view::npos) return std::nullopt;
  return std::string(url.substr(0, url.size() - rest.size())) + std::string(authority);
}

std::expected<HostOptions, std::string> parse_host_options(const std::vector<std::string>& args) {
  HostOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos && name.starts_with("--")) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    auto take = [&]() -> std::expected<std::string, std::string> {
      if (value) return *value;
      if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", name));
      // Advances the outer loop's index, so the value is not read as an option.
      return args[++i];
    };
    // Checked before a value is taken, so an unknown last argument is not reported as lacking one.
    if (name != "--port" && name != "--audio" && name != "--api-base" && name != "--web-base" &&
        name != "--data-dir" && name != "--error-report-dsn") {
      return std::unexpected(fmt::format("unknown option: {}", args[i]));
    }
    auto v = take();
    if (!v) return std::unexpected(v.error());
    if (name == "--port") {
      int port = -1;
      auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
      // The end pointer must reach the end of the text, which refuses "80x"; an empty or
      // overflowing number sets `ec`.
      if (ec != std::errc() || p != v->data() + v->size() || port < 0 || port > 65535) {
        return std::unexpected(fmt::format("--port must be a number from 0 to 65535, not {}", *v));
      }
      o.port = port;
    } else if (name == "--audio") {
      if (*v != "fake" && *v != "pulse") return std::unexpected(fmt::format("--audio must be fake or pulse, not {}", *v));
      o.audio = *v;
    } else if (name == "--api-base" || name == "--web-base") {
      if (!origin_of(*v)) return std::unexpected(fmt::format("{} must be an http or https address, not {}", name, *v));
      std::string url = *v;
      while (url.size() > 1 && url.back() == '/') url.pop_back();
      (name == "--api-base" ? o.api_base : o.web_base) = url;
    } else if (name == "--error-report-dsn") {
      if (v->empty()) return std::unexpected("--error-report-dsn must not be empty");
      o.error_report_dsn = *v;
    } else {
      if (v->empty()) return std::unexpected("--data-dir must not be empty");
      o.data_dir = *v;
    }
  }
  return o;
}

}  // namespace pexalo
