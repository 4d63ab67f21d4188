/*
 * Sorts failed requests by searching the error's display text for fixed fragments. The
 * single-class predicates each hand one needle table to contains_any, which lower-cases the text
 * once and looks for the needles in turn. The tables overlap, so a 401 is both transient and a
 * client error; the classes are not exclusive. should_retry_error asks them in a fixed order and
 * retries what no table knows.
 */
#include "services/upload/upload_errors.hpp"

#include <array>
#include <string>
#include <string_view>

#include "base/log.hpp"

namespace pexalo {

namespace {

constexpr std::string_view kTarget = "pexalo::services::upload_errors";

// Lower-cases the display text. Of all Unicode characters only A-Z and the Kelvin sign (U+212A)
// lower-case to a plain ASCII letter without a following mark, so these are the only ones that
// can make a match appear; every other byte is kept as it is.
std::string lowered_display(const AppError& error) {
  const std::string text = error.display();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (text.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out += 'k';
      // Skips two of the character's three bytes; the loop's own increment passes the third.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

template <size_t N>
bool contains_any(const AppError& error, const std::array<std::string_view, N>& needles) {
  const std::string text = lowered_display(error);
  for (auto needle : needles) {
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Needles have to be lower case, since they are searched for in lower-cased text.
constexpr std::array<std::string_view, 4> kPermanent = {"status: 400", "status: 404", "status: 410", "status: 422"};

constexpr std::array<std::string_view, 13> kTransient = {
    "status: 401", "status: 403", "status: 408", "status: 409", "status: 425", "status: 429",  "status: 500",
    "status: 502", "status: 503", "status: 504", "timeout",     "connection",  "network"};

constexpr std::array<std::string_view, 2> kNonRetryableServer = {"status: 501", "status: 505"};

constexpr std::array<std::string_view, 8> kClient = {"status: 400", "status: 401", "status: 403", "status: 404",
                                                     "status: 409", "status: 410", "status: 422", "status: 429"};

}  // namespace

bool is_permanent_chunk_error(const AppError& error) { return contains_any(error, kPermanent); }

bool is_transient_error(const AppError& error) { return contains_any(error, kTransient); }

bool is_client_error(const AppError& error) { return contains_any(error, kClient); }

// The order decides when a text fits several tables: one with both "status: 404" and "connection"
// gives false, because the permanent test runs first.
bool should_retry_error(const AppError& error) {
  if (is_permanent_chunk_error(error)) {
    log_warn(kTarget, "Permanent chunk error, will discard this chunk only: {}", error.display());
    return false;
  }
  if (is_transient_error(error)) return true;
  // Reached only without a transient match: a 501 whose text also says "timeout" has already
  // returned true.
  if (contains_any(error, kNonRetryableServer)) {
    log_warn(kTarget, "Non-retryable server status, discarding this chunk only: {}", error.display());
    return false;
  }
  log_warn(kTarget, "Unknown error class, treating as transient: {}", error.display());
  return true;
}

}  // namespace pexalo
