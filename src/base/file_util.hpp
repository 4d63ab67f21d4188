#pragma once
// File helpers. atomic_write_file guarantees that readers see either the old content or the
// whole new content: it writes a temporary file beside the target, fsyncs it, renames it over
// the target and fsyncs the folder.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pexalo {

std::expected<void, std::string> atomic_write_file(const std::filesystem::path& path, std::string_view content,
                                                   unsigned mode = 0600);

// Creates `dir` (and parents) and sets its mode, also when it already exists.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir, unsigned mode = 0700);

std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// fsync of a folder, so that a rename or creation inside it is durable.
std::expected<void, std::string> fsync_dir(const std::filesystem::path& dir);

}  // namespace pexalo
