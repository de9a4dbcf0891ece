// The run-time event list: time order, events of one instant applied
// together, events added during a run, the end of the contingency's events;
// and the checks the catalogue makes of an event before it is stored.

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "ctg_fixture.h"
#include "../steady/pf_case_fixture.h"
#include "dynamics/engine/netmatrix.h"
#include "dynamics/engine/tdscore.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/run_events.h"
#include "dynamics/models/loads/loadm.h"
#include "dynamics/models/registry/net_refresh.h"
#include "dynamics/run/tdsrun.h"
#include "platform/ui/ui.h"

namespace kelvora {
namespace {

// Exercises the run-time event list and the event checks on a three-bus chain 1-2-3 with two
// lines. A test fills contingency 1, which is loaded into the run-time list, then calls the apply
// step by hand in place of a run loop and reads the applied events back from the message window.
// Each test event carries its own conductance, so the order of those numbers shows the order of
// application. The validation and catalogue tests instead fill the staged record and point the
// current-event pointer at it. The event table, list and message switch are process-wide, so
// set-up and tear-down reset them.
class EventList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The message switch is the process's: given back as found.
    suppress_ = MSG_SUPPRESS_FLAG.load();
    pftest::new_case();
    for (int b = 1; b <= 3; ++b) pftest::add_bus(b, b == 1 ? 3 : 0);
    // No line joins buses 1 and 3 directly; the missing-branch case of the validation test relies
    // on that.
    pftest::add_branch(1, 2, 0.01, 0.1, 0.0);
    pftest::add_branch(2, 3, 0.01, 0.1, 0.0);
    BRANCH[1].CKT = BRANCH[2].CKT = "1 ";
    pftest::finish();
    int status = -1;
    TDS_NET_ALLOC(BUS_COUNT(), BRANCH_COUNT, status);
    TDS_ALLOC_ALL(1, BUS_COUNT(), BUS_COUNT() + 4, 1, status);
    LOADM_ALLOC(status);
    DYN_REFRESH_NETWORK();
    TDS_EVENT_SOURCE = TdsEventSource{};
    TDSCTG_CLEAR_TABLE();
    // Upper limit for event times in the validation test: 5.0 is still accepted there, 5.01 is
    // refused.
    TDS_TOTAL_TIME = 5.0;
    // Messages must be on: the tests compare message lines, and apply_due finds the applied events
    // through them.
    MSG_SUPPRESS_FLAG.store(L_FALSE);
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    int st = 0;
    LOADM_FREE(st);
    TDS_NET_FREE(st);
    TDS_FREE_ALL(st);
    MSG_SUPPRESS_FLAG.store(suppress_);
    TDSCTG_CLEAR_TABLE();
    TDS_EVENTS_CLEAR();
    // Unlike the message switch, the total time is not saved in set-up; a fixed 15.0 is put back.
    TDS_TOTAL_TIME = 15.0;
  }
  LOGICAL suppress_ = L_FALSE;

  // Contingency 1 with admittance events at bus 2, told apart by G.
  static void contingency(const std::vector<std::pair<double, double>>& time_and_g) {
    TDSCTG_SET_COUNT(1);
    TDSCTG_REC& c = TDSCTG[1];
    c.NEV = static_cast<int>(time_and_g.size());
    for (std::size_t i = 0; i < time_and_g.size(); ++i) {
      c.EVENTTYPE[i] = EVENT_TYPE_ADD_BUS_Y;
      c.B1[i] = EXTNUM{2, 0};
      c.TIME[i] = time_and_g[i].first;
      // V1 is the conductance printed when the event is applied, so it serves as the event's
      // label; entries keep the caller's order, which need not be time order.
      c.V1[i] = time_and_g[i].second;
    }
    TDS_LOAD_CTG_EVENTS(1);
    // Starts the run-time list from the contingency just loaded, so a test can call this helper
    // again for a fresh list.
    TDS_EVENTS_INIT();
  }

