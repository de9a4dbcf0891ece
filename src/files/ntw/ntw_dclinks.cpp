// DC-link section of the network file: three lines per pole (link,
// rectifier, inverter).
//
// This build has no DC-pole table to hold a pole: the writer has no pole to
// write, and a file that holds DC-link records is refused instead of being
// read without its links, which would solve a different network.

#include "core/messages.h"
#include "files/ntw/ntw.h"
#include "files/ntw/ntw_internal.h"
#include "steady/dclink.h"

namespace kelvora::ntw {

bool NTW_WRITE_DCLINKS() {
  put_terminator("0  / END OF DCLINK DATA, BEGIN AREA DATA");
  return true;
}

bool NTW_READ_DCLINKS(int& status) {
  status = 0;
  if (!next_line()) return true;
  std::int32_t first = 0;
  if (list_read({rt::Target::of(first)}) != rt::IOSTAT_OK) return read_error(status);
  if (first == 0) return true;
  MSG_FORMAT_LINE("('Error(hvdc): DC link data at line',I7,' cannot be read: DC links are not available')",
                  {FRAME.line});
  status = status::NTW_DCLINK_NOT_AVAILABLE;
  return false;
}

}  // namespace kelvora::ntw
