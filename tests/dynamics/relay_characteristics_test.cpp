// The shapes of the R-X plane the distance and out-of-step relays are built
// from, against their closed-form geometry. Grids in steps of 0.25 pu keep
// every coordinate and every product exact, so points on a boundary are
// exactly on it; the expectation is worked in integers (quarters of a pu).

#include "dynamics/models/relays/characteristics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace kelvora {
namespace {

using namespace relaychar;

// Every grid point R = i/4, X = j/4 (i, j in -8..8) classified by the shape
// and by the expectation on the quarter grid; counts the points the
// expectation puts inside and on the boundary, so a test can insist that
// the grid has both.
struct Tally {
  int inside = 0, boundary = 0, outside = 0;
};
Tally grid(const std::function<bool(cplx)>& shape, const std::function<int(int, int)>& expect) {
  Tally t;
  for (int i = -8; i <= 8; ++i) {
    for (int j = -8; j <= 8; ++j) {
      const cplx z(i / 4.0, j / 4.0);
      const int e = expect(i, j);  // < 0 inside, 0 boundary, > 0 outside
      (e < 0 ? t.inside : e == 0 ? t.boundary : t.outside)++;
      EXPECT_EQ(shape(z), e < 0) << "R " << z.real() << " X " << z.imag();
    }
  }
  return t;
}
int sign(int v) { return (v > 0) - (v < 0); }

TEST(RelayShapes, CirclesClassifyTheGridAsTheirEquations) {
  // Mho through the origin reaching Zr = j1: centre j0.5, radius 0.5, in
  // quarters (i, j - 2) against 2: i^2 + (j - 2)^2 - 4.
  Tally t = grid([](cplx z) { return mho_holds({0.0, 1.0}, z); },
                 [](int i, int j) { return sign(i * i + (j - 2) * (j - 2) - 4); });
  EXPECT_GT(t.inside, 0);
  EXPECT_GT(t.boundary, 0);
  // Reaching 1 + j1 (45 degrees): centre 0.5 + j0.5, radius^2 0.5 = 8 quarters^2.
  t = grid([](cplx z) { return mho_holds({1.0, 1.0}, z); },
           [](int i, int j) { return sign((i - 2) * (i - 2) + (j - 2) * (j - 2) - 8); });
  EXPECT_GT(t.boundary, 0);
  // Offset circle below the origin (the loss-of-field circle): centre
  // -j0.75, radius 0.5.
  t = grid([](cplx z) { return circle_holds({0.0, -0.75}, 0.5, z); },
           [](int i, int j) { return sign(i * i + (j + 3) * (j + 3) - 4); });
  EXPECT_GT(t.boundary, 0);
  // Between a forward point j1 and a reverse point -j0.5 at 90 degrees: the
  // circle on that diameter, centre j0.25, radius 0.75.
  t = grid([](cplx z) { return lens_holds({0.0, 1.0}, {0.0, -0.5}, 90.0, z); },
           [](int i, int j) { return sign(i * i + (j - 1) * (j - 1) - 9); });
  EXPECT_GT(t.boundary, 0);
  // Overlap of circles |Z - 0.5| < 1 and |Z + 0.5| < 1.
  t = grid([](cplx z) { return overlap_holds({0.5, 0.0}, 1.0, {-0.5, 0.0}, 1.0, z); },
           [](int i, int j) {
             const int a = (i - 2) * (i - 2) + j * j - 16, b = (i + 2) * (i + 2) + j * j - 16;
             return a < 0 && b < 0 ? -1 : (a <= 0 && b <= 0 ? 0 : 1);
           });
  EXPECT_GT(t.boundary, 0);
}

TEST(RelayShapes, LensNarrowsWithItsLimitAngle) {
  // Between j1 and -j1 the segment subtends 2 atan(1 / d) at the point R = d
  // on the bisector; the lens of limit L holds it while that angle exceeds
  // 180 - L: for L = 60, d < 1 / sqrt(3) = 0.577.
  struct Case {
    double limit, r;
    bool in;
  } cases[] = {{60.0, 0.5, true},  {60.0, 0.6, false}, {60.0, -0.55, true}, {90.0, 0.99, true},
               {90.0, 1.01, false}, {120.0, 1.7, true}, {120.0, 1.8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.r));
    EXPECT_EQ(lens_holds({0.0, 1.0}, {0.0, -1.0}, c.limit, {c.r, 0.0}), c.in);
  }
  // The ends of the segment and the origin between them.
  EXPECT_FALSE(lens_holds({0.0, 1.0}, {0.0, -1.0}, 60.0, {0.0, 1.0}));
  EXPECT_TRUE(lens_holds({0.0, 1.0}, {0.0, -1.0}, 60.0, {0.0, 0.0}));
}