  // The G values of the events the next call applies.
  static std::vector<double> apply_due() {
    // Lines of earlier calls would otherwise be read as events of this one.
    ui::MSGWIN_CLEAR();
    bool changed = false;
    TDS_APPLY_DUE_EVENTS(changed);
    std::vector<double> g;
    for (const std::string& line : ui::MSGWIN_LINES_SNAPSHOT()) {
      const auto at = line.find("Admitance = ");
      // The search text, spelled as the message prints it, is 12 characters long, so the number is
      // read from the 9 characters after it.
      if (at != std::string::npos) g.push_back(std::stod(line.substr(at + 12, 9)));
    }
    return g;
  }
};

TEST_F(EventList, EventsComeInTimeOrderAndOneInstantAtATime) {
  contingency({});
  EXPECT_EQ(TDS_NEXT_EVENT_TIME(), TDS_EVENT_SENTINEL_TIME);
  EXPECT_EQ(TDS_LAST_EVENT_TIME(), 0.0);
  EXPECT_TRUE(TDS_CTG_EVENTS_DONE());

  // Listed as 0.1, 0.2, 0.1: the two events at 0.1 s go together in listed order (1.0, 2.0), and
  // 3.0 waits for the next call.
  contingency({{0.1, 1.0}, {0.2, 3.0}, {0.1, 2.0}});
  EXPECT_EQ(TDSCTG_CURRENT_INDEX(), 1);
  EXPECT_EQ(TDS_NEXT_EVENT_TIME(), 0.1);
  EXPECT_EQ(apply_due(), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(TDS_NEXT_EVENT_TIME(), 0.2);
  // The last listed event (0.1 s) lies before the pending one.
  EXPECT_TRUE(TDS_CTG_EVENTS_DONE());
  EXPECT_EQ(apply_due(), (std::vector<double>{3.0}));
  EXPECT_TRUE(TDS_CTG_EVENTS_DONE());
  EXPECT_EQ(TDS_NEXT_EVENT_TIME(), TDS_EVENT_SENTINEL_TIME);

  // Times that differ by rounding are two instants.
  contingency({{0.1 + 0.2, 1.0}, {0.3, 2.0}});
  // In doubles 0.1 + 0.2 is slightly above 0.3, and times are compared without a tolerance, so
  // each call applies one event.
  EXPECT_EQ(apply_due().size(), 1u);
  EXPECT_EQ(apply_due().size(), 1u);
}

TEST_F(EventList, EventsListedOutOfTimeOrderEndWithTheTimeOfTheLastListed) {
  contingency({{0.5, 1.0}, {0.1, 2.0}});
  // The last event time is that of the last row, 0.1, not the largest time, 0.5.
  EXPECT_EQ(TDS_LAST_EVENT_TIME(), 0.1);
  // Not done yet: the pending event is the 0.1 s one, which does not lie beyond the last listed
  // time.
  EXPECT_FALSE(TDS_CTG_EVENTS_DONE());
  EXPECT_EQ(apply_due(), (std::vector<double>{2.0}));
  // The pending 0.5 s event comes after the last listed time.
  EXPECT_TRUE(TDS_CTG_EVENTS_DONE());
  EXPECT_EQ(apply_due(), (std::vector<double>{1.0}));
  EXPECT_TRUE(TDS_CTG_EVENTS_DONE());
}

TEST_F(EventList, EventsAddedDuringARunTakeTheirPlaceInTime) {
  contingency({{0.1, 1.0}, {0.5, 2.0}});
  EXPECT_EQ(apply_due(), (std::vector<double>{1.0}));
  // Earlier than the pending one: it becomes pending.
  ASSERT_TRUE(TDS_EVENT_ADD(EVENT_TYPE_ADD_BUS_Y, EXTNUM{2, 0}, EXTNUM{}, FText<2>(), 4.0, 0.0, 0.25, 0.0));
  // A blank circuit identifier is stored as "0 ", and the current-event pointer is left on the
  // added event.
  EXPECT_EQ(EVENT_CURRENT->CRCID, "0 ");
  EXPECT_EQ(TDS_NEXT_EVENT_TIME(), 0.25);
  // At the pending time: after it, in the same call.
  ASSERT_TRUE(TDS_EVENT_ADD(EVENT_TYPE_ADD_BUS_Y, EXTNUM{2, 0}, EXTNUM{}, "1 ", 5.0, 0.0, 0.25, 0.0));
  EXPECT_EQ(apply_due(), (std::vector<double>{4.0, 5.0}));
  // The added events are applied, but the contingency's own 0.5 s event is still pending, and that
  // is also its last listed time.
  EXPECT_FALSE(TDS_CTG_EVENTS_DONE());
  EXPECT_EQ(apply_due(), (std::vector<double>{2.0}));
  EXPECT_TRUE(TDS_CTG_EVENTS_DONE());

  // The list never grows beyond its entries; the refusal says so.
  int added = 0;
  while (TDS_EVENT_ADD(EVENT_TYPE_ADD_BUS_Y, EXTNUM{2, 0}, EXTNUM{}, "1 ", 0.0, 0.0, 1.0, 0.0)) ++added;
  EXPECT_EQ(PAREV_COUNT, PAREV_CAPACITY);
  EXPECT_EQ(ui::MSGWIN_LINES_SNAPSHOT().back(),
            "Error(Event): Number of events greater than the capacity of the program.");
  // A new run starts from the contingency's events alone.
  TDS_EVENTS_INIT();
  // The count stands one above the contingency's two events; everything added during the run is
  // gone.
  EXPECT_EQ(PAREV_COUNT, 3);
  EXPECT_EQ(TDS_NEXT_EVENT_TIME(), 0.1);
}

TEST_F(EventList, ValidationRefusesBadEventsWithTheirMessages) {
  struct Case {
    std::string name;
    EVENT_REC event;
    int status;
    std::string message;  // the first message line ("" none)
  };
  // Passing the arguments on as a pack lets event_of's defaults fill in the values a case leaves
  // out.
  auto ev = [](auto... a) { return ctgtest::event_of(a...); };
  const std::vector<Case> cases{
      {"at time 0", ev(7, 1, 2, "1 ", 0.0), 0, ""},
      {"at the total time", ev(7, 1, 2, "1 ", 5.0), 0, ""},
      {"negative time", ev(7, 1, 2, "1 ", -0.1), EVENT_INVALID, "Error(Event): Event time smaller than 0.0."},
      {"time not a number", ev(7, 1, 2, "1 ", std::nan("")), EVENT_INVALID,
       "Error(Event): Event time is not a number."},
      {"infinite time", ev(7, 1, 2, "1 ", -HUGE_VAL), EVENT_INVALID, "Error(Event): Event time is not a number."},
      {"after the end", ev(7, 1, 2, "1 ", 5.01), EVENT_INVALID,
       "Error(Event): Event time greater than total simulation time."},
      {"type 0", ev(0, 1, 2, "1 ", 1.0), EVENT_INVALID, "Error(Event): Unkown event."},
      {"type 26", ev(26, 1, 2, "1 ", 1.0), EVENT_INVALID, "Error(Event): Unkown event."},
      {"type 98", ev(98, 1, 2, "1 ", 1.0), EVENT_INVALID, "Error(Event): Unkown event."},
      {"missing branch", ev(8, 1, 3, "1 ", 1.0), EVENT_INVALID,
       "Error(Event): Branch      1   -     3    # 1  does not exist."},
      {"missing bus", ev(3, 9, 0, "  ", 1.0), EVENT_INVALID, "Error(Evento  ): Bus     9    (            ) not found."},
      {"bus breakers of a missing bus", ev(22, 9, 0, "  ", 1.0), EVENT_INVALID,
       "Error(Event   ): Bus     9    (            ) not found."},
      {"no machine", ev(15, 2, 1, "1 ", 1.0), EVENT_INVALID,
       "Warning(Event  ): Synchronous machine not found at Bus      2"},
      {"area without buses", ev(17, 1, 7, "  ", 1.0, 10.0), EVENT_INVALID,
       "Error(Event   ): Bus     7    (            ) not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EVENT_STAGED = c.event;
    // Validation takes no event argument; it works on the record this pointer designates.
    EVENT_CURRENT = &EVENT_STAGED;
    ui::MSGWIN_CLEAR();
    // Starts at a value no case expects, so an accepted event must have its status set to 0.
    int status = -1;
    TDS_EVENT_VALIDATE(status);
    EXPECT_EQ(status, c.status);
    const auto lines = ui::MSGWIN_LINES_SNAPSHOT();
    if (c.message.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), c.message);
    }
  }
  // What validation normalises.
  EVENT_STAGED = ev(13, 2, 1, "1 ", 1.0, 0.0, -0.0, 140.0);
  EVENT_CURRENT = &EVENT_STAGED;
  int status = -1;
  TDS_EVENT_VALIDATE(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(EVENT_STAGED.V1, 1e-7);
  EXPECT_EQ(EVENT_STAGED.V3, 100.0);
  EXPECT_EQ(EVENT_STAGED.INSTANCE, 0);  // closed
  // The negative number -3 becomes bus 3, V1 is limited from 150 to 100 and V2 is raised from -10
  // to 0. The pointer still designates the staged record, since only its contents are replaced.
  EVENT_STAGED = ev(17, -3, 2, "  ", 1.0, 150.0, -10.0);
  TDS_EVENT_VALIDATE(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(EVENT_STAGED.B1.main, 3);
  EXPECT_EQ(EVENT_STAGED.V1, 100.0);
  EXPECT_EQ(EVENT_STAGED.V2, 0.0);
}

TEST_F(EventList, CatalogueNamesAndSecondBusText) {
  struct Case {
    int type;
    std::string name;
  };
  const Case names[] = {{1, " 1 Set Line Longitudinal Impedance"}, {9, " 9 Open From Breaker/Close To Breaker"},
                        {10, "10 Open To Breaker/Close From Breaker"}, {14, "14 Remove Fault at the Middle of LT"},
                        {22, "22 Open Bus Breakers"}, {23, "23 Inf.Bus Step"}, {25, "25 Load Step"}};
  for (const Case& c : names) {
    // An arbitrary value that must come back unchanged: asking for a name does not touch the
    // status.
    int status = 77;
    bool changed = false;
    TDS_EVENT_DISPATCH(EVENT_MODE_NAME, status, changed, c.type);
    // The names keep their leading blank for one-digit types, so trimming affects the end of the
    // text only.
    EXPECT_EQ(EVENT_TEXT.trimmed(), c.name);
    EXPECT_EQ(status, 77);
  }
  BUS[3].NAME = "THIRD BUS";
  EVENT_STAGED = EVENT_REC{};
  EVENT_CURRENT = &EVENT_STAGED;
  EVENT_STAGED.B2 = EXTNUM{3, 0};
  EVENT_STAGED.EVENTTYPE = 7;
  EXPECT_EQ(TDS_EVENT_TYPE_INFO(), "THIRD BUS");
  // The second bus is still 3, but this type gives blank text, so the result depends on the type
  // as well as on the bus.
  EVENT_STAGED.EVENTTYPE = 3;
  EXPECT_TRUE(TDS_EVENT_TYPE_INFO().blank());
  EVENT_STAGED.EVENTTYPE = 7;
  // Bus 8 is not in the three-bus case; an unknown second bus gives blank text.
  EVENT_STAGED.B2 = EXTNUM{8, 0};
  EXPECT_TRUE(TDS_EVENT_TYPE_INFO().blank());
}

}  // namespace
}  // namespace kelvora
