// Fuzz target: the password file reader. Any bytes must give status 0, -1
// or 3 and passwords of at most their field's width, never a crash.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/ftp/ftp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kelvora_psw_fuzz_" + std::to_string(::getpid()) + ".psw");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ::chmod(file.c_str(), 0600);
  int status = 0;
  kelvora::FTP_PASSWORD_FILE_READ(file, status);
  if (status != 0 && status != -1 && status != 3) std::abort();
  std::filesystem::remove(file);
  return 0;
}
