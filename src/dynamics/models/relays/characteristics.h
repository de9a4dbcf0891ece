#pragma once
// The shapes of the R-X plane that distance and out-of-step relays are built
// from, as pure functions of the apparent impedance (or of the phasors the
// named relays compare). Every relay type that has a shape takes it from
// here; a type is then its parameter table and the way it combines shapes.
//
// Boundaries: a point on a circle, on a sloped line or at a comparator's
// limit angle is outside. Only a vertical blinder of the generic relays
// keeps its own line.

#include <complex>

namespace kelvora::relaychar {

using cplx = std::complex<double>;

// ---------------------------------------------------------------- phasors
// Angle of a + jb as the named relays take it: atan(b / a) in degrees, plus
// 180 when a < 0, so between -90 and 270. Undefined (NaN) for 0.
double phasor_angle(cplx z);
// A comparator of two phasors S and P passes when the angle between them,
// beta = angle(S) - angle(P), satisfies |beta| < L or |beta| > 360 - L. For
// L = 90 the test is the sign of Re(S conj P), exact on the boundary. A zero
// phasor never passes.
bool comparator_passes(cplx s, cplx p, double limit_deg);
// beta of the comparator, for the plot channels (NaN when undefined).
double comparator_angle(cplx s, cplx p);

// ------------------------------------------------------------------ circles
// Mho circle through the origin with diameter Zr: Z strictly inside
// |Z - Zr/2| < |Zr|/2, i.e. the comparator (Zr I - V) against V at 90.
bool mho_holds(cplx zr, cplx z);
// Offset mho: the circle with centre c and radius rho (strictly inside).
bool circle_holds(cplx centre, double radius, cplx z);
// Lens or circle between a forward point Zf and a reverse point Zr: the
// comparator (Zf - Z) against (Z - Zr) with limit angle L. L = 90 is the
// circle on the segment Zr..Zf as diameter; smaller L a lens, larger a wider
// shape through the same two points.
bool lens_holds(cplx zf, cplx zrev, double limit_deg, cplx z);
// Lens as the overlap of two circles.
bool overlap_holds(cplx c1, double r1, cplx c2, double r2, cplx z);

// -------------------------------------------------------------------- lines
// The line through P perpendicular to the vector P: Z on the origin's side,
// strictly (the comparator of (P - Z) against P at 90). P = 0 holds nothing.
bool line_holds(cplx p, cplx z);
// Foot of the perpendicular from the origin on a line that runs at angle
// phi (degrees) and crosses the resistance axis at R = r0.
cplx blinder_point(double r0, double phi_deg);

// A blinder of the generic relays: the line X = m R + b, or, when its entered
// angle is exactly 90 degrees, the vertical line R = r0.
struct Blinder {
  int type = 0;  // 1, -1 (intercept on the X axis), 2, -2 (on the R axis), 0 none
  double m = 0.0, b = 0.0;
  bool vertical = false;
  double r0 = 0.0;
};
// From the entered type, intercept and angle (degrees): types 1, -1 take the
// intercept as b, types 2, -2 as the R-axis crossing (b = -R0 m); any other
// type is no blinder.
Blinder blinder_of(int type, double intercept, double angle_deg);
// Sides of the three-zone distance and crossing-time relays: types 1 and 2
// keep X < m R + b (right of a vertical line), types -1 and -2 keep
// X > m R + b (left of it); all strict.
bool blinder_below_holds(const Blinder& b, double R, double X);
// Sides of the quadrilateral relays: types 2 and -1 keep the zone above the
// line (left of a vertical one), types 1 and -2 below (right of a vertical
// one); sloped lines strict, vertical lines inclusive.
bool blinder_sided_holds(const Blinder& b, double R, double X);

// ------------------------------------------------------------ rectangles
// The rectangle |R| < half_r, |X| < half_x centred on the origin.
bool rectangle_holds(double half_r, double half_x, cplx z);

}  // namespace kelvora::relaychar
