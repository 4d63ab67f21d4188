#pragma once
// Command line of pexalo-test-host.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pexalo {

struct HostOptions {
  int port = 0;                      // 0: any free port
  std::string audio = "fake";        // "fake" or "pulse"
  std::optional<std::string> api_base;  // replaces the API base address after start-up (never stored)
  std::optional<std::string> web_base;  // replaces the web-application address after start-up
  std::optional<std::filesystem::path> data_dir;  // default: a fresh temporary folder
  // An error-report address (DSN) the pages are given at run time, as a build would carry one.
  std::optional<std::string> error_report_dsn;
};

std::string host_usage();

// Parses `--name value` and `--name=value` forms.
std::expected<HostOptions, std::string> parse_host_options(const std::vector<std::string>& args);

// "scheme://host[:port]" of an http or https address, or nullopt when `url` is not one.
std::optional<std::string> origin_of(std::string_view url);

}  // namespace pexalo
