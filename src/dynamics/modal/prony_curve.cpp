// Prony dialog, the run on a curve and the mode report.

#include "dynamics/modal/prony_curve.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/dlg_readers.h"
#include "core/messages.h"
#include "core/run_flags.h"
#include "core/status.h"
#include "numerics/prony.h"
#include "platform/rt/rt.h"
#include "platform/ui/dialog.h"

namespace kelvora {

namespace {

using ui::ControlKind;
using ui::DLG_CONTROL;
using ui::Dialog;
using ui::DlgEvent;

constexpr int kOrderLabel = 1561, kTimeLabel = 1562;

ui::DialogTemplate prony_template() {
  ui::DialogTemplate t;
  t.resource = PRONY_DIALOG_RESOURCE;
  t.caption = "Prony Analysis Execution Controls";
  auto& c = t.controls;
  c.push_back(DLG_CONTROL(kOrderLabel, ControlKind::STATIC_TEXT, "System Order:", 0, 0));
  c.push_back(DLG_CONTROL(PRONY_ORDER_FIELD, ControlKind::EDIT, "", 0, 1));
  c.push_back(DLG_CONTROL(kTimeLabel, ControlKind::STATIC_TEXT, "Initial Time:", 1, 0));
  // Shown but disabled, and the callback does not read it: the window start comes from the caller
  // of PRONY_RUN_ON_SAMPLES.
  c.push_back(DLG_CONTROL(PRONY_TIME_FIELD, ControlKind::EDIT, " 0.0 ", 1, 1, ui::DLG_SELF, ui::DLG_STYLE_DISABLED));
  c.push_back(DLG_CONTROL(ui::IDOK, ControlKind::PUSH_BUTTON, "Run", 2, 0, ui::DLG_SELF, ui::DLG_STYLE_DEFAULT_BUTTON));
  c.push_back(DLG_CONTROL(ui::IDCANCEL, ControlKind::PUSH_BUTTON, "Cancel", 2, 1));
  return t;
}

// Run is the only control acted on. An entry out of range is corrected here and the dialog still
// closes, so the user is not sent back to the field; the corrected order is stored before the
// exit.
void PRONY_DLG_CALLBACK(Dialog& d, int control_id, DlgEvent) {
  if (control_id != ui::IDOK) return;
  int order = DLG_READ_INT(d, PRONY_ORDER_FIELD, "Model Order");
  // The analysis needs at least one coefficient: a negative entry counts as none.
  if (order <= 0) order = 5;
  if (order > PRONY_ORDER_LIMIT) {
    MSG_BOX_KIND(MSG_KIND_WARNING, "Warning(Prony): Order limited to 99.");
    order = PRONY_ORDER_LIMIT;
  }
  PRONY_SET_ORDER(order);
  ui::DLG_EXIT(d, ui::IDOK);
}

// Free-format line of the fitting error, 80 characters.
std::string fit_line(double fit) {
  const rt::Value items[] = {" Fitting error = ", fit, " = (original - computed)**2)"};
  std::string s = rt::LIST_WRITE(items);
  // Pads a shorter line with blanks and cuts a longer one, so the length is 80 either way.
  s.resize(80, ' ');
  return s;
}

// Prints the heading, then one row for each mode that passes the filter, with amplitudes relative
// to the largest one. The largest is taken over all n modes, including those the filter drops, so
// no printed row need show 1.0.
void mode_lines(const double* freq, const double* damp, const double* ampl, const double* theta, int n, double t0,
                std::string_view title, bool percent) {
  double amax = 0.0;
  for (int k = 0; k < n; ++k) amax = std::max(amax, ampl[k]);
  std::string t(title);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  MSG_LINE(" Signal: " + t);
  MSG_FORMAT_LINE("(' Initial System order: ',I4,' To = ',F10.3)", {n, t0});
  MSG_LINE(" Selected Modes:");
  MSG_LINE(percent ? "     Freq(Hz)    Damp(%)/s   Damp Ratio    Amplitude     Phase(degrees)"
                   : "     Freq(Hz)    Damp(1/s)   Damp Ratio    Amplitude     Phase(degrees)");
  // With no amplitude at all no mode qualifies.
  if (amax <= 0.0) return;
  // Compared with 6.2832 * damp, so the limit on damp itself is about 0.159 for the percent table
  // and 0.318 for the other. There is no lower limit: a negative value passes.
  const double decay_limit = percent ? 1.0 : 2.0;
  for (int k = 0; k < n; ++k) {
    // Written as a negated conjunction so that a NaN in any of the tested values drops the mode.
    if (!(freq[k] >= 0.01 && freq[k] <= 3.0 && ampl[k] / amax > 0.01 && 6.2832 * damp[k] < decay_limit)) continue;
    double second = 0.0, ratio = 0.0;
    // The factor 628.32 is 100 times 6.2832. A mode with damp 0.05 at 0.5 Hz shows 31.416 and
    // ratio 10 in percent, and 0.3142 and ratio 0.1 otherwise.
    if (percent) {
      second = 628.32 * damp[k];
      ratio = std::fabs(freq[k]) > 0.001 ? 100.0 * damp[k] / freq[k] : 9999.9999;
    } else {
      second = 6.2832 * damp[k];
      ratio = std::fabs(freq[k]) <= 0.01 ? 1.0 : damp[k] / freq[k];
    }
    MSG_FORMAT_LINE("(5(1X,F12.4))", {freq[k], second, ratio, ampl[k] / amax, theta[k]});
  }
}

}  // namespace

void PRONY_DIALOG_OPEN() {
  if (ui::DLG_DATA_DIALOG_BUSY()) return;
  Dialog dlg;
  int status = 0;
  ui::DLG_INIT(dlg, prony_template(), status);
  if (status != 0) {
    MSG_BOX_KIND(MSG_KIND_ERROR, "Error(Plotting): Unable to open Prony dialog box");
    return;
  }
  // Raised only once the dialog exists, so the early returns above have nothing to undo; it is
  // lowered again after the modal loop ends.
  DIALOG_OPEN_FLAG.store(L_TRUE);
  ui::DLG_SET_CALLBACK(dlg, ui::IDOK, DlgEvent::CLICKED, PRONY_DLG_CALLBACK, status);
  // Right-justified in four columns, then padded to ten: order 5 becomes three blanks, the digit
  // and six blanks.
  std::string order = rt::FMT("(I4)", {PRONY_GET_ORDER()});
  order.resize(10, ' ');
  ui::DLG_SET_TEXT(dlg, PRONY_ORDER_FIELD, order, status);
  ui::DLG_SET_TEXT(dlg, PRONY_TIME_FIELD, " 0.0 ", status);
  // Returns when the dialog has closed, so an order entered with Run is already stored when the
  // caller goes on. Cancel leaves the earlier order in place.
  ui::DLG_MODAL(dlg, status);
  ui::DLG_UNINIT(dlg);
  DIALOG_OPEN_FLAG.store(L_FALSE);
}

bool PRONY_WORK_ALLOC(PronyWork& w, int count) {
  // The sample arrays can therefore be longer than count; the extra entries stay zero.
  const auto ndim = static_cast<std::size_t>(std::max(count, PRONY_NS));
  try {
    w.tm.assign(ndim, 0.0);
    w.val.assign(ndim, 0.0);
    for (std::vector<double>* v : {&w.freq, &w.damp, &w.ampl, &w.theta}) v->assign(PRONY_MODE_CAPACITY, 0.0);
  } catch (const std::bad_alloc&) {
    // Releases whatever was allocated before the failure, so the caller gets empty arrays and not
    // a mixture of sizes.
    w = PronyWork{};
    return false;
  }
  return true;
}

void PRONY_STATUS_LINE(int status) {
  switch (status) {
    case PRONY_ROOTS_FAILED: MSG_LINE("Error(Prony): Root finding process did not converged"); break;
    case PRONY_SHORT_WINDOW: MSG_LINE("Warning(Prony): Insufficient time window"); break;
    case PRONY_FIT_FAILED: MSG_LINE("Error(Prony): ARMA model did not converged"); break;
    default: break;
  }
}

// Copies the samples into double arrays, lets the user set the order, runs the fit and reports it.
// Without samples it returns with status 0 and shows no dialog.
void PRONY_RUN_ON_SAMPLES(const float* times, const float* values, int count, double start_time,
                          std::string_view title, int& status) {
  status = 0;
  if (count <= 0) return;
  PronyWork w;
  if (!PRONY_WORK_ALLOC(w, count)) {
    status = status::ALLOC_FAILED;
    return;
  }
  for (int k = 0; k < count; ++k) {
    w.tm[static_cast<std::size_t>(k)] = times[k];
    w.val[static_cast<std::size_t>(k)] = values[k];
  }
  // The analysis goes on however the dialog was closed.
  PRONY_DIALOG_OPEN();
  int n = count, nmodes = 0;
  double t0 = start_time, fit = 0.0;
  // The arrays' length is passed separately from n because they may be longer than the curve. t0
  // goes in as the start time, and the report prints the value it holds after the call.
  PRONY_CORE(0, n, static_cast<int>(w.tm.size()), w.tm.data(), w.val.data(), t0, w.freq.data(), w.damp.data(),
             w.ampl.data(), w.theta.data(), PRONY_MODE_CAPACITY, nmodes, fit, status);
  // A severe status goes back to the caller unchanged. The milder ones are told on the message
  // output here and then reset to 0, so the caller does not see them.
  if (MSG_IS_SEVERE(status)) return;
  PRONY_STATUS_LINE(status);
  if (status == 0) {
    MSG_LINE("Prony Analysis:");
    MSG_LINE(fit_line(fit));
    PRONY_MODE_REPORT(w.freq.data(), w.damp.data(), w.ampl.data(), w.theta.data(), nmodes, t0, title);
  }
  status = 0;
}

void PRONY_MODE_REPORT(const double* freq, const double* damp, const double* ampl, const double* theta, int n,
                       double t0, std::string_view title) {
  mode_lines(freq, damp, ampl, theta, n, t0, title, false);
}

void PRONY_MODE_TABLE(const double* freq, const double* damp, const double* ampl, const double* theta, int n,
                      double t0, std::string_view title) {
  mode_lines(freq, damp, ampl, theta, n, t0, title, true);
}

}  // namespace kelvora
