#pragma once
// The parsing pass of the PSS/E raw reader over the lines of a file.

#include <string>
#include <vector>

#include "files/psse/psse_raw_internal.h"
#include "files/psse/psse_raw_layout.h"

namespace kelvora::raw {

class Reader {
 public:
  Reader(std::vector<std::string> file_lines, int revision) : lines(std::move(file_lines)) { c.revision = revision; }

  // Parses the whole file; false after a read error (message written,
  // status 7000).
  bool parse_all();

  Case c;
  int status = 0;
  int counter = 0;  // number of the line last read (1-based)

  // The bus main number a field designates, looked up among the parsed buses
  // (used before any bus is stored).
  int resolve_parsed(const FText<19>& field) const;

 private:
  bool next(std::string& line);
  bool error();
  bool first_text(const std::string& line, bool& end);
  bool first_int(const std::string& line, bool& end);
  static bool quiet_end(const std::string& line);
  bool finish_quietly();

  // The first field that ends a section: an integer or a text "0".
  enum class EndBy { number, text };
  // Reads the records of one section up to its end record, handing every
  // other line to `record` (false stops the reading). A section that may be
  // missing also ends quietly at the end of the file.
  template <class Record>
  bool section(EndBy end_by, bool may_be_missing, Record&& record, bool blank_ends_section = false);

  bool header();
  bool buses();
  bool loads();
  bool generators();
  bool branches();
  bool adjustments();
  bool transformers();
  bool winding_line(Winding& w, bool full);
  bool areas();
  bool vsc_links();
  bool dc_links();
  bool switched_shunts();
  bool named(Layout layout, std::vector<Named>& out);
  bool corrections();
  bool mtdc();
  bool multisection();
  bool transfers();
  bool facts();

  std::vector<std::string> lines;
  bool done = false;  // the file ended before its last section
};

}  // namespace kelvora::raw
