// The reports of a time-domain run: the divergence line and the Integration
// Report.

#include <string>

#include "core/messages.h"
#include "platform/rt/rt.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/passes.h"
#include "dynamics/run/tdsrun.h"

namespace kelvora {

namespace {

// Turns the state of a time-domain run into message lines. The divergence report looks up the
// variable with the largest mismatch and its owner, formats one line and passes it through the
// repeating-line filter, whose state lives in g_repeating from one BEGIN call to the next. The
// Integration Report prints TDS_RUN_SUMMARY and TDS_TERM_CODE as they stand when it is called, so
// both must be filled in first. The wording of an ending comes from termination_line for the
// report and for TDS_TERMINATION_TEXT alike.
FText<4> owner_label(int entry, int part) {
  FText<4> label = "    ";
  // Four blanks keep the A4 column filled when no entry owns the variable, as with the 0 an entry
  // starts from.
  if (entry < 1 || entry > DIN_COUNT()) return label;
  int category = 0;
  DIN_CATEGORY_LABEL(entry, part, category, label);
  return label;
}

// Gives null for a code without a line here, such as -5 or 12, and both callers test for that. The
// texts share one label, which TDS_TERMINATION_TEXT cuts off by its length, so the label has to
// change in both places together.
const char* termination_line(int code) {
  switch (code) {
    case 0: return " Termination code         : Simulation Time";
    case -1: return " Termination code         : User requested";
    case 1: return " Termination code         : CPU time exceeded";
    case 2: return " Termination code         : Instability detection";
    case 3: return " Termination code         : Unable to converge";
    case 6: case 7: case 8: case 9: case 10: case 11: return " Termination code         : Model inconsistency";
    case -2: return " Termination code         : Assimptotic stability detection";
    default: return nullptr;
  }
}

}  // namespace

namespace {

// The lines a run may write at every step (divergences, network
// singularities): a line like the one before it is counted instead of
// written again, and past the last one listed the Integration Report's
// counts alone stand for them.
struct RepeatingLines {
  std::string last;
  int repeats = 0;
  // Counts lines written, not calls: A, A, B makes 2. The cap is measured against this, so repeats
  // do not use it up.
  int written = 0;
  bool capped = false;
};
RepeatingLines g_repeating;

// The message speaks of the line above, so this has to run before another line of the run is
// written.
void flush_repeats() {
  RepeatingLines& d = g_repeating;
  if (d.repeats > 0) {
    MSG_LINE(" (the line above repeated " + std::to_string(d.repeats) + (d.repeats == 1 ? " more time)" : " more times)"));
  }
  d.repeats = 0;
}

}  // namespace

// A count still pending from an earlier run is dropped here, not written; only END writes it.
void TDS_RUN_LINES_BEGIN() { g_repeating = RepeatingLines{}; }

void TDS_RUN_LINES_END() {
  flush_repeats();
  g_repeating = RepeatingLines{};
}

void TDS_RUN_REPEATING_LINE(const std::string& line) {
  RepeatingLines& d = g_repeating;
  if (d.capped) return;
  // Without the test on written, an empty first line would match the empty initial value of last
  // and be counted instead of written.
  if (d.written > 0 && line == d.last) {
    ++d.repeats;
    return;
  }
  // Flushed ahead of the cap test, so the count still follows its own line when the new one is
  // refused. A, A, A, B gives A, then "repeated 2 more times", then B.
  flush_repeats();
  if (d.written >= TDS_RUN_LINES_MAX) {
    MSG_LINE("Warning(TDS): More than " + std::to_string(TDS_RUN_LINES_MAX) +
             " divergence and singularity lines in this run; the others are not listed");
    // From here on calls return at the top, so the warning comes once, at the 201st line that
    // would have been written.
    d.capped = true;
    return;
  }
  MSG_LINE(line);
  d.last = line;
  ++d.written;
}

std::string TDS_TERMINATION_TEXT(int code) {
  constexpr std::string_view label = " Termination code         : ";
  // Code 3 gives "Unable to converge": the label's length is skipped and the rest is copied.
  if (const char* line = termination_line(code)) return std::string(std::string_view(line).substr(label.size()));
  if (code == TDS_END_INIT_MISMATCH) return "Initial condition mismatch";
  if (code == TDS_END_NET_SINGULAR) return "Network singularity";
  return "termination code " + std::to_string(code);
}

void TDS_DIVERGENCE_REPORT() {
  int row = 0;
  double value = 0.0;
  TDS_LARGEST_MISMATCH(1, row, value);
  EXTNUM bus1, bus2;
  FText<2> id = "0 ";
  int entry = 0, instance = 0, local = 0, part = 0, part_position = 0;
  DIN_VARIABLE_OWNER(row, bus1, bus2, id, entry, instance, local, part, part_position);
  const FText<9> b1 = EXTNUM_TO_TEXT(bus1), b2 = EXTNUM_TO_TEXT(bus2);
  // The time is part of the text, so divergences fold into one line only while the time to four
  // decimals, the owner and the row all stay the same.
  const std::string line =
      rt::FMT("('Mismatch(',F10.4,'s)>> ',A4,', ID:',A2,', Bus1:',A8,', Bus2:',A8,', Pos:',I2,':',I3,':',I5)",
              {TDS_TIME, owner_label(entry, part), id, b1.view().substr(0, 8), b2.view().substr(0, 8), part_position,
               local, row});
  TDS_RUN_REPEATING_LINE(line);
}

void TDS_INTEGRATION_REPORT() {
  const TDS_RUN_SUMMARY_REC& s = TDS_RUN_SUMMARY;
  const std::string dashes(68, '-');
  MSG_BLANK_LINE();
  MSG_LINE(dashes);
  MSG_LINE(" Integration Report");
  MSG_LINE(dashes);
  MSG_FORMAT_LINE("(' Simulation time          = ',F10.4)", {s.elapsed});
  // Shows 10.00000, the field's initial value, if no accepted step has lowered it.
  MSG_FORMAT_LINE("(' Smaller time step        = ',F10.5)", {s.smallest_step});
  // Counts right-justified in ten columns: a short run's line as five blanks
  // and five digits, a long run's without asterisks.
  MSG_FORMAT_LINE("(' Number of Steps          = ',I10)", {s.steps});
  MSG_FORMAT_LINE("(' Number of factorization  = ',I10)", {s.factorisations});
  MSG_FORMAT_LINE("(' Number of divergencies   = ',I10)", {s.divergences});
  MSG_FORMAT_LINE("(' Number of rejected steps = ',I10)", {s.rejected});
  const int code = TDS_TERM_CODE;
  if (const char* line = termination_line(code)) MSG_LINE(line);
  MSG_LINE(dashes);
  const char* words = nullptr;
  // Codes 6, 7, 8, 10 and 11 choose the opening words and share the owner line below; 9 and 12
  // write their own line and return, and other codes end the report here.
  switch (code) {
    case 6: words = "Error(TDS): Invalid matrix entry at "; break;
    case 7: words = "Error(TDS): Missing diagonal element at "; break;
    case 8: words = "Error(TDS): Zero diagonal entry at "; break;
    case 10: words = "Error(TDS): Invalid function entry at "; break;
    case 11: words = "Error(TDS): Zero division in function "; break;
    case 9:
      MSG_FORMAT_LINE("('Error(TDS): Unidentified network model inconsistency at bus',A9)", {EXTNUM_TO_TEXT(s.bus)});
      return;
    case 12:
      MSG_LINE("Warning(TDS): Network singularity detected");
      return;
    default:
      return;
  }
  MSG_FORMAT_LINE("(A,A4,' bus: ',A9,' ID: ',A2,' position: ',I2,':',I3,':',I5)",
                  {std::string_view(words), owner_label(s.entry, s.part), EXTNUM_TO_TEXT(s.bus), s.id,
                   s.part_position, s.local, s.position});
}

}  // namespace kelvora
