#pragma once
// Reading desktop entries as a desktop session does (GLib's key-file reader), for the tests of the
// autostart entry and of the installed application's entry.

#include <glib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pexalo::xtest {

// The value of `key` in the entry's [Desktop Entry] group, unescaped; empty when absent.
inline std::string desktop_entry_value(const std::filesystem::path& entry, const char* key) {
  GKeyFile* kf = g_key_file_new();
  std::string out;
  if (g_key_file_load_from_file(kf, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* v = g_key_file_get_string(kf, "Desktop Entry", key, nullptr)) {
      out = v;
      g_free(v);
    }
  }
  g_key_file_free(kf);
  return out;
}

// The program and arguments a desktop session runs for an entry: the Exec value, "%%" turned into
// "%", split by GLib's shell-quote rules.
inline std::vector<std::string> launched_argv(const std::filesystem::path& entry) {
  std::string line = desktop_entry_value(entry, "Exec");
  for (size_t p = 0; (p = line.find("%%", p)) != std::string::npos; ++p) line.erase(p, 1);
  std::vector<std::string> out;
  gint argc = 0;
  gchar** argv = nullptr;
  if (g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) {
    for (gint i = 0; i < argc; ++i) out.emplace_back(argv[i]);
    g_strfreev(argv);
  }
  return out;
}

}  // namespace pexalo::xtest
