#include <cstdio>

int main() {
  std::fputs("Starting application...\n", stderr);
  return 0;
}
