#include "core/clear_case.h"

#include "dynamics/events/tds_settings.h"
#include "dynamics/models/registry.h"
#include "files/case_globals.h"
#include "plots/plot_list.h"
#include "shell/file_names.h"
#include "steady/cpf.h"
#include "steady/pfctg.h"
#include "steady/sens.h"

namespace kelvora {

void CLEAR_ALL_DATA() {
  FILE_NAMES_CLEAR();
  TRENDDEF_RESET();
  PLT_RESET();
  TDSCTG_CLEAR_TABLE();
  DYN_REGISTRY_CLEAR();
  PFCTG_LIST_CLEAR();
  CPF_GROWTH_TABLE_CLEAR();
  SENS_DATA_CLEAR();
  // The diagram's status is of no use here: the caller rebuilds the case next.
  int status = 0;
  DRAWING_CLEAR(status);
}

}  // namespace kelvora
