// Fuzz target: answers of the remote service read by the sign-in flow and the version gate. The
// first byte picks the reader; the rest is the answer body.

#include <nlohmann/json.hpp>

#include "app/version_gate.hpp"
#include "fuzz_check.hpp"
#include "services/signin/desktop_login.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pexalo;
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      if (auto status = decode_auth_status(body)) {
        const nlohmann::json copy = to_json(*status);
        (void)copy.dump();
      } else {
        FUZZ_CHECK(status.error().size() < 1024);
      }
      break;
    case 1:
      if (auto request = decode_auth_request(body)) {
        (void)to_json(*request).dump();
      } else {
        FUZZ_CHECK(request.error().size() < 1024);
      }
      break;
    default:
      if (auto answer = parse_version_check_response(body)) {
        nlohmann::json j;
        to_json(j, *answer);
        FUZZ_CHECK(parse_version_check_response(j.dump()).value() == *answer);
      } else {
        FUZZ_CHECK(answer.error().size() < 1024);
      }
      break;
  }
  return 0;
}
