// The conversion driver: the flags the state-estimator readers consult, the
// mapping of one EMS bus, the stages that map by table, by EMS knowledge base
// and by number, and the sequence of stages and rounds.

#include <atomic>
#include <string>

#include "core/messages.h"
#include "core/status.h"
#include "files/case_edit/case_edit.h"
#include "files/ems/ems.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/topology/netadj.h"
#include "platform/rt/rt.h"
#include "platform/threads/run_flags.h"

namespace kelvora {

// CONV_LOG_FLAG is set by the driver at the start of each conversion and read by the mapping
// stages, so a stage called on its own uses the last conversion's setting.
bool CONV_LOG_FLAG = false;
int CONV_MAPPED_COUNT = 0;
int CONV_ROUNDS_LEFT = 0;
int CONV_PASS_NUMBER = 0;
// Buses mapped since the current pass or stage began, group members included. The repeat loops
// stop when a pass leaves this at 0.
int CONV_PASS_MAPPED = 0;

namespace {
// Written by the GUI thread and the reading thread; plain words, read whole.
std::atomic<bool> g_convert_on{false};
// Asking starts on. A caller that turns it off lets the convert flag decide without a question,
// for one state-estimator read that ends without an error.
std::atomic<bool> g_convert_ask_on{true};

std::string trim_both(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return std::string(s.substr(a, b - a));
}

void kb_bus_missing(int n) {
  MSG_LINE(rt::FMT("('Warning (EMS2Plan): EMS KB bus: ',I5,' not found in planning case.')", {n}));
}

int group_first(int i) { return EMSFIRST[static_cast<std::size_t>(i)]; }

}  // namespace

const char* CONV_STAGE_LABEL(int code) {
  switch (code) {
    case conv_stage::DIRECT: return "DirectM";
    case conv_stage::RESTRICTIVE: return "Restric";
    case conv_stage::RELAXED: return "Relaxed";
    case conv_stage::GENERATORS: return "MapGene";
    case conv_stage::ZERO_IMP: return "ZeroImp";
    case conv_stage::SECOND_XF: return "2NgbXtf";
    case conv_stage::SECOND_SMALL: return "2NgSImp";
    case conv_stage::TABLE: return "Table  ";
    default: return "       ";
  }
}

void SE_CONVERT_FLAG_SET(bool on) { g_convert_on.store(on); }
bool SE_CONVERT_FLAG_GET() { return g_convert_on.load(); }
void SE_CONVERT_ASK_SET(bool on) { g_convert_ask_on.store(on); }
bool SE_CONVERT_ASK_GET() { return g_convert_ask_on.load(); }

void SE_CONVERT_ASK() {
  if (!g_convert_ask_on.load()) return;
  g_convert_on.store(MSG_BOX_YESNO("Convert state estimator case into Planning planning case?"));
}

// ------------------------------------------------------------ mapping of one bus

namespace {

// Records one EMS bus t on planning bus p. The record is dereferenced untested, so p must be in
// the knowledge base; EMS_BUS_MAP checks that before its walk.
void map_one(int code, int t, int p) {
  PLAN_KB_REC& r = *KB_RECORD(p);
  const int d = PLANKBE2I[static_cast<std::size_t>(p)];
  ++CONV_PASS_MAPPED;
  ++CONV_MAPPED_COUNT;
  // The lists hold KB_MAX_MAPPED buses; further ones are mapped all the same
  // and only counted.
  if (r.NAGR < KB_MAX_MAPPED) {
    r.AGRBUS[static_cast<std::size_t>(r.NAGR)] = BUS[t].NUM.main;
    r.BINT[static_cast<std::size_t>(r.NAGR)] = t;
  }
  // NAGR is also the next free 0-based slot: the 150th bus goes into element 149, and a 151st only
  // raises NAGR to 151. Code that walks the lists must stop at KB_MAX_MAPPED, not at NAGR.
  ++r.NAGR;
  const int n = BUS[t].NUM.main;
  // The table is keyed by main number alone, so buses that differ only in sub-number share one
  // entry and the last one mapped sets it.
  if (n >= 1 && n < static_cast<int>(EMS2PLAN.size())) EMS2PLAN[static_cast<std::size_t>(n)] = p;
  EMSBUSMAPPED[static_cast<std::size_t>(t)] = 1;
  if (CONV_LOG_FLAG) MAPPING_LOG_LINE(code, d, t);
}

}  // namespace

// Maps the whole group of bus i onto p, or does nothing when p has no record or a neighbour
// already holds it. A refusal is silent; callers see it only in CONV_PASS_MAPPED not rising.
void EMS_BUS_MAP(int code, int i, int p) {
  const PLAN_KB_REC* r = KB_RECORD(p);
  if (r == nullptr) return;
  if (code != conv_stage::ZERO_IMP) {
    // Two neighbouring EMS buses never go onto one planning bus.
    for (int e = NET_BUS_FIRST_ENTRY(i); e != 0; e = NET_ENTRY_NEXT(e)) {
      const int nb = NET_ENTRY_OTHER_BUS(e);
      // Neighbours inside the same group are let through, because a group goes onto one planning
      // bus as a whole.
      if (group_first(nb) != group_first(i) && EMS_PLAN_OF_BUS(nb) == p) return;
    }
  }
  // The first bus of the group carries the stage's code and the others ZERO_IMP: a group 4, 7, 9
  // mapped by the relaxed stage is logged with codes 3, 5, 5.
  int c = code;
  for (int t = group_first(i); t >= 1; t = EMSLINK[static_cast<std::size_t>(t)]) {
    map_one(c, t, p);
    c = conv_stage::ZERO_IMP;
  }
  if (CONV_LOG_FLAG && BUS[i].AREA != r->BUSAREA) AREA_LOG_LINE(i, p, true);
}

// ------------------------------------------------------------ table, EMS knowledge base, number

void MAP_BY_EMS_TABLE() {
  CONV_PASS_NUMBER = 0;
  CONV_PASS_MAPPED = 0;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (EMSBUSMAPPED[static_cast<std::size_t>(i)] != 0) continue;
    const std::string name = trim_both(BUS[i].NAME.view());
    // The first row with the bus's name decides. If its number is not in the knowledge base the
    // bus gets a warning, and later rows of the same name are not tried.
    for (int k = 1; k <= EMSTABLE_COUNT; ++k) {
      const EMS_TABLE_ROW& row = EMSTABLE[static_cast<std::size_t>(k)];
      if (trim_both(row.NAME.view()) != name) continue;
      if (KB_RECORD(row.NUMBER) != nullptr) {
        EMS_BUS_MAP(conv_stage::TABLE, i, row.NUMBER);
      } else {
        kb_bus_missing(row.NUMBER);
      }
      break;
    }
  }
}

