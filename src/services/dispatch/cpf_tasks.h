#pragma once
// The continuation as a task of the distributed assessment: the three task
// entries of the group modes (4 after a contingency, 5 static edges, 7
// dynamic edges), the security checks the edge search calls, and their
// installation.

namespace kelvora {

// Mode-4 task: the contingency solved first, then the group transfer.
void CPF_RUN_TASK(int ctg, int& status);
// Mode-5 task: the saved case, its power flow, the static edge search.
void CPF_TASK_INIT_PF(int& status);
// Mode-7 task: the saved case and the dynamic data, the dynamic edge search.
void CPF_TASK_PREPARE(int& status);


// Installs the security checks of modes 5 and 7 for the edge search.
void SECREG_CHECKS_INSTALL();
// Installs the checks and registers the three task entries with the task
// runner of the assessment (task types 8, 9 and 11).
void CPF_TASKS_INSTALL();

}  // namespace kelvora