TEST(RelayShapes, LinesAndRectanglesClassifyTheGrid) {
  // The line through P = 0.5 across it: R < 0.5.
  grid([](cplx z) { return line_holds({0.5, 0.0}, z); }, [](int i, int) { return sign(i - 2); });
  // Through P = 0.5 + j0.5: R + X < 1 (the foot of the perpendicular).
  grid([](cplx z) { return line_holds({0.5, 0.5}, z); }, [](int i, int j) { return sign(i + j - 4); });
  // A line through the origin holds nothing.
  grid([](cplx z) { return line_holds({0.0, 0.0}, z); }, [](int, int) { return 1; });
  // Rectangle |R| < 0.5, |X| < 1.
  grid([](cplx z) { return rectangle_holds(0.5, 1.0, z); },
       [](int i, int j) { return std::abs(i) < 2 && std::abs(j) < 4 ? -1 : (std::abs(i) <= 2 && std::abs(j) <= 4 ? 0 : 1); });
}

TEST(RelayShapes, BlinderPointIsTheFootOfThePerpendicular) {
  // A blinder at 90 degrees through R = 0.6 is the line R = 0.6; at 45
  // degrees through R = 1 its foot is 0.5 - j0.5.
  const cplx p = blinder_point(0.6, 90.0);
  EXPECT_NEAR(p.real(), 0.6, 1e-15);
  EXPECT_NEAR(p.imag(), 0.0, 1e-15);
  // (The settings' degree factor 0.017453292519944444 is the relays' own,
  // 7e-14 above pi / 180.)
  const cplx q = blinder_point(1.0, 45.0);
  EXPECT_NEAR(q.real(), 0.5, 1e-12);
  EXPECT_NEAR(q.imag(), -0.5, 1e-12);
  // A left blinder enters with its crossing negated.
  const cplx l = blinder_point(-1.0, 45.0);
  EXPECT_NEAR(l.real(), -0.5, 1e-12);
  EXPECT_NEAR(l.imag(), 0.5, 1e-12);
}

TEST(RelayShapes, BlindersKeepTheirSides) {
  // Horizontal blinders (angle 0) through X = 0.5: types 1 and 2 hold below
  // in the three-zone relays' sides; in the quadrilateral sides types 1 and
  // -2 hold below, 2 and -1 above. On the line nothing holds.
  struct Case {
    int type;
    double x;
    bool below_sides, quad_sides;
  } cases[] = {
      {1, 0.25, true, true},   {1, 0.75, false, false}, {-1, 0.25, false, false}, {-1, 0.75, true, true},
      {1, 0.5, false, false},  {-1, 0.5, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.x));
    const Blinder b = blinder_of(c.type, 0.5, 0.0);
    EXPECT_EQ(blinder_below_holds(b, 0.3, c.x), c.below_sides);
    EXPECT_EQ(blinder_sided_holds(b, 0.3, c.x), c.quad_sides);
  }
  // R-axis intercepts: type 2 at 45 degrees through R = 0.5 is X = R - 0.5.
  const Blinder b2 = blinder_of(2, 0.5, 45.0);
  EXPECT_NEAR(b2.b, -0.5, 1e-12);
  EXPECT_TRUE(blinder_sided_holds(b2, 0.0, 0.0));    // above (left of it)
  EXPECT_FALSE(blinder_sided_holds(b2, 1.0, 0.0));   // below
  EXPECT_FALSE(blinder_below_holds(b2, 0.0, 0.0));   // the other relays' side
  // An unknown type is no blinder at all.
  EXPECT_EQ(blinder_of(5, 0.5, 45.0).type, 0);
  EXPECT_TRUE(blinder_sided_holds(blinder_of(5, 0.5, 45.0), 9.0, -9.0));
}