void MAP_BY_EMS_KB() {
  CONV_PASS_NUMBER = 0;
  CONV_PASS_MAPPED = 0;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (EMSBUSMAPPED[static_cast<std::size_t>(i)] != 0 || BUS[i].NUM.sub != 0) continue;
    const int n = BUS[i].NUM.main;
    // The first two tests keep n inside EMSKBE2I. The last passes over numbers above the highest
    // planning number without a word, so the warning below appears only for gaps: with a highest
    // number of 5000, a missing 4000 is reported and 6000 is not.
    if (n < 1 || n > EMS_KB_MAX_NUMBER || n > PLANNING_KB_MAX_NUMBER) continue;
    // Only the presence of a row counts, since the bus is mapped onto its own number. Numbers of
    // 9000 and above have no entry here and are left to the later stages.
    if (EMSKBE2I[static_cast<std::size_t>(n)] <= 0) continue;
    if (KB_RECORD(n) != nullptr) {
      EMS_BUS_MAP(conv_stage::DIRECT, i, n);
    } else {
      kb_bus_missing(n);
    }
  }
}

// True when at least one branch of EMS bus i has a counterpart at planning bus n: the same main
// number at the far end and a matching branch type. This compares EMS numbers with planning
// numbers directly, so it must run before the buses are renumbered.
bool EMS_NEIGHBOUR_IN_KB(int i, int n) {
  const PLAN_KB_REC* k = KB_RECORD(n);
  if (k == nullptr) return false;
  for (int e = NET_BUS_FIRST_ENTRY(i); e != 0; e = NET_ENTRY_NEXT(e)) {
    const int other = BUS[NET_ENTRY_OTHER_BUS(e)].NUM.main;
    const int b = NET_ENTRY_BRANCH(e);
    for (int m = 1; m <= k->NNBR; ++m) {
      if (k->BNBR[static_cast<std::size_t>(m - 1)].main == other && KB_BRANCH_TYPE_MATCH(n, b, m)) return true;
    }
  }
  return false;
}

