#pragma once
// The merge of a finished security-region task into the thermal and voltage
// edges of its direction: the stretch of the direction inside the thermal
// (and the voltage) limits under every contingency reported so far, cut back
// to the direction's stability edge, with the contingency and element that
// set each end.

namespace kelvora {

struct SECREG_METHOD;

// d moved from distance l to distance a along the same ray: d·a/l, and d
// itself when l is 0.
double EDGE_RAY_SCALE(double d, double a, double l);

// Merges the crossings of finished task t (the result words just unpacked)
// into TLEDGE and VVEDGE of its direction.
void SECREG_TASK_EDGES_MERGE(SECREG_METHOD& m, int t);
void VSA2_TASK_EDGES_MERGE(int& t);
void DSA2_TASK_EDGES_MERGE(int& t);

}  // namespace kelvora
