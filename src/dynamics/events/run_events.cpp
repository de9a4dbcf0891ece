#include "dynamics/events/run_events.h"

namespace kelvora {

TdsEventSource TDS_EVENT_SOURCE;

void TDS_EVENTS_INIT() {
  if (TDS_EVENT_SOURCE.init) TDS_EVENT_SOURCE.init();
}

double TDS_NEXT_EVENT_TIME() {
  return TDS_EVENT_SOURCE.next_time ? TDS_EVENT_SOURCE.next_time() : TDS_NO_EVENT_TIME;
}

void TDS_APPLY_DUE_EVENTS(bool& resolve) {
  if (TDS_EVENT_SOURCE.apply_due) TDS_EVENT_SOURCE.apply_due(resolve);
}

bool TDS_CTG_EVENTS_DONE() { return TDS_EVENT_SOURCE.done ? TDS_EVENT_SOURCE.done() : true; }

int TDSCTG_COUNT() { return 0; }
int TDSCTG_CURRENT_INDEX() { return 0; }
void TDS_LOAD_CTG_EVENTS(int k) { (void)k; }

namespace {
bool g_record = false;
}
void TDSCTG_SET_RECORD_MODE(bool on) { g_record = on; }
bool TDSCTG_GET_RECORD_MODE() { return g_record; }

}  // namespace kelvora
