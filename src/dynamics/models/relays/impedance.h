#pragma once
// What the distance and out-of-step relays measure and compare: the
// apparent impedance at the relay's end of its branch and the shapes of the
// R-X plane their characteristics are made of.

#include <string>

#include "dynamics/models/relays/relay.h"

namespace kelvora::protdetail {

// Current into the protected branch at the relay's end (the to-end current
// when the branch is stored the other way round), and the voltage of the
// relay bus, both complex per unit from the accepted step's solution.
struct BranchEnd {
  double vr = 0.0, vi = 0.0;
  double ir = 0.0, ii = 0.0;
  double i2() const { return ir * ir + ii * ii; }
  // Z = V / I; only meaningful when i2() > 0.
  double r() const { return (vr * ir + vi * ii) / i2(); }
  double x() const { return (vi * ir - vr * ii) / i2(); }
};
BranchEnd branch_end(const PROT_REC& r);

// Plot channels 1 |Z|, 2 R, 3 X of the apparent impedance; with no current
// at all R = r_none (|Z| = |r_none|) and X = 0; 0 for any other channel.
double impedance_channel(const PROT_REC& r, int n, double r_none = 1.0e20);

// Strictly inside a circle: a point on the circle is outside.
bool in_circle(double R, double X, double centre_r, double centre_x, double radius);

// A circle as the relays take it: diameter, angle of its centre seen from
// the origin (degrees) and distance of its centre from the origin. A
// negative diameter counts by its magnitude; the degree factor is the
// relays' own 0.01745.
struct Circle {
  double r = 0.0, x = 0.0, radius = 0.0;
  bool holds(double R, double X) const;  // strictly inside
};
Circle circle_of(double& diameter, double angle, double distance);

// The protected branch as (A9,'-',A9,'#',A2), after the name and ":": the
// trip-log text of branch relays.
std::string branch_log_text(const PROT_REC& r);

}  // namespace kelvora::protdetail
