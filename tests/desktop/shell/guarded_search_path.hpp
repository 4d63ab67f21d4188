#pragma once
// The default icon theme's search path handed out with an inaccessible page right after the list's
// end, while a GuardedSearchPath lives: code that reads past the list faults at that read instead
// of reading whatever the heap holds after it.

namespace pexalo::xtest {

class GuardedSearchPath {
 public:
  GuardedSearchPath();
  ~GuardedSearchPath();
  GuardedSearchPath(const GuardedSearchPath&) = delete;
  GuardedSearchPath& operator=(const GuardedSearchPath&) = delete;

  // How many lists were handed out since this guard began.
  int lists_handed_out() const;
};

}  // namespace pexalo::xtest
