#pragma once
// A profile of part of a benchmark: with KELVORA_PERF_CTL naming the control
// fifo of `perf record --control=fifo:FIFO --delay=-1`, the recording is
// switched on and off around the part ("enable\n", "disable\n"). Without it
// nothing happens.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kelvora::bench {

inline void perf_control(const char* command) {
  static const char* const fifo = std::getenv("KELVORA_PERF_CTL");
  if (fifo == nullptr || *fifo == '\0') return;
  const int fd = ::open(fifo, O_WRONLY);
  if (fd < 0) return;
  // A command is far shorter than a pipe's atomic write.
  (void)!::write(fd, command, std::strlen(command));
  ::close(fd);
}

}  // namespace kelvora::bench
