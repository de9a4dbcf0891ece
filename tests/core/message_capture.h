#pragma once
// Collects the message lines a piece of code writes, by running it as a slave
// process (lines go to standard output) and capturing that output.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"

namespace kelvora::testing_core {

inline std::vector<std::string> slave_lines(const std::function<void()>& body) {
  const bool was_master = MSG_PROCESS_IS_MASTER();
  MSG_SET_PROCESS_MASTER(false);
  ::testing::internal::CaptureStdout();
  body();
  const std::string out = ::testing::internal::GetCapturedStdout();
  MSG_SET_PROCESS_MASTER(was_master);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace kelvora::testing_core
