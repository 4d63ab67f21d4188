// Fuzz target: a session folder's owner record (owner.json) as start-up recovery reads it.

#include "fuzz_check.hpp"
#include "services/recording/session_owner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pexalo;
  const auto& dir = fuzz::fresh_scratch();
  fuzz::write_bytes(dir / SESSION_OWNER_FILE, data, size);
  auto owner = read_session_owner(dir);
  if (owner) {
    FUZZ_CHECK(!owner->user_id.empty() && !owner->api_base_url.empty());
    // A record read back from its own writing is the same owner.
    FUZZ_CHECK(write_session_owner(dir, *owner).has_value());
    auto again = read_session_owner(dir);
    FUZZ_CHECK(again && again->user_id == owner->user_id && again->api_base_url == owner->api_base_url);
  } else {
    FUZZ_CHECK(owner.error().size() < 4096);
  }
  return 0;
}
