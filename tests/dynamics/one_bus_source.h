#pragma once
// One bus, 101, whose generation (P 1.2, Q 0.4) an infinite bus takes over:
// 75 % of P and all of Q, X 0.05 on 50 MVA; the simulation network of that
// bus and a core for the source's two variables.

#include <gtest/gtest.h>

#include "../network/bus_fixture.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/models/machines/binf.h"
#include "dynamics/models/registry/din.h"
#include "dynamics/models/registry/dispatch.h"
#include "network/case_base.h"
#include "network/generator/gen.h"

namespace kelvora::onebus {

inline void infinite_source() {
  bustest::new_network();
  bustest::add_bus(101, 0, 2);
  SYSTEM_MVA_BASE = 100.0;
  GEN[1].PG = 1.2;
  GEN[1].QG = 0.4;
  DYN_REGISTRY_CLEAR();
  BINF_SET_COUNT(1);
  int id = 1, st = 0;
  DIN_REGISTER_BUS_MODEL(DYN_CAT_IBUS, 1, "B.Infin.", EXTNUM{101, 0}, EXTNUM{}, 2, id, BINF_TYPE, st);
  BINF[1].bus = EXTNUM{101, 0};
  DYN_SET_LINE(DYN_EDIT_LINE, "  101 xx 75 0");
  DYN_SET_LINE(DBF1[1], "  0.05 50");
  int arg = 0;
  DYN_MODEL_CALL(DYN_MODE_EDIT_PARSE, 1, arg);

  int status = -1;
  TDS_NET_ALLOC(1, 1, status);
  ASSERT_EQ(status, 0);
  TDS_ALLOC_ALL(2, 1, 5, 2, status);
  ASSERT_EQ(status, 0);
}

}  // namespace kelvora::onebus
