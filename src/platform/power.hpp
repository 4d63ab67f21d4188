#pragma once
// Keeps the computer awake while a recording runs. An assertion is taken at the start of a
// recording and released when it ends; a platform without the facility answers with an error,
// which the caller logs and otherwise ignores.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace pexalo {

class PowerAssertions {
 public:
  virtual ~PowerAssertions() = default;
  // Takes an assertion that prevents idle sleep; its id is handed back to release().
  virtual std::expected<uint32_t, std::string> acquire(std::string_view reason) = 0;
  // Releases an assertion taken by acquire(); unknown ids are ignored.
  virtual void release(uint32_t id) = 0;
};

}  // namespace pexalo
