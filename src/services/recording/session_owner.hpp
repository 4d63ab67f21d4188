#pragma once
// The owner record of a session folder under failed_chunks/: "owner.json" beside the chunks,
// naming the signed-in user and the API base address the chunks belong to. A folder without a
// readable record belongs to nobody and is never uploaded by recovery.
//
// File: {"user_id": "<id>", "api_base_url": "<address>"}, written atomically, mode 0600.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pexalo {

inline constexpr std::string_view SESSION_OWNER_FILE = "owner.json";

struct SessionOwner {
  std::string user_id;
  std::string api_base_url;
  bool operator==(const SessionOwner&) const = default;
};

// Writes <folder>/owner.json (atomically, fsynced). Errors name the path and the cause.
std::expected<void, std::string> write_session_owner(const std::filesystem::path& folder, const SessionOwner& owner);

// Reads <folder>/owner.json; an error when it is missing, unreadable, not strict JSON, or lacks
// either field as a non-empty string.
std::expected<SessionOwner, std::string> read_session_owner(const std::filesystem::path& folder);

}  // namespace pexalo
