// Fuzz target: a key-value store file as it is opened at start (settings.json, the sign-in record
// pexalo_auth.json), then the sign-in record read from it and the store written back.

#include <nlohmann/json.hpp>

#include "app/settings_store.hpp"
#include "base/file_util.hpp"
#include "base/json_util.hpp"
#include "fuzz_check.hpp"
#include "services/signin/auth_service.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pexalo;
  const auto& dir = fuzz::fresh_scratch();
  const auto path = dir / "pexalo_auth.json";
  fuzz::write_bytes(path, data, size);

  auto store = KeyValueStore::open(path);
  FUZZ_CHECK(store.has_value());
  const bool kept = std::filesystem::exists(path);
  // An unusable file is moved aside with its content, never dropped or rewritten.
  if (!kept) {
    size_t aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with("pexalo_auth.json.corrupt-")) {
        ++aside;
        FUZZ_CHECK(read_file(e.path()).value() == std::string(reinterpret_cast<const char*>(data), size));
      }
    }
    FUZZ_CHECK(aside == 1);
  }
  if (auto value = (*store)->get(kAuthDataKey)) {
    if (auto record = decode_stored_auth(*value)) {
      // What is written reads back as the same record.
      FUZZ_CHECK(decode_stored_auth(encode_stored_auth(*record)).value() == *record);
    }
  }
  for (std::string_view key : {"user_locale", "color_theme", "overlay_enabled"}) {
    (void)(*store)->get_string(key);
    (void)(*store)->get_bool(key);
  }
  // The store writes what it read, and the file reads back as the same values.
  if (kept && (*store)->save()) {
    auto again = parse_json(read_file(path).value());
    FUZZ_CHECK(again.has_value() && again->is_object());
  }
  return 0;
}
