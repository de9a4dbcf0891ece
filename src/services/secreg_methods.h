#pragma once
// The two security-region methods of the distributed assessment: VSA2 (the
// edges of static contingencies, by continuation searches on the slaves)
// and DSA2 (the edges of dynamic contingencies, by time-domain runs inside
// the searches). One task per search direction and contingency; the master
// merges the points and crossings the slaves report into the edges of every
// direction, records each direction once all its tasks have finished, and
// lists at the end the contingencies that failed at the operating point.

namespace kelvora {

struct SECREG_METHOD;

void VSA2_START(int& status);
void DSA2_START(int& status);
void VSA2_BUILD_TASKS(int& status);
void DSA2_BUILD_TASKS(int& status);
// Call code 2 (master): process a, message kind b. Call code 5 (slave):
// point kind b packed. Call code 7 (master): task b of process a ended
// without a result.
void VSA2_ON_RESULT_MSG(int call, int& a, int& b, int& c);
void DSA2_ON_MESSAGE(int call, int& a, int& b, int& c);
// Every task of the direction of task t has finished (stored in the DONE
// field of the direction's first stability crossing).
bool SECREG_DIRECTION_DONE(SECREG_METHOD& m, int t);
bool VSA2_DIRECTION_DONE(int& t);
bool DSA2_DIRECTION_DONE(int& t);
void SECREG_RECORD_DIRECTION(SECREG_METHOD& m, int t);
void VSA2_RECORD_DIRECTION(int& t);
void DSA2_RECORD_DIRECTION(int& t);
// The words of a result message from the search just run (slave side).
void SECREG_PACK_POINT(int point_kind);
void VSA2_PACK_POINT(int& point_kind);
void DSA2_PACK_POINT(int& point_kind);
void VSA2_CTG_LOG(int& status);
void DSA2_END(int& status);

// Registers both methods with the method dispatch and the continuation
// tasks with the task runner.
void SECREG_METHODS_INSTALL();

}  // namespace kelvora
