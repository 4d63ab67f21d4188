// The fork server of the AFL++ builds, started by the driver's main once the program is initialised.
//
// With AFL++'s classic GCC instrumentation the fork server starts at the first instrumented branch,
// which is inside the static initialisers; every input then paid, in its own child, for the rest of
// the program's start (the command table, locales, loggers). This file is compiled without the
// instrumentation: its constructor runs before all others and attaches the coverage map itself, so
// the instrumented initialisers record into it and never start a server; main then starts it here.
// Under afl-fuzz only (the map's id is in the environment); otherwise nothing happens.

#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <vector>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
// The coverage map every instrumented object uses once it is set (defined by the instrumentation).
extern uint8_t* __afl_global_area_ptr;
}

namespace {

bool in_server_child = false;
constexpr int kControlFd = 198;  // afl-fuzz → server: run one input
constexpr int kStatusFd = 199;   // server → afl-fuzz: the child's pid, then its wait status

__attribute__((constructor(101))) void attach_coverage_map() {
  const char* id = std::getenv("__AFL_SHM_ID");
  if (!id || !*id) return;
  void* map = shmat(std::atoi(id), nullptr, 0);
  if (map == reinterpret_cast<void*>(-1)) _exit(1);
  __afl_global_area_ptr = static_cast<uint8_t*>(map);
}

}  // namespace

// Returns in a child that then runs inputs by pexalo_fuzz_next_input(); the server itself never
// returns while afl-fuzz talks to it. Returns at once when no fork server is wanted (no map, or
// nobody listening on the status pipe).
extern "C" void pexalo_fuzz_start_fork_server() {
  if (!__afl_global_area_ptr) return;
  const uint32_t hello = 0;
  if (write(kStatusFd, &hello, sizeof hello) != sizeof hello) return;
  pid_t child = -1;
  bool child_stopped = false;  // the child waits for its next input (it stopped itself)
  for (;;) {
    uint32_t previous_timed_out = 0;
    if (read(kControlFd, &previous_timed_out, sizeof previous_timed_out) != sizeof previous_timed_out) _exit(1);
    int status = 0;
    if (child_stopped && previous_timed_out) {
      // afl-fuzz killed the stopped child after a timeout: collect it and start a fresh one.
      child_stopped = false;
      waitpid(child, &status, 0);
    }
    if (child_stopped) {
      kill(child, SIGCONT);
      child_stopped = false;
    } else {
      child = fork();
      if (child < 0) _exit(1);
      if (child == 0) {
        close(kControlFd);
        close(kStatusFd);
        in_server_child = true;
        return;
      }
    }
    const int32_t pid = child;
    if (write(kStatusFd, &pid, sizeof pid) != sizeof pid) _exit(1);
    if (waitpid(child, &status, WUNTRACED) < 0) _exit(1);
    child_stopped = WIFSTOPPED(status);
    if (write(kStatusFd, &status, sizeof status) != sizeof status) _exit(1);
  }
}

// In a fork server's child: reads the next input from standard input into `input`. The first call
// reads the input the child was forked for; each later one first stops the child, which tells the
// server this input is done, and continues when afl-fuzz has written the next one (at offset 0 of
// the same file). Without a server there is one input. A child runs at most this many inputs, then ends and the server forks a new one.
extern "C" bool pexalo_fuzz_next_input(std::vector<uint8_t>& input) {
  static unsigned runs = 0;
  constexpr unsigned kInputsPerChild = 1000;
  if (runs++ > 0) {
    if (!in_server_child || runs > kInputsPerChild) return false;
    raise(SIGSTOP);
  }
  input.clear();
  uint8_t block[65536];
  for (;;) {
    const ssize_t n = read(0, block, sizeof block);
    if (n < 0) return false;
    if (n == 0) return true;
    input.insert(input.end(), block, block + n);
  }
}