void MAP_BY_NUMBER_COMPLETE() {
  CONV_PASS_NUMBER = 0;
  CONV_PASS_MAPPED = 0;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (EMSBUSMAPPED[static_cast<std::size_t>(i)] != 0 || BUS[i].NUM.sub != 0) continue;
    const int n = BUS[i].NUM.main;
    const PLAN_KB_REC* k = KB_RECORD(n);
    if (k == nullptr) continue;
    if (!EMS_NEIGHBOUR_IN_KB(i, n)) continue;
    if (!KB_KIND_ALLOWED(i, n)) continue;
    if (!KB_GENERATION_MATCH(i, n)) continue;
    if (!KB_BASE_KV_MATCH(i, false, n)) continue;
    // The area is tested last, so a logged refusal means that everything but the area agreed.
    if (k->BUSAREA == BUS[i].AREA) {
      EMS_BUS_MAP(conv_stage::RESTRICTIVE, i, n);
    } else if (CONV_LOG_FLAG) {
      AREA_LOG_LINE(i, n, false);
    }
  }
}

// ------------------------------------------------------------ the driver

namespace {

bool severe(int status) { return status >= status::CLASS_SEVERE; }

// One pass over the buses; returns the number mapped. only_generators limits
// it to buses of type 2 and above.
template <class Propose>
int pass(bool only_generators, int code, Propose propose) {
  CONV_PASS_MAPPED = 0;
  ++CONV_PASS_NUMBER;
  for (int i = 1; i <= BUS.count(); ++i) {
    if (only_generators && BUS[i].TB < 2) continue;
    const int p = propose(i);
    if (p != 0) EMS_BUS_MAP(code, i, p);
  }
  return CONV_PASS_MAPPED;
}

// Repeats with the kind test on until a pass maps nothing, then with it off until the same
// happens. Passes mapping 3, 0, 2 and 0 buses end the call after the fourth.
void generator_passes() {
  CONV_PASS_NUMBER = 0;
  bool kind_test_off = false;
  for (;;) {
    const int n = pass(true, conv_stage::GENERATORS,
                       [&](int i) { return MAP_BY_NEIGHBOURHOOD(i, true, kind_test_off); });
    if (n > 0) continue;
    if (kind_test_off) break;
    kind_test_off = true;
  }
}

void second_passes(bool transformer_mode) {
  CONV_PASS_NUMBER = 0;
  const int code = transformer_mode ? conv_stage::SECOND_XF : conv_stage::SECOND_SMALL;
  // The condition does all the work; each pass that maps something may open new matches for the
  // next.
  while (pass(true, code, [&](int i) { return MAP_BY_SECOND_NEIGHBOURHOOD(i, transformer_mode); }) > 0) {
  }
}

}  // namespace