TEST(RelayShapes, VerticalBlindersHoldTheirLine) {
  // Blinder 1 of type 2 at 90 degrees through R = 0.3 and blinder 2 of type
  // -2 through R = -0.1: the band -0.1 <= R <= 0.3, both lines included.
  const Blinder right = blinder_of(2, 0.3, 90.0), left = blinder_of(-2, -0.1, 90.0);
  ASSERT_TRUE(right.vertical);
  for (double r : {-0.2, -0.1, 0.0, 0.3, 0.35}) {
    SCOPED_TRACE(r);
    const bool in = r >= -0.1 && r <= 0.3;
    EXPECT_EQ(blinder_sided_holds(right, r, 5.0) && blinder_sided_holds(left, r, -5.0), in);
  }
  // In the other relays' sides a vertical blinder of type 2 keeps its right,
  // one of type -2 its left, without the line; tan(90 degrees) rounds to a
  // huge slope of either sign, so the line is not taken from it.
  const Blinder b2 = blinder_of(2, -0.6, 90.0), bm2 = blinder_of(-2, 0.6, 90.0);
  EXPECT_TRUE(blinder_below_holds(b2, -0.5, 0.2));
  EXPECT_FALSE(blinder_below_holds(b2, -0.6, 0.2));
  EXPECT_FALSE(blinder_below_holds(b2, -0.7, 0.2));
  EXPECT_TRUE(blinder_below_holds(bm2, 0.5, 0.2));
  EXPECT_FALSE(blinder_below_holds(bm2, 0.7, 0.2));
}

TEST(RelayShapes, QuadrilateralOfFourBlinders) {
  // Blinders (0.5, 75), (1.0, 0), (-0.2, 75), (-0.1, 0) with the fixed types
  // 2, 1, -2, -1: the parallelogram between the lines at 75 degrees through
  // R = 0.5 and R = -0.2 and the lines X = 1.0 and X = -0.1.
  const Blinder q[4] = {blinder_of(2, 0.5, 75.0), blinder_of(1, 1.0, 0.0), blinder_of(-2, -0.2, 75.0),
                        blinder_of(-1, -0.1, 0.0)};
  auto holds = [&](double r, double x) {
    for (const Blinder& b : q)
      if (!blinder_sided_holds(b, r, x)) return false;
    return true;
  };
  const double m = std::tan(75.0 * M_PI / 180.0);
  EXPECT_TRUE(holds(0.1, 0.5));
  EXPECT_FALSE(holds(0.1, 1.2));
  EXPECT_FALSE(holds(0.1, -0.2));
  // Just inside and outside the sloped sides at X = 0.5: R = 0.5 + 0.5/m and -0.2 + 0.5/m.
  EXPECT_TRUE(holds(0.5 + 0.5 / m - 1e-9, 0.5));
  EXPECT_FALSE(holds(0.5 + 0.5 / m + 1e-9, 0.5));
  EXPECT_TRUE(holds(-0.2 + 0.5 / m + 1e-9, 0.5));
  EXPECT_FALSE(holds(-0.2 + 0.5 / m - 1e-9, 0.5));
}

TEST(RelayShapes, PhasorAnglesAndComparators) {
  // atan(b / a) in degrees, plus 180 when a < 0.
  EXPECT_NEAR(phasor_angle({-1.0, 1.0}), 135.0, 1e-12);
  EXPECT_NEAR(phasor_angle({-1.0, -1.0}), 225.0, 1e-12);
  EXPECT_NEAR(phasor_angle({1.0, -1.0}), -45.0, 1e-12);
  EXPECT_DOUBLE_EQ(phasor_angle({0.0, -2.0}), -90.0);
  EXPECT_TRUE(std::isnan(phasor_angle({0.0, 0.0})));
  // Limit 60: 59 degrees apart passes, 61 does not; 300-odd degrees apart
  // (the same as -60) is measured the long way round.
  const cplx p = std::polar(1.0, 0.3);
  EXPECT_TRUE(comparator_passes(std::polar(2.0, 0.3 + 59.0 * M_PI / 180.0), p, 60.0));
  EXPECT_FALSE(comparator_passes(std::polar(2.0, 0.3 + 61.0 * M_PI / 180.0), p, 60.0));
  EXPECT_TRUE(comparator_passes(std::polar(2.0, 0.3 - 59.0 * M_PI / 180.0), p, 60.0));
  EXPECT_FALSE(comparator_passes({0.0, 0.0}, p, 60.0));
  // At 90 the decision is exact: perpendicular phasors do not pass.
  EXPECT_FALSE(comparator_passes({0.0, 1.0}, {1.0, 0.0}, 90.0));
  EXPECT_TRUE(comparator_passes({1e-300, 1.0}, {1.0, 0.0}, 90.0));
}

}  // namespace
}  // namespace kelvora
