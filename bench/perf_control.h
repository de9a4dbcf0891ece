#pragma once
// A profile of part of a benchmark: with KELVORA_PERF_CTL naming the control
// fifo of `perf record --control=fifo:FIFO[,ACK] --delay=-1`, the recording
// is switched on and off around the part ("enable\n", "disable\n"). perf
// reads its commands when it gets round to them: with KELVORA_PERF_ACK
// naming the acknowledgement fifo ACK, each switch waits for perf's answer,
// which parts shorter than a millisecond need. Without KELVORA_PERF_CTL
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
  static const char* const ack = std::getenv("KELVORA_PERF_ACK");
  if (ack == nullptr || *ack == '\0') return;
  const int in = ::open(ack, O_RDONLY);
  if (in < 0) return;
  char answer[5];
  (void)!::read(in, answer, sizeof answer);
  ::close(in);
}

}  // namespace kelvora::bench
