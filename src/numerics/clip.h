#pragma once
// Clipping of a segment to an axis-aligned rectangle (Liang-Barsky), for the
// plot windows' curves and the diagram's layout of its texts.

#include <algorithm>

namespace kelvora {

// The part of segment (x0, y0)-(x1, y1) inside the rectangle [l, r] x [t, b]
// replaces the segment; false, with the segment unchanged, when none is.
inline bool SEGMENT_CLIP(double& x0, double& y0, double& x1, double& y1, double l, double t, double r, double b) {
  double u0 = 0.0, u1 = 1.0;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - l, r - x0, y0 - t, b - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double u = q[i] / p[i];
    if (p[i] < 0.0) {
      if (u > u1) return false;
      u0 = std::max(u0, u);
    } else {
      if (u < u0) return false;
      u1 = std::min(u1, u);
    }
  }
  const double ax = x0 + u0 * dx, ay = y0 + u0 * dy;
  x1 = x0 + u1 * dx;
  y1 = y0 + u1 * dy;
  x0 = ax;
  y0 = ay;
  return true;
}

}  // namespace kelvora
