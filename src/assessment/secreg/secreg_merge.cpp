// Thermal and voltage-violation edges from the crossings of finished tasks.

#include "assessment/secreg/secreg_merge.h"

#include <string>

#include "assessment/dsa_tasks.h"
#include "assessment/secreg/secreg_edges.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

// Combines a finished task's thermal and voltage crossings with those of earlier tasks, keeping
// both families inside the stability stretch of the same direction. SECREG_TASK_EDGES_MERGE first
// drops the families the message reports as empty, then lays a ray from the operating point to the
// stability Out crossing and passes each remaining family to update. The stability records are the
// reference, so they must be up to date before the merge, and the message buffers must still hold
// this task's result.
enum class Family { THERMAL, VOLTAGE };

// The limiting element as the label shows it, 22 characters.
std::string element_text(Family f, int n) {
  std::string t;
  if (n < 1) {
    t = "NO ELEMENT";
  } else if (f == Family::THERMAL) {
    t = std::string(BRANCH_LABEL_TEXT(n).view());
  } else {
    BUS_FORMAT_NUMBER_NAME(n, t);
  }
  // Pads a short text and cuts a long one; the label's A21 then shows the first 21 characters.
  t.resize(22, ' ');
  return t;
}

// The contingency's name as the label takes it: the first 15 characters of
// a static contingency's name; a dynamic one's trimmed name, right-aligned.
std::string ctg_text(const SECREG_METHOD& m, int c) {
  const std::string name(SECREG_CTG_NAME(m, c).view());
  if (m.KIND == SecregKind::STATIC) return name;
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const auto last = name.find_last_not_of(' ');
  return name.substr(first, last - first + 1);
}

FText<60> label_of(const SECREG_METHOD& m, Family f, int e, int n, int c, double a) {
  return FText<60>(rt::FMT("('#',I2,'EL:',A21,'CTG:',A15,'DIS:',F7.1)",
                           {e, element_text(f, n), ctg_text(m, c), a}));
}

// Used where stability, not this family, ends the stretch: the position is copied, while
// contingency, element and texts are emptied so that no limit of the family is named.
void take_stability_crossing(EDGE_RECORD& x, const EDGE_RECORD& v) {
  x.DIST = v.DIST;
  x.PG1 = v.PG1;
  x.PG2 = v.PG2;
  x.PG3 = v.PG3;
  x.CTG = 0;
  x.ELEM = 0;
  x.LIMTEXT = FText<20>();
  x.LABEL = FText<60>("None");
}

// l is the distance of the stability Out crossing, d1 to d3 the generation changes from the
// operating point to it.
struct Ray {
  double l = 0.0, d1 = 0.0, d2 = 0.0, d3 = 0.0;
};

void take_crossing(const SECREG_METHOD& m, Family f, EDGE_RECORD& x, const Ray& ray, int e, int c, int n, double a) {
  x.CTG = c;
  x.ELEM = n;
  x.DIST = a;
  // The generations are interpolated along the ray: with l = 200 and d1 = 160, a crossing at 50 MW
  // adds 40 MW to G1.
  x.PG1 = m.OPPG1 + EDGE_RAY_SCALE(ray.d1, a, ray.l);
  x.PG2 = m.OPPG2 + EDGE_RAY_SCALE(ray.d2, a, ray.l);
  x.PG3 = m.OPPG3 + EDGE_RAY_SCALE(ray.d3, a, ray.l);
  x.LIMTEXT = FText<20>();
  x.LABEL = label_of(m, f, e, n, c, a);
}

void update(SECREG_METHOD& m, Family f, EDGE_ARRAY& x, const Ray& ray, int e, int c, double a_in, int n_in,
            double a_out, int n_out, double out_tol) {
  EDGE_RECORD& in = x(1, e);
  EDGE_RECORD& out = x(2, e);
  const EDGE_RECORD& vin = m.VSEDGE(1, e);
  const EDGE_RECORD& vout = m.VSEDGE(2, e);
  // In takes the larger distance, then gives way to the stability In if that lies as far out. With
  // stability from 20 to 200, a task reporting 0 and 150 leaves 20 and 150; a later Out of 15
  // makes the stretch empty.
  if (a_in > in.DIST) take_crossing(m, f, in, ray, e, c, n_in, a_in);
  if (vin.DIST + 0.0001 >= in.DIST) take_stability_crossing(in, vin);
  if (a_out < out.DIST) take_crossing(m, f, out, ray, e, c, n_out, a_out);
  if (out.DIST >= vout.DIST - out_tol) take_stability_crossing(out, vout);
  // Equal distances count as empty too. VALID is not set back here, so later merges skip the
  // family for this direction.
  if (in.DIST >= out.DIST) {
    in.VALID = out.VALID = L_FALSE;
    in.LABEL = out.LABEL = FText<60>("None");
  }
}

void invalidate(EDGE_ARRAY& x, int e) { x(1, e).VALID = x(2, e).VALID = L_FALSE; }

}  // namespace

// With l at 0 there is no length to scale by, so d is returned unchanged instead of dividing by
// zero.
double EDGE_RAY_SCALE(double d, double a, double l) { return l == 0.0 ? d : d * a / l; }

void SECREG_TASK_EDGES_MERGE(SECREG_METHOD& m, int t) {
  int c = 0, e = 0;
  if (!SECREG_TASK_DIRECTION(m, t, c, e)) return;
  // The three invalidations come before the return below, so thermal and voltage results count
  // even when the stability stretch is empty.
  if (INTDAT[2] == 0) invalidate(m.VSEDGE, e);
  if (!IS_TRUE(LOGDAT[4])) invalidate(m.TLEDGE, e);
  if (!IS_TRUE(LOGDAT[5])) invalidate(m.VVEDGE, e);
  if (!IS_TRUE(m.VSEDGE(1, e).VALID)) return;
  const EDGE_RECORD& r = m.VSEDGE(2, e);
  const Ray ray{r.DIST, r.PG1 - m.OPPG1, r.PG2 - m.OPPG2, r.PG3 - m.OPPG3};
  // Testing the In record is enough, since both crossings of a direction are invalidated together.
  if (IS_TRUE(m.TLEDGE(1, e).VALID)) {
    update(m, Family::THERMAL, m.TLEDGE, ray, e, c, REALDAT[5], INTDAT[5], REALDAT[6], INTDAT[6], 0.0001);
  }
  if (IS_TRUE(m.VVEDGE(1, e).VALID)) {
    // With the stability Out at 200, a voltage Out at 199.9995 is replaced by it in a dynamic run
    // but kept as a crossing of its own in a static one.
    const double tol = m.KIND == SecregKind::DYNAMIC ? 0.001 : 0.0001;
    update(m, Family::VOLTAGE, m.VVEDGE, ray, e, c, REALDAT[7], INTDAT[7], REALDAT[8], INTDAT[8], tol);
  }
}

void VSA2_TASK_EDGES_MERGE(int& t) { SECREG_TASK_EDGES_MERGE(SECREG_VSA2, t); }
void DSA2_TASK_EDGES_MERGE(int& t) { SECREG_TASK_EDGES_MERGE(SECREG_DSA2, t); }

}  // namespace kelvora
