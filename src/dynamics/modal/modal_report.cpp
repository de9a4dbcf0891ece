// Eigenvalue table and mode-shape report.

#include "dynamics/modal/modal_report.h"

#include <cmath>
#include <vector>

#include "core/messages.h"

namespace kelvora {

// The damping ratio is minus the real part over the modulus of the eigenvalue, so a decaying mode
// is positive. For -0.5 + j6.2832 the modulus is 6.303, giving 0.0793 at 1.0 Hz; its conjugate
// gets the same ratio and -1.0 Hz. A zero eigenvalue gets ratio 0 instead of a division by zero.
void MODAL_EIG_TABLE(int n, int err, int /*nm*/, const double* rr, const double* ri, double* freq, double* sgma) {
  for (int i = 0; i < n; ++i) {
    const double s = rr[i] * rr[i] + ri[i] * ri[i];
    sgma[i] = s == 0.0 ? 0.0 : -rr[i] / std::sqrt(s);
    freq[i] = ri[i] / 6.2832;
  }
  MSG_FORMAT_LINE("(2X,55('_'))", {});
  MSG_BLANK_LINE();
  MSG_FORMAT_LINE("(7X,'SYSTEM EIGENVALUE',5X,'FREQ. OSCIL.',10X,'DAMP')", {});
  MSG_FORMAT_LINE("(9X,'REAL',9X,'IMAG',10X,'(HZ)')", {});
  MSG_FORMAT_LINE("(2X,55('_'))", {});
  MSG_BLANK_LINE();
  for (int i = 0; i < n; ++i) {
    MSG_FORMAT_LINE("(1X,2(1X,F12.5),6X,F9.4,6X,F9.5)", {rr[i], ri[i], freq[i], sgma[i]});
  }
  MSG_FORMAT_LINE("(2X,55('_'))", {});
  MSG_FORMAT_LINE("('  Eigenvalue Error Code :',I2)", {err});
  MSG_BLANK_LINE();
}

void MODAL_MODE_SHAPES(int n, int nm, const double* ev, const double* ev2, const double* rr, const double* lr,
                       const double* ri, const double* li) {
  auto EV = [&](int i, int j) { return ev[static_cast<std::size_t>(j) * nm + i]; };
  auto EV2 = [&](int i, int j) { return ev2[static_cast<std::size_t>(j) * nm + i]; };
  // Participation factors of the mode being reported, by state row.
  std::vector<double> tmp(static_cast<std::size_t>(n > 0 ? n : 0), 0.0);
  MSG_BLANK_LINE();
  MSG_LINE(" MODE SHAPE AND PARTICIPATION FACTOR");
  MSG_BLANK_LINE();
  int u = 0;
  while (u < n) {
    // The left eigenvalue nearest to this one; of equal distances the first.
    int l = -1;
    // Also the limit for a match: when no left eigenvalue is closer than this, l stays -1 and the
    // mode gets a message instead of a table.
    double best = 10000.0;
    for (int i = 0; i < n; ++i) {
      const double d = std::fabs(rr[u] - lr[i]) + std::fabs(ri[u] - li[i]);
      if (d < best) {
        best = d;
        l = i;
      }
    }
    MSG_BLANK_LINE();
    MSG_FORMAT_LINE("(' Eigenvalue : ',I3,2X,F12.5,' + j ',2X,F12.5)", {u + 1, rr[u], ri[u]});
    MSG_BLANK_LINE();
    // A complex pair is reported once, from its first member, using columns u and u + 1 as the
    // real and imaginary parts; u then moves on by two.
    const bool pair = ri[u] != 0.0 && u + 1 < n;
    // A pair also needs two left columns, so a match in the last position cannot be used: l + 1
    // would lie outside ev2.
    if (l < 0 || (pair && l + 1 >= n)) {
      MSG_LINE("  No left eigenvector matches this eigenvalue.");
      u += pair ? 2 : 1;
      continue;
    }
    MSG_LINE("  Gen      Mode Shape         Participation Factor");
    MSG_LINE("        module     angle            module");
    double big_x = 0.0, big_p = 0.0;
    for (int j = 0; j < n; j += 2) {
      double modulus = 0.0;
      if (!pair) {
        modulus = std::fabs(EV(j, u));
        tmp[static_cast<std::size_t>(j)] = std::fabs(EV(j, u) * EV2(j, l));
      } else {
        modulus = std::hypot(EV(j, u), EV(j, u + 1));
        // The participation is the modulus of the right vector's entry times that of the left
        // vector's entry in the same row.
        tmp[static_cast<std::size_t>(j)] = modulus * std::hypot(EV2(j, l), EV2(j, l + 1));
      }
      if (modulus > big_x) big_x = modulus;
      if (tmp[static_cast<std::size_t>(j)] > big_p) big_p = tmp[static_cast<std::size_t>(j)];
    }
    // A mode with no share in the reported states divides by one, not zero.
    if (big_x == 0.0) big_x = 1.0;
    if (big_p == 0.0) big_p = 1.0;
    // A second pass, because the largest values must be known before the first row is printed.
    // Moduli of 0.2 and 0.5 print as 0.400 and 1.000; participations are scaled by their own
    // largest value.
    for (int j = 0, c = 1; j < n; j += 2, ++c) {
      double modulus = 0.0, angle = 0.0;
      if (!pair) {
        modulus = std::fabs(EV(j, u));
        angle = EV(j, u) > 0.0 ? 0.0 : 180.0;
      } else {
        const double x = EV(j, u), y = EV(j, u + 1);
        modulus = std::hypot(x, y);
        angle = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x) * 57.29577951307855;
      }
      MSG_FORMAT_LINE("(1X,I3,2(2X,F8.3),10X,F8.3)",
                      {c, modulus / big_x, angle, tmp[static_cast<std::size_t>(j)] / big_p});
    }
    u += pair ? 2 : 1;
  }
}

}  // namespace kelvora
