#pragma once
// Prony analysis of a recorded curve: the "Prony Analysis Execution
// Controls" dialog that shows and sets the model order, the run on the
// curve's samples and the mode report on the message output. The curve
// under a double click on a plot window is picked in plots/plot_prony.h.

#include <string_view>
#include <vector>

namespace kelvora {

// The work arrays of one analysis: sample times and values for count
// samples, never fewer than the fit's own capacity, and the mode table
// (frequency, damping, amplitude, phase) of the fit's mode capacity.
struct PronyWork {
  std::vector<double> tm, val, freq, damp, ampl, theta;
};
// False when the memory is not there.
bool PRONY_WORK_ALLOC(PronyWork& w, int count);
// The message line of a fit's status 1 to 3; nothing for any other.
void PRONY_STATUS_LINE(int status);

inline constexpr int PRONY_DIALOG_RESOURCE = 134;
inline constexpr int PRONY_ORDER_FIELD = 1559;
inline constexpr int PRONY_TIME_FIELD = 1560;
inline constexpr int PRONY_ORDER_LIMIT = 99;

// Shows the dialog modally; Run stores the order typed (0, empty, mistyped or
// negative: 5; above 99: 99 after a warning). Returns at once, after the box,
// when another data dialog is open.
void PRONY_DIALOG_OPEN();

// The analysis behind a double click on a curve, on the curve's samples
// (time, value; count rows) recorded from t0 on, the window starting no
// earlier than start_time (the last event of the contingency, 0 without
// one). Shows the dialog, runs the fit and writes the result or the core's
// message. status: 0, or a severe status (9000) for the caller's box.
void PRONY_RUN_ON_SAMPLES(const float* times, const float* values, int count, double start_time,
                          std::string_view title, int& status);

// The mode report: modes between 0.01 and 3 Hz, above 1 % of the largest
// amplitude and with a decay rate below 2 1/s.
void PRONY_MODE_REPORT(const double* freq, const double* damp, const double* ampl, const double* theta, int n,
                       double t0, std::string_view title);
// The same with the damping in percent: decay rate below 1 1/s.
void PRONY_MODE_TABLE(const double* freq, const double* damp, const double* ampl, const double* theta, int n,
                      double t0, std::string_view title);

}  // namespace kelvora
