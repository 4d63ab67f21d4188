// gtk_icon_theme_get_search_path and g_strfreev, defined in the test program, come before the
// libraries' own for every caller in the process; they forward to those unless a guard is active.

#include "guarded_search_path.hpp"

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

std::atomic<bool> guarding{false};
std::atomic<int> handed_out{0};
std::atomic<int> live_lists{0};  // guarded lists not freed yet: g_strfreev looks them up only then
std::mutex lists_mutex;
std::map<gchar**, std::pair<void*, size_t>> lists;  // list -> its mapping (guarded by lists_mutex)

template <typename Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void gtk_icon_theme_get_search_path(GtkIconTheme* theme, gchar*** path, gint* n_elements) {
  using Fn = void (*)(GtkIconTheme*, gchar***, gint*);
  static const Fn real = next_definition<Fn>("gtk_icon_theme_get_search_path");
  if (!guarding || !path) {
    real(theme, path, n_elements);
    return;
  }
  gchar** original = nullptr;
  gint count = 0;
  real(theme, &original, &count);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t bytes = (static_cast<size_t>(count) + 1) * sizeof(gchar*);
  const size_t size = ((bytes + page - 1) / page + 1) * page;
  void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    *path = original;
    if (n_elements) *n_elements = count;
    return;
  }
  char* guard = static_cast<char*>(mapping) + size - page;
  ::mprotect(guard, page, PROT_NONE);
  auto* list = reinterpret_cast<gchar**>(guard - bytes);
  std::memcpy(list, original, bytes);  // the strings move over; the old array alone is freed
  g_free(original);
  {
    std::lock_guard lock(lists_mutex);
    lists[list] = {mapping, size};
  }
  ++live_lists;
  ++handed_out;
  *path = list;
  if (n_elements) *n_elements = count;
}

extern "C" void g_strfreev(gchar** str_array) {
  using Fn = void (*)(gchar**);
  static const Fn real = next_definition<Fn>("g_strfreev");
  std::pair<void*, size_t> mapping{nullptr, 0};
  if (str_array && live_lists > 0) {
    std::lock_guard lock(lists_mutex);
    if (auto it = lists.find(str_array); it != lists.end()) {
      mapping = it->second;
      lists.erase(it);
    }
  }
  if (!mapping.first) {
    real(str_array);
    return;
  }
  for (gchar** s = str_array; *s; ++s) g_free(*s);
  ::munmap(mapping.first, mapping.second);
  --live_lists;
}

namespace pexalo::xtest {

GuardedSearchPath::GuardedSearchPath() {
  handed_out = 0;
  guarding = true;
}

GuardedSearchPath::~GuardedSearchPath() { guarding = false; }

int GuardedSearchPath::lists_handed_out() const { return handed_out; }

}  // namespace pexalo::xtest