void EMS_TO_PLANNING_CONVERT(bool log_flag, int& status) {
  BRANCH_REMOVE_JUMPERS(status);
  if (severe(status)) return;
  CONV_LOG_FLAG = log_flag;
  // The readers keep the tables they have when a file is missing, so without this release an
  // earlier conversion's data would be used in its place.
  CONVERSION_TABLES_RELEASE(status);
  if (severe(status)) return;
  PLANNING_KB_READ(status);
  if (severe(status)) return;
  EMS_TABLE_READ(status);
  if (severe(status)) return;
  EMS_KB_READ(status);
  if (severe(status)) return;
  // Only the planning base is indispensable. A missing EMS table or EMS knowledge base leaves its
  // count at 0, and its stage then maps nothing.
  if (PLANNING_KB_COUNT <= 0) {
    MSG_LINE("Conversion can not be done. Planning knowledge base is empty.");
    return;
  }
  EMS_MAX_BUS_NUMBER = BUS_MAX_MAIN_NUMBER();
  CONVERSION_TABLES_ALLOC(BUS.count(), EMS_MAX_BUS_NUMBER, status);
  if (severe(status)) return;
  if (status != 0) {
    // The release sets its status to 0, so it gets a separate variable to keep the allocation
    // failure for the caller.
    int s = 0;
    CONVERSION_TABLES_RELEASE(s);
    return;
  }
  if (CONV_LOG_FLAG) CONVERSION_LOGS_START();
  CONV_MAPPED_COUNT = 0;
  // Each bus starts as a group of its own. Left at the 0 the allocation gives, the group walk in
  // EMS_BUS_MAP would end before mapping anything.
  for (int i = 1; i <= BUS.count(); ++i) EMSFIRST[static_cast<std::size_t>(i)] = i;
  MSG_LINE("Converting EMS case into Planning case...");
  MSG_LINE("Note: This conversion may take several seconds. Please wait until it is completed.");
  MSG_LINE("Mapping using EMS Table.");
  MAP_BY_EMS_TABLE();
  MSG_LINE("Mapping using EMS KB.");
  MAP_BY_EMS_KB();
  MSG_LINE("Mapping using restrictive heuristic (Complete match).");
  MAP_BY_NUMBER_COMPLETE();

  CONV_ROUNDS_LEFT = 5;
  generator_passes();
  // All five rounds run, even when one maps nothing.
  while (CONV_ROUNDS_LEFT > 0) {
    MSG_LINE("Mapping using relaxed heuristic.");
    CONV_PASS_NUMBER = 0;
    for (;;) {
      // The pass number is shared with the generator passes, which take at least two: after
      // relaxed pass 1 the next relaxed pass is number 3 or higher.
      const int n = pass(false, conv_stage::RELAXED, [](int i) { return MAP_BY_NEIGHBOURHOOD(i, false, false); });
      if (n == 0) break;
      // The generator passes restart their own count; the relaxed count goes on from it.
      generator_passes();
    }
    MSG_LINE("Mapping using heuristic of 2nd neighbourhood for transformers.");
    second_passes(true);
    MSG_LINE("Mapping using heuristic of 2nd neighbourhood with small impedance for generators.");
    second_passes(false);
    --CONV_ROUNDS_LEFT;
  }

  MSG_LINE("Preparing final report.");
  // The logs come before the renumbering, while BUS still carries the EMS numbers that EMS2PLAN is
  // indexed by.
  if (CONV_LOG_FLAG) {
    EMS_TOPOLOGY_LOG_WRITE();
    FAILED_EMS_MAPPING_LOG_WRITE();
    EMS_MAPPING_LOG_WRITE();
    PLANNING_TOPOLOGY_LOG_WRITE();
    FAILED_PLANNING_MAPPING_LOG_WRITE();
    PLANNING_MAPPING_LOG_WRITE();
  }
  MSG_LINE("Redefining BIDs.");
  // The merge works on buses that share a number, so the planning numbers must be in place first.
  BUS_IDS_REDEFINE(status);
  if (MSG_IS_ERROR(status)) return;
  MSG_LINE("Merging mapped generators.");
  MAPPED_GENERATORS_MERGE(status);
  if (MSG_IS_ERROR(status)) return;
  BRANCH_RENUMBER_CIRCUITS();
  MSG_LINE("Conversion completed.");
  if (CONV_MAPPED_COUNT == 0) MSG_LINE("Warning(EMS2Plan): No bus mapped. Check Knowledge base.");
  CONVERSION_TABLES_RELEASE(status);
}

int SE_CONVERT_AFTER_READ(bool state_estimator_kind, bool& converted) {
  converted = false;
  if (!state_estimator_kind) {
    // A file of another kind clears the flag, so that an earlier yes does not carry over to a
    // later read.
    SE_CONVERT_FLAG_SET(false);
    return 0;
  }
  SE_CONVERT_ASK();
  if (!SE_CONVERT_FLAG_GET()) {
    SE_CONVERT_ASK_SET(true);
    return 0;
  }
  // The mapping walks the bus incidence lists the reader linked; the rest
  // of the network is built by the opener once the case is converted.
  int status = 0;
  // A conversion inside a distributed assessment writes no logs.
  EMS_TO_PLANNING_CONVERT(DSA_COMMAND.load() <= 0, status);
  // After an error both flags stay as they were and converted stays false.
  if (MSG_IS_ERROR(status)) return status;
  SE_CONVERT_FLAG_SET(false);
  SE_CONVERT_ASK_SET(true);
  converted = true;
  return status;
}

}  // namespace kelvora
