/*
 * Stores a SessionOwner as JSON and reads it back under the same two keys. recover_sessions
 * compares the result with the signed-in owner, so renaming a key here would make existing records
 * unreadable.
 */
#include "services/recording/session_owner.hpp"

#include <nlohmann/json.hpp>

#include "base/file_util.hpp"
#include "base/json_util.hpp"

namespace pexalo {

std::expected<void, std::string> write_session_owner(const std::filesystem::path& folder, const SessionOwner& owner) {
  const nlohmann::json record = {{"user_id", owner.user_id}, {"api_base_url", owner.api_base_url}};
  return atomic_write_file(folder / SESSION_OWNER_FILE, record.dump(), 0600);
}

std::expected<SessionOwner, std::string> read_session_owner(const std::filesystem::path& folder) {
  const auto path = folder / SESSION_OWNER_FILE;
  auto text = read_file(path);
  if (!text) return std::unexpected(text.error());
  auto json = parse_json_strict(*text);
  if (!json) return std::unexpected(path.string() + ": " + json.error());
  SessionOwner owner;
  // Both fields pass the same test and the first bad one ends the read: a record with user_id "7"
  // and an empty api_base_url fails with "missing api_base_url", although the key is present.
  for (auto [key, target] : {std::pair{"user_id", &owner.user_id}, std::pair{"api_base_url", &owner.api_base_url}}) {
    const auto it = json->find(key);
    if (!json->is_object() || it == json->end() || !it->is_string() || it->get<std::string>().empty()) {
      return std::unexpected(path.string() + ": missing " + key);
    }
    *target = it->get<std::string>();
  }
  return owner;
}

}  // namespace pexalo
