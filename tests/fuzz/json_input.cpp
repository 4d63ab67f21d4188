// Fuzz target: JSON from outside through the one parser every outside read uses, under each rule
// for repeated keys; an accepted value is copied, serialised and read back.

#include <nlohmann/json.hpp>

#include "base/json_util.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pexalo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  bool accepted[3];
  int i = 0;
  for (auto rule : {DuplicateKeys::kAllow, DuplicateKeys::kRefuseTopLevel, DuplicateKeys::kRefuse}) {
    auto parsed = parse_json_checked(text, rule);
    accepted[i++] = parsed.has_value();
    if (!parsed) {
      FUZZ_CHECK(parsed.error().message.size() < 1024);
      FUZZ_CHECK(parsed.error().message.find('\n') == std::string::npos);
      continue;
    }
    const nlohmann::json copy = *parsed;
    const std::string dumped = copy.dump();
    auto again = parse_json_checked(dumped, DuplicateKeys::kRefuse);
    FUZZ_CHECK(again.has_value() && *again == copy);
  }
  // Each rule is stricter than the one before.
  FUZZ_CHECK(accepted[0] >= accepted[1] && accepted[1] >= accepted[2]);
  return 0;
}
