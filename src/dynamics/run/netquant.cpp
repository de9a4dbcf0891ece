/*
 * Computes what flows in a branch from the bus voltages of the running simulation: end currents,
 * powers, area exports and the derivatives of series power. The current routines rest on
 * end_current, which chooses its formula by which of the branch's two breakers are closed; the
 * power routines multiply that current by the voltage of the same end. Ordinary queries first ask
 * the branch's series device for its increment, while the TCSC routines pass the caller's. Nothing
 * is kept between calls, so a result belongs to the voltages, breaker states and taps at the
 * moment of the call.
 */
#include "dynamics/run/netquant.h"

#include <cmath>

#include "core/ftext.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"

namespace kelvora {

namespace {

constexpr int kSeriesIncrementMode = 6;

struct Volt {
  double e = 0.0, f = 0.0;
};

// VN is read from index 1 with the two components of a bus side by side: bus 3 has e at 5 and f at
// 6. An index out of range, or a VN not yet allocated, yields zero voltage rather than a read
// outside the table.
Volt volt(int k) {
  if (k < 1 || k > TDS.nb || TDS.VN == nullptr) return {};
  const Table<double>& v = TDS_VN();
  return {v[2 * k - 1], v[2 * k]};
}

// Current into branch i at one end, with series increments dg, db.
void end_current(int i, bool from_end, double dg, double db, double& re, double& im) {
  re = im = 0.0;
  const BRANCH_REC& r = BRANCH[i];
  const BRANCHD_REC& d = BRANCHD[i];
  const bool fc = IS_TRUE(r.SIMBRKF), tc = IS_TRUE(r.SIMBRKT);
  const int bi = BUS_FIND_INDEX(r.FROMBUS), bk = BUS_FIND_INDEX(r.TOBUS);
  const int own = from_end ? bi : bk;
  // re and im are already zero, so an end whose bus is not found reports no current.
  if (own < 1) return;
  const Volt v = volt(own);
  if (fc && tc) {
    const Volt vi = volt(bi), vk = volt(bk);
    const double g = d.G_[0] + dg, b = d.B_[0] + db;
    // Each end has its own shunt, the sum of the branch record's value and the working set's.
    const double gs = from_end ? r.GFROM + d.GSF_[0] : r.GTO + d.GST_[0];
    const double bs = from_end ? r.BFROM + d.BSF_[0] : r.BTO + d.BST_[0];
    double dre = 0.0, dim = 0.0;
    if (r.KIND == BRANCH_KIND_LINE || r.KIND == BRANCH_KIND_JUMPER) {
      dre = from_end ? vi.e - vk.e : vk.e - vi.e;
      dim = from_end ? vi.f - vk.f : vk.f - vi.f;
    } else {
      // A tap changer's model moves the ratio through SIMTAP during the run.
      const double t = r.TAP + r.SIMTAP, c = std::cos(r.DEF), s = std::sin(r.DEF);
      // The ratio t at angle DEF sits on the from side, so this end sees t * (t*Vi - Vk turned by
      // -DEF) and the to end sees Vk - t*Vi turned by +DEF. With t = 1.05, DEF = 0 and both
      // voltages 1 + j0, dre is 0.0525 here and -0.05 at the to end.
      if (from_end) {
        dre = t * (t * vi.e - vk.e * c - vk.f * s);
        dim = t * (t * vi.f - vk.f * c + vk.e * s);
      } else {
        dre = vk.e - t * (vi.e * c - vi.f * s);
        dim = vk.f - t * (vi.e * s + vi.f * c);
      }
    }
    // Complex product written out: I = (gs + j bs) * V + (g + j b) * (dre + j dim).
    re = gs * v.e - bs * v.f + g * dre - b * dim;
    im = gs * v.f + bs * v.e + g * dim + b * dre;
    return;
  }
  // With only this end closed, the branch acts as one equivalent admittance on its own bus, and dg
  // and db play no part. If this end is open, the current stays zero.
  if (from_end ? fc : tc) {
    double geq = 0.0, beq = 0.0, ratio = 0.0;
    BRANCH_FLOWS_FROM_STATE(own, i, geq, beq, ratio);
    re = geq * v.e - beq * v.f;
    im = beq * v.e + geq * v.f;
  }
}

// The increment of the branch's series device; an inactive device gives none.
double series_increment(int i) {
  const int n = BRANCH[i].CSCREF;
  double x = 0.0;
  if (n != 0) DYN_DISPATCH_DIN_LIN(kSeriesIncrementMode, n, x);
  return x;
}

// A series device changes the susceptance only, so the conductance increment is fixed at zero.
void device_current(int i, bool from_end, double& re, double& im) {
  end_current(i, from_end, 0.0, series_increment(i), re, im);
}

// Power is V times the conjugate of I. With V = 1 + j0 and I = 0.5 - j0.2, p is 0.5 and q is 0.2.
void end_pq(int i, bool from_end, double& p, double& q) {
  double re = 0.0, im = 0.0;
  device_current(i, from_end, re, im);
  const BRANCH_REC& r = BRANCH[i];
  const Volt v = volt(BUS_FIND_INDEX(from_end ? r.FROMBUS : r.TOBUS));
  p = v.e * re + v.f * im;
  q = v.f * re - v.e * im;
}

bool is_from(int i, const EXTNUM& bus) { return BRANCH[i].FROMBUS == bus; }

// Partials of the series-branch power (plain line model) at one end.
void partials(int i, bool to_end, double dg, double db, double& dei, double& dfi, double& dek, double& dfk,
              double& dbs) {
  dei = dfi = dek = dfk = dbs = 0.0;
  const BRANCH_REC& r = BRANCH[i];
  const bool fc = IS_TRUE(r.SIMBRKF), tc = IS_TRUE(r.SIMBRKT);
  const int bi = BUS_FIND_INDEX(r.FROMBUS), bk = BUS_FIND_INDEX(r.TOBUS);
  if (bi < 1 || bk < 1) return;
  const Volt vi = volt(bi), vk = volt(bk);
  if (fc && tc) {
    // Only the series admittance enters, without tap, phase shift or end shunts.
    const double g = BRANCHD[i].G_[0] + dg, b = BRANCHD[i].B_[0] + db;
    if (to_end) {
      dei = -g * vk.e - b * vk.f;
      dfi = b * vk.e - g * vk.f;
      dek = g * (2 * vk.e - vi.e) + b * vi.f;
      dfk = g * (2 * vk.f - vi.f) - b * vi.e;
      // Power is linear in the series susceptance, so this partial is simply the factor that
      // multiplies b and holds for any b.
      dbs = vk.e * vi.f - vi.e * vk.f;
    } else {
      dei = g * (2 * vi.e - vk.e) + b * vk.f;
      dfi = g * (2 * vi.f - vk.f) - b * vk.e;
      dek = -g * vi.e - b * vi.f;
      dfk = b * vi.e - g * vi.f;
      dbs = vi.e * vk.f - vk.e * vi.f;
    }
    return;
  }
  // With one end closed the power is geq * (e*e + f*f), and geq is held constant in the
  // derivative. The partials for the far bus and for the susceptance remain zero.
  if (to_end ? tc : fc) {
    double geq = 0.0, beq = 0.0, ratio = 0.0;
    BRANCH_FLOWS_FROM_STATE(to_end ? bk : bi, i, geq, beq, ratio);
    if (to_end) {
      dek = 2 * geq * vk.e;
      dfk = 2 * geq * vk.f;
    } else {
      dei = 2 * geq * vi.e;
      dfi = 2 * geq * vi.f;
    }
  }
}

}  // namespace

void BRANCH_CURRENT_AT_FROM_END(int i, double& re, double& im) { device_current(i, true, re, im); }
void BRANCH_CURRENT_AT_TO_END(int i, double& re, double& im) { device_current(i, false, re, im); }
void BRANCH_PQ_AT_FROM_END(int i, double& p, double& q) { end_pq(i, true, p, q); }
void BRANCH_PQ_AT_TO_END(int i, double& p, double& q) { end_pq(i, false, p, q); }

// Works out both powers and drops one, as do the next three; a caller that needs both saves a
// second evaluation with the PQ routines.
double BRANCH_P_AT_FROM_END(int i) {
  double p = 0.0, q = 0.0;
  end_pq(i, true, p, q);
  return p;
}
double BRANCH_P_AT_TO_END(int i) {
  double p = 0.0, q = 0.0;
  end_pq(i, false, p, q);
  return p;
}
double BRANCH_Q_AT_FROM_END(int i) {
  double p = 0.0, q = 0.0;
  end_pq(i, true, p, q);
  return q;
}
double BRANCH_Q_AT_TO_END(int i) {
  double p = 0.0, q = 0.0;
  end_pq(i, false, p, q);
  return q;
}

double BRANCH_I_AT_BUS(int i, const EXTNUM& bus) {
  double re = 0.0, im = 0.0;
  device_current(i, is_from(i, bus), re, im);
  return std::sqrt(re * re + im * im);
}

double BRANCH_P_MW_AT_BUS(int i, const EXTNUM& bus) {
  double p = 0.0, q = 0.0;
  end_pq(i, is_from(i, bus), p, q);
  return p * SYSTEM_MVA_BASE;
}

double BRANCH_Q_MVAR_AT_BUS(int i, const EXTNUM& bus) {
  double p = 0.0, q = 0.0;
  end_pq(i, is_from(i, bus), p, q);
  return q * SYSTEM_MVA_BASE;
}

// A magnitude, so the direction of flow is lost.
double BRANCH_MVA_SEEN_FROM_BUS(int i, const EXTNUM& bus) {
  double p = 0.0, q = 0.0;
  end_pq(i, is_from(i, bus), p, q);
  return std::sqrt(p * p + q * q) * SYSTEM_MVA_BASE;
}

void AREA_TIE_BRANCH_EXPORT(int i, int area, double& value) {
  value = 0.0;
  const BRANCH_REC& r = BRANCH[i];
  if (!IS_TRUE(r.BRKF) || !IS_TRUE(r.BRKT)) return;
  const int a = BUS_GET_AREA_NUMBER(BUS_FIND_INDEX(r.FROMBUS));
  const int c = r.BRAREA;
  // The area named by BRAREA bears the branch losses, so the tie is measured at the end that
  // touches the other area. With 0.50 leaving the from bus, -0.48 leaving the to bus and BRAREA
  // equal to the from area, that area exports 0.48 and the other -0.48; the two always cancel. The
  // last case takes it for granted that the area holds the to bus.
  if (a == area && c == area) {
    value = -BRANCH_P_AT_TO_END(i);
  } else if (a == area) {
    value = BRANCH_P_AT_FROM_END(i);
  } else if (c == area) {
    value = -BRANCH_P_AT_FROM_END(i);
  } else {
    value = BRANCH_P_AT_TO_END(i);
  }
}

void AREA_NET_INTERCHANGE(int area, double& value) {
  value = 0.0;
  if (area < 1 || area > AREA_CAPACITY) return;
  // The area's ties form a linked list through AREANET, where index 0 marks the end; an area
  // without ties sums to zero.
  for (int e = AREA[area].TIEHEAD; e != 0; e = AREANET[e].NEXT) {
    double x = 0.0;
    AREA_TIE_BRANCH_EXPORT(AREANET[e].BRIDX, area, x);
    value += x;
  }
}

void TCSC_I_AT_FROM_END(int i, double dg, double db, double& re, double& im) { end_current(i, true, dg, db, re, im); }
void TCSC_I_AT_TO_END(int i, double dg, double db, double& re, double& im) { end_current(i, false, dg, db, re, im); }

// This power includes the end's shunt and any tap, which the SERIES_DEV_PARTIALS routines leave
// out.
double TCSC_P_AT_FROM_END(int i, double dg, double db) {
  double re = 0.0, im = 0.0;
  end_current(i, true, dg, db, re, im);
  const Volt v = volt(BUS_FIND_INDEX(BRANCH[i].FROMBUS));
  return v.e * re + v.f * im;
}

double TCSC_P_AT_TO_END(int i, double dg, double db) {
  double re = 0.0, im = 0.0;
  end_current(i, false, dg, db, re, im);
  const Volt v = volt(BUS_FIND_INDEX(BRANCH[i].TOBUS));
  return v.e * re + v.f * im;
}

void SERIES_DEV_PARTIALS_1(int i, double dg, double db, double& dei, double& dfi, double& dek, double& dfk,
                           double& dbs) {
  partials(i, true, dg, db, dei, dfi, dek, dfk, dbs);
}
void SERIES_DEV_PARTIALS_2(int i, double dg, double db, double& dei, double& dfi, double& dek, double& dfk,
                           double& dbs) {
  partials(i, false, dg, db, dei, dfi, dek, dfk, dbs);
}
void SERIES_DEV_PARTIALS_3(int i, double& dei, double& dfi, double& dek, double& dfk) {
  double dbs = 0.0;
  partials(i, true, 0.0, 0.0, dei, dfi, dek, dfk, dbs);
}
void SERIES_DEV_PARTIALS_4(int i, double& dei, double& dfi, double& dek, double& dfk) {
  double dbs = 0.0;
  partials(i, false, 0.0, 0.0, dei, dfi, dek, dfk, dbs);
}

}  // namespace kelvora
