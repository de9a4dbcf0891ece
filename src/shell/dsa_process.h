#pragma once
// The master and slave loops of the distributed assessment and their parts.
// They run on the message-passing thread; DSA_PROCESS_MAIN (shell/process.h)
// is the entry.

#include <vector>

namespace kelvora {

// ---- master
// The requests of a run to the report window: its group's table shown at its
// start (built while the run waits), the window refreshed at its end.
void DSA_REPORT_HOOKS_INSTALL();
void DSA_BUILD_PROCESS_LIST(int& status);
void DSA_PROCESS_LIST_REPORT();
void DSA_MASTER_LOOP(int& status);
void DSA_MASTER_EXCHANGE(int kind, int rank, int& status);
// One slave message taken, handed to the method and answered with kind a.
// Status MPI_RECV_TIMED_OUT when none came in the watch interval (the slaves
// were looked at meanwhile).
void DSA_MESSAGE_STEP(int a, int& status);
void DSA_MASTER_START_HANDSHAKE(int& status);
// The slave ranks the end message goes to, of the given count.
std::vector<int> DSA_END_RANKS(int slaves);
void DSA_SEND_END_TO_SLAVES(int& status);
void DSA_ASSESSMENT_BANNER();
void DSA_CASE_STATISTICS(bool as_read);
int DSA_CLOCK_SECONDS();
// Copies the newest matching case file of the public folder to the local
// name of the FTP records and remembers it by its kind.
void DSA_STAGE_FILES(int& status);

// ---- slave
void DSA_SLAVE_LOOP(int& status);
void DSA_SLAVE_RECEIVE_STEP(int& status);
void DSA_SLAVE_EXCHANGE(int& kind, int& status);
void DSA_RUN_ONE_TASK(int& k, int& status);

}  // namespace kelvora
