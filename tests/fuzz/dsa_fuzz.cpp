// Fuzz target: the assessment case-set file (.dsa) through the open entry,
// and the texts of the master-slave messages as a process receives them. The
// first byte picks which: even a case set, odd a message of kind byte / 2.
// A refused case set must leave every remembered name as it was; a refused
// message must leave the task record and the result buffers as they were.
#include <array>
#include <cstring>
#include <string>

#include "assessment/dsa_tasks.h"
#include "fuzz_case.h"

namespace {

std::array<std::string, 8> remembered() {
  static const char* const kKinds[] = {"DSA", "PFD", "SAV", "CTG", "DYN", "EVT", "PLV", "DEF"};
  std::array<std::string, 8> names;
  for (std::size_t k = 0; k < names.size(); ++k) names[k] = kelvora::FILE_KIND_NAME(kKinds[k]).trimmed();
  return names;
}

void message(const std::uint8_t* data, std::size_t size, int kind) {
  using namespace kelvora;
  // A slave's file hooks: a name is taken, and the marks of the case file's
  // message are read whatever they hold.
  if (!DSA_FILE_HOOKS.remember) {
    DSA_FILE_HOOKS.remember = [](std::string_view, std::string_view, std::uint64_t) { return true; };
    DSA_FILE_HOOKS.remember_mark = [](std::string_view kind, const DsaStagedMark& m) {
      if (kind != "SAV" && kind != "DYN") fuzz::violated("a mark for a kind of no staged file");
      if (!m.known && (m.digest != 0 || m.size != 0 || m.owner != 0)) fuzz::violated("an unknown mark holds values");
    };
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(DSA_MSG_LENGTH, ' ');
  const TASK_RECORD task = TASK_MSG;
  const auto realdat = REALDAT;
  const auto intdat = INTDAT;
  const auto chardat = CHARDAT;
  int k = kind;
  int status = 0;
  DSA_MSG_UNPACK(k, text, status);
  if (status != 0) {
    if (std::memcmp(&task, &TASK_MSG, sizeof task) != 0) fuzz::violated("a refused message changed the task record");
    if (realdat != REALDAT || intdat != INTDAT || chardat != CHARDAT) {
      fuzz::violated("a refused message changed the result buffers");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) != 0) {
    message(data + 1, size - 1, data[0] / 2);
    return 0;
  }
  kelvora::fuzz::load_case_once();
  const auto before = remembered();
  const std::filesystem::path file = kelvora::fuzz::write_input(data + 1, size - 1, "dsa");
  bool network_read = false;
  const int status = kelvora::CASE_FILE_OPEN_NAMED(file.string(), network_read, true);
  if (kelvora::MSG_IS_ERROR(status) && status != kelvora::status::FILE_NOT_FOUND && remembered() != before) {
    kelvora::fuzz::violated("a refused case set changed the remembered names");
  }
  if (network_read) kelvora::fuzz::violated("a case set read a network");
  return 0;
}
