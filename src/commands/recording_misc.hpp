#pragma once
// Two small synchronous recording commands:
// - get_default_mic_name: the default microphone's bare name (no type suffix), or the audio
//   layer's error text.
// - read_audio_file (argument `filePath`): every byte of a file as an array of numbers 0 to 255.
//   Only regular files inside the app data folder are read, judged on the fully resolved path (so
//   no symbolic link or ".." leads outside it), and only up to READ_AUDIO_FILE_MAX_BYTES; every
//   refusal or failure rejects with "Failed to read audio file: {}".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ipc/dispatcher.hpp"

namespace pexalo {

inline constexpr uintmax_t READ_AUDIO_FILE_MAX_BYTES = 32ull * 1024 * 1024;

// The file's bytes under the rules above; the error is the cause alone (without the
// "Failed to read audio file: " prefix).
std::expected<std::vector<uint8_t>, std::string> read_audio_file_in(const std::filesystem::path& data_dir,
                                                                    const std::filesystem::path& file_path,
                                                                    uintmax_t max_bytes = READ_AUDIO_FILE_MAX_BYTES);

std::expected<void, std::string> register_recording_misc_commands(Dispatcher& dispatcher);

}  // namespace pexalo
