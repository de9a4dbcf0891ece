// The case report: written when the case is saved with the extension "REP".
// Its contingency tables are built into buffer 2 so that the table the
// Report Tables window shows (buffer 1) is never touched.

#include <algorithm>
#include <numeric>
#include <vector>

#include "core/extnum.h"
#include "core/params.h"
#include "network/case_globals.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "platform/rt/rt.h"
#include "reports/report_build.h"
#include "steady/dclink.h"
#include "steady/pf_newton.h"
#include "steady/pfrep.h"

namespace kelvora {

namespace {

void write(int unit, std::string_view format, std::initializer_list<rt::Value> items) {
  std::vector<std::string> records;
  rt::FORMAT_WRITE(format, std::vector<rt::Value>(items), records);
  for (const std::string& r : records) rt::UNIT_WRITE_LINE(unit, r);
}

void rule(int unit) { rt::UNIT_WRITE_LINE(unit, " " + std::string(78, '-')); }

// In-service buses in bus-number order (main number, then sub-number).
std::vector<int> buses_by_number() {
  std::vector<int> order;
  for (int i = 1; i <= BUS_COUNT(); ++i)
    if (IS_TRUE(BUS[i].STATUS)) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [](int a, int b) {
    const EXTNUM& x = BUS[a].NUM;
    const EXTNUM& y = BUS[b].NUM;
    return x.main != y.main ? x.main < y.main : x.sub < y.sub;
  });
  return order;
}

// Builds one summary into buffer 2, writes it and releases its rows.
bool contingency_table(int unit, const char* name, int& status) {
  int s = 0;
  REPORT_BUILD(REPORT_NAME_OF(name), 2, s);
  // Rows that could not be allocated are not written.
  if (s == 0) REPORT_TABLE_WRITE(unit, REPORT_BUFFER(2));
  REPORT_ROWS_FREE(s);
  if (s != 0) {
    status = s;
    return false;
  }
  return true;
}

}  // namespace

void REPORT_CASE_WRITE(int unit, int& status) {
  status = 0;
  write(unit, "(' Load Flow Result',/)", {});
  write(unit, "(' Date: ',A8)", {CASE_DATE});
  write(unit, "(' Identification: ',A120)", {CASE_TITLE});
  write(unit, "(' Base: ',F7.1,' MVA')", {SYSTEM_MVA_BASE});
  // The outcome of the last power flow as it is held (a binary case file
  // brings its own back); before any power flow there is no line.
  if (PF_RESULT_CODE == 0) {
    write(unit, "(/,'Flow converged in ',I2,' iterations',/)", {PF_RESULT_ITERATIONS});
  } else if (PF_RESULT_CODE == 1) {
    write(unit, "(/,'Flow did not converge in ',I2,' iterations',/)", {PF_RESULT_ITERATIONS});
  }
  write(unit, "('Largest Mismatch = ',F10.5,' p.u.',/)", {PF_RESULT_MISMATCH});
  if (RPT_BUS || RPT_FLOW) {
    rule(unit);
    write(unit, RPT_FLOW ? "(1X,'Bus & Line Flow Report',/)" : "(1X,'Bus Report',/)", {});
    for (int i : buses_by_number()) REPORT_BRANCH_FLOWS(unit, i, RPT_FLOW ? 1 : 0);
  }
  if (RPT_DCLINK) {
    rule(unit);
    write(unit, "(1X,'HVDC Report',/)", {});
    for (int k = 1; k <= DCPOLE_COUNT(); ++k) REPORT_HVDC_CONVERTERS(unit, k);
  }
  if (RPT_AREA) {
    rule(unit);
    write(unit, "(1X,'Area Report',/)", {});
    REPORT_AREA_INTERCHANGE(unit);
  }
  if (RPT_GEN) {
    rule(unit);
    REPORT_MVAR_GENERATION(unit);
  }
  if (RPT_BRANCH) {
    rule(unit);
    REPORT_BRANCH_LOADING(unit);
  }
  if (RPT_UNDERV) {
    rule(unit);
    REPORT_UNDERVOLTAGE(unit);
  }
  if (RPT_OVERV) {
    rule(unit);
    REPORT_OVERVOLTAGE(unit);
  }
  rule(unit);
  REPORT_SYSTEM_SUMMARY(unit);
  if (RPT_PFCTG && !contingency_table(unit, "Static Contingency", status)) return;
  if (RPT_TDSCTG && !contingency_table(unit, "Time Domain", status)) return;
  if (RPT_UDT) REPORT_UDT_DUMP(unit);
}

}  // namespace kelvora
