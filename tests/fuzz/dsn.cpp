// Fuzz target: the error-reporting DSN parser.

#include "app/error_reporting.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pexalo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto dsn = parse_dsn(text);
  if (!dsn) return 0;
  FUZZ_CHECK(dsn->scheme == "http" || dsn->scheme == "https");
  FUZZ_CHECK(!dsn->public_key.empty() && !dsn->host.empty() && !dsn->project_id.empty());
  FUZZ_CHECK(!dsn->port || *dsn->port != 0);
  // The DSN without its secret parses back to the same DSN without its secret.
  auto again = parse_dsn(dsn->to_string());
  FUZZ_CHECK(again.has_value());
  Dsn public_part = *dsn;
  public_part.secret_key.reset();
  FUZZ_CHECK(*again == public_part);
  FUZZ_CHECK(dsn->envelope_url().starts_with(dsn->scheme + "://"));
  return 0;
}
