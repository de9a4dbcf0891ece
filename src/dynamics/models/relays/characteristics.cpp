#include "dynamics/models/relays/characteristics.h"

#include <cmath>
#include <limits>

namespace kelvora::relaychar {

namespace {
// The relays' own degree factor for settings; angles they report are exact.
constexpr double kDeg = 0.017453292519944444;
constexpr double kRad = 180.0 / 3.14159265358979323846;
}  // namespace

double phasor_angle(cplx z) {
  const double a = z.real(), b = z.imag();
  if (a == 0.0 && b == 0.0) return std::numeric_limits<double>::quiet_NaN();
  if (a == 0.0) return b > 0.0 ? 90.0 : -90.0;
  double angle = std::atan(b / a) * kRad;
  if (a < 0.0) angle += 180.0;
  return angle;
}

double comparator_angle(cplx s, cplx p) { return phasor_angle(s) - phasor_angle(p); }

bool comparator_passes(cplx s, cplx p, double limit_deg) {
  if (std::abs(s) == 0.0 || std::abs(p) == 0.0) return false;
  if (limit_deg == 90.0) return (s * std::conj(p)).real() > 0.0;
  const double beta = std::fabs(comparator_angle(s, p));
  return beta < limit_deg || beta > 360.0 - limit_deg;
}

bool mho_holds(cplx zr, cplx z) { return comparator_passes(zr - z, z, 90.0); }

bool circle_holds(cplx centre, double radius, cplx z) {
  return std::hypot(z.real() - centre.real(), z.imag() - centre.imag()) < radius;
}

bool lens_holds(cplx zf, cplx zrev, double limit_deg, cplx z) { return comparator_passes(zf - z, z - zrev, limit_deg); }

bool overlap_holds(cplx c1, double r1, cplx c2, double r2, cplx z) {
  return circle_holds(c1, r1, z) && circle_holds(c2, r2, z);
}

bool line_holds(cplx p, cplx z) { return comparator_passes(p - z, p, 90.0); }

cplx blinder_point(double r0, double phi_deg) {
  // The distance from the origin is r0 sin(phi), along the normal at phi - 90.
  const double phi = phi_deg * kDeg;
  return r0 * std::sin(phi) * std::polar(1.0, phi - 90.0 * kDeg);
}

Blinder blinder_of(int type, double intercept, double angle_deg) {
  Blinder b;
  if (type != 1 && type != -1 && type != 2 && type != -2) return b;
  b.type = type;
  b.m = std::tan(angle_deg * kDeg);
  b.b = (type == 2 || type == -2) ? -intercept * b.m : intercept;
  // tan(90 degrees) is finite in floating point: the entered angle marks
  // the vertical line.
  b.vertical = angle_deg == 90.0;
  b.r0 = (type == 2 || type == -2) ? intercept : (b.m != 0.0 ? -b.b / b.m : 0.0);
  return b;
}

bool blinder_below_holds(const Blinder& b, double R, double X) {
  if (b.type == 0) return true;
  // Below a steep line is to its right; at 90 degrees the slope's sign is
  // the rounding's, so the vertical line is taken as itself.
  if (b.vertical) return b.type > 0 ? R > b.r0 : R < b.r0;
  const double line = b.m * R + b.b;
  return b.type > 0 ? X < line : X > line;
}

bool blinder_sided_holds(const Blinder& b, double R, double X) {
  if (b.type == 0) return true;
  const bool above = b.type == 2 || b.type == -1;
  if (b.vertical) return above ? R <= b.r0 : R >= b.r0;
  const double line = b.m * R + b.b;
  return above ? X > line : X < line;
}

bool rectangle_holds(double half_r, double half_x, cplx z) {
  return -half_r < z.real() && z.real() < half_r && -half_x < z.imag() && z.imag() < half_x;
}

}  // namespace kelvora::relaychar
