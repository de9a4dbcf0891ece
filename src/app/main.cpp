// The kelvora executable: desktop program, or headless with --headless FILE.
#include <cstdio>
#include <cstring>

#include "kelvora_version.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Kelvora %s\n", KELVORA_VERSION);
      return 0;
    }
  }
  std::fprintf(stderr, "Kelvora %s: the desktop frame and case opening are not available yet.\n", KELVORA_VERSION);
  return 1;
}
