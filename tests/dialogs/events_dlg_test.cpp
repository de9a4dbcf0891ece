// The time-domain simulation events dialog, headless, on the IEEE 14-bus
// case: every kind of event added through the fields is the record the
// events file gives for the same event; fields that cannot be read or an
// event the catalogue refuses leave the table as it was, the refusal with
// its reasons in the message window, the unreadable field with the box
// alone; events stay in time order, Update Event overwrites in place, the
// event limit holds, contingencies are added and removed, the total time
// follows its field, and Edit > Dynamic Data > Events opens the dialog.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "acdata_case.h"
#include "dialogs_test_support.h"
#include "dialogs/dynamic/dyn_fields.h"
#include "dialogs/dynamic/events_dlg.h"
#include "dynamics/events/event_catalogue.h"
#include "dynamics/events/tdsctg.h"
#include "dynamics/events/tds_settings.h"
#include "dynamics/run/tdsrun.h"
#include "files/evt/evt_file.h"
#include "network/bus/bus.h"
#include "platform/rt/rt.h"
#include "platform/ui/headless.h"
#include "shell/commands.h"
#include "shell/menu_ids.h"

namespace kelvora {
namespace {

using acdatatest::box_shown;
using acdatatest::click;
using acdatatest::text_of;
using acdatatest::type;
namespace ev = evdlg;

void select(ui::Dialog& d, int id, int index) {
  int s = 0;
  ui::DLG_USER_SELECT(d, id, index, s);
  EXPECT_EQ(s, 0) << "control " << id;
}

// One event as the fields take it and as an events file line carries it.
struct EventCase {
  const char* name;
  int type;
  int b1, b2;
  const char* ckt;  // circuit, or the Mode field's code
  double v1, v2, time, v3;
};

std::string label(int bus) { return std::string(EXTNUM_TO_TEXT(EXTNUM{bus, 0}).view()); }

// The Bus 2 text in its columns: label, 3 blanks, name, " #", circuit.
std::string bus2_text(int bus, const char* ckt) {
  const int i = BUS_FIND_INDEX(EXTNUM{bus, 0});
  std::string name = i > 0 ? BUS_GET_NAME(i).str() : std::string(12, ' ');
  std::string c = ckt;
  c.resize(2, ' ');
  return label(bus) + "   " + name + " #" + c;
}

class EventsDialog : public acdatatest::AcdataTest {
 protected:
  void SetUp() override {
    AcdataTest::SetUp();
    TDSCTG_CLEAR_TABLE();
    TDSCTG_SET_COUNT(1);
    TDSCTG[1].NAME = "FIRST";
    TDS_TOTAL_TIME = 10.0;
    ui::MSGWIN_CLEAR();
  }
  void TearDown() override {
    TDSCTG_CLEAR_TABLE();
    TDS_TOTAL_TIME = 15.0;
    AcdataTest::TearDown();
  }
  static void open(const std::function<void(ui::Dialog&)>& act) {
    ui::HEADLESS_DIALOG_SCRIPT(TDS_EVENTS_DIALOG, act);
    TDS_EVENTS_DLG_OPEN();
    EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
  }
  // Chooses contingency k of the list and fills the fields with one event.
  static void fill(ui::Dialog& d, const EventCase& c) {
    select(d, ev::CTG, 1);
    select(d, ev::TYPE, c.type);
    describe_now(c.type);
    if (EVENT_FIELD_DESC.bus1_list == 4) {
      type(d, ev::BUS1, std::to_string(c.b1) + " Location");
    } else {
      type(d, ev::BUS1, label(c.b1));
    }
    if (EVENT_FIELD_DESC.use_bus2) {
      type(d, ev::BUS2, EVENT_FIELD_DESC.bus2_list == 5 ? bus2_text(c.b2, c.ckt) : label(c.b2));
    }
    if (EVENT_FIELD_DESC.use_mode) type(d, ev::MODE, c.ckt);
    char buf[32];
    for (auto [id, v] : {std::pair{ev::V1, c.v1}, std::pair{ev::V2, c.v2}, std::pair{ev::V3, c.v3}}) {
      bool on = false;
      int s = 0;
      ui::DLG_GET_ENABLE(d, id, on, s);
      if (!on) continue;
      std::snprintf(buf, sizeof buf, "%g", v);
      type(d, id, buf);
    }
    std::snprintf(buf, sizeof buf, "%g", c.time);
    type(d, ev::TIME, buf);
  }
  static void describe_now(int t) {
    int st = 0;
    bool changed = false;
    TDS_EVENT_DISPATCH(EVENT_MODE_DESCRIBE, st, changed, t);
  }
  // The same event read from an events file into contingency 1.
  static TDSCTG_REC from_file(const EventCase& c) {
    const auto p = acdatatest::scratch("one.evt");
    char line[160];
    std::snprintf(line, sizeof line, "%4d %6d    %6d    %-2s %8.3f %8.3f %8.3f '%-12s' '%-12s' %8.3f /\n", c.type,
                  c.b1, c.b2, c.ckt, c.v1, c.v2, c.time, "xxxxxxxxxx", "xxxxxxxxxx", c.v3);
    {
      std::ofstream out(p);
      out << "   10.000 /\n   1      'FIRST' /\n" << line << " -99 /\n -999 /\n";
    }
    const TDSCTG_REC kept = TDSCTG[1];
    const int count = TDSCTG_COUNT();
    EXPECT_EQ(rt::UNIT_OPEN(33, p, rt::OpenMode::READ), rt::IOSTAT_OK);
    int s = -1;
    TDS_EVENTS_READ(33, s);
    EXPECT_EQ(s, 0) << c.name;
    const TDSCTG_REC got = TDSCTG[1];
    TDSCTG[1] = kept;
    TDSCTG_SET_COUNT(count);
    return got;
  }
};

TEST_F(EventsDialog, EachKindOfEventGivesTheRecordAnEventsFileGives) {
  const EventCase cases[] = {
      {"set branch impedance", 1, 2, 3, "1", 0.01, 0.2, 0.5, 0.0},
      {"admittance at a bus", 3, 14, 0, "0", 0.0, 2.5, 0.25, 0.0},
      {"impedance at a bus", 4, 9, 0, "0", 0.0, 0.05, 0.3, 0.0},
      {"open branch breakers", 7, 4, 5, "1", 0.0, 0.0, 1.0, 0.0},
      {"close branch breakers", 8, 4, 5, "1", 0.0, 0.0, 1.5, 0.0},
      {"line fault", 13, 1, 2, "1", 0.0, 0.01, 0.1, 40.0},
      {"fault cleared", 14, 1, 2, "1", 0.0, 0.0, 0.2, 0.0},
      {"open bus", 22, 13, 0, "0", 0.0, 0.0, 2.0, 0.0},
      {"load shedding in an area", 17, 1, 1, "0", 10.0, 5.0, 3.0, 0.0},
      {"load step at a bus", 25, 3, 9, "0", -20.0, 10.0, 1.25, 0.0},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    TDSCTG[1].NEV = 0;
    open([&](ui::Dialog& d) {
      fill(d, c);
      click(d, ev::ADD_EVENT);
    });
    ASSERT_EQ(TDSCTG[1].NEV, 1) << ui::MSGWIN_LINES_SNAPSHOT().size();
    const TDSCTG_REC want = from_file(c);
    ASSERT_EQ(want.NEV, 1);
    const TDSCTG_REC& got = TDSCTG[1];
    EXPECT_EQ(got.EVENTTYPE[0], want.EVENTTYPE[0]);
    EXPECT_EQ(got.B1[0], want.B1[0]);
    EXPECT_EQ(got.B2[0], want.B2[0]);
    EXPECT_EQ(got.CRCID[0].view(), want.CRCID[0].view());
    EXPECT_DOUBLE_EQ(got.V1[0], want.V1[0]);
    EXPECT_DOUBLE_EQ(got.V2[0], want.V2[0]);
    EXPECT_DOUBLE_EQ(got.V3[0], want.V3[0]);
    EXPECT_DOUBLE_EQ(got.TIME[0], want.TIME[0]);
    EXPECT_EQ(got.B1NAME[0].view(), want.B1NAME[0].view());
    if (BUS_FIND_INDEX(want.B2[0]) > 0) EXPECT_EQ(got.B2NAME[0].view(), want.B2NAME[0].view());
  }
}

TEST_F(EventsDialog, FieldsThatCannotBeReadOrAreRefusedChangeNothing) {
  const EventCase open_4_5 = {"open", 7, 4, 5, "1", 0.0, 0.0, 1.0, 0.0};
  // Machine shedding at bus 2 uses the Mode field (the number of units).
  const EventCase shed_at_2 = {"shed", EVENT_TYPE_GEN_SHED, 2, 1, "1", 0.0, 0.0, 1.0, 0.0};
  constexpr const char* kUnread = "";
  struct Bad {
    const char* name;
    int field;
    const char* text;
    // A line of the message window; nullptr: some line of the validation's
    // own; kUnread: a field that cannot be read, the window as it was.
    const char* message;
  };
  const Bad bad[] = {
      {"letters in a used value", ev::V1, "abc", kUnread},
      {"letters in the time", ev::TIME, "soon", kUnread},
      {"negative time", ev::TIME, "-1", "Error(Event): Event time smaller than 0.0."},
      {"time past the end", ev::TIME, "11", "Error(Event): Event time greater than total simulation time."},
      {"a bus that does not exist", ev::BUS1, "   99", nullptr},
      {"no bus", ev::BUS1, " ", kUnread},
      {"a used value that is not a number", ev::V1, "nan", kUnread},
      {"an infinite used value", ev::V1, "-inf", kUnread},
      {"an infinite time", ev::TIME, "inf", kUnread},
      {"no number of units", ev::MODE, " ", kUnread},
      {"no event type", ev::TYPE, "Open Branch", kUnread},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    ui::BOXES_SHOWN_CLEAR();
    ui::MSGWIN_CLEAR();
    const std::vector<std::string> lines_before = ui::MSGWIN_LINES_SNAPSHOT();
    const TDSCTG_REC before = TDSCTG[1];
    open([&](ui::Dialog& d) {
      EventCase c = b.field == ev::MODE ? shed_at_2 : open_4_5;
      if (b.field == ev::V1) c.type = 1;  // set impedance uses V1
      fill(d, c);
      type(d, b.field, b.text);
      click(d, ev::ADD_EVENT);
    });
    EXPECT_TRUE(box_shown("Invalid contingency data. Check messages."));
    EXPECT_EQ(TDSCTG[1].NEV, before.NEV);
    const std::vector<std::string> lines = ui::MSGWIN_LINES_SNAPSHOT();
    if (b.message == nullptr) {
      EXPECT_FALSE(lines.empty());
    } else if (*b.message == '\0') {
      EXPECT_EQ(lines, lines_before);
    } else {
      bool found = false;
      for (const auto& l : lines) found = found || l.find(b.message) != std::string::npos;
      EXPECT_TRUE(found) << b.message;
    }
  }
}

// Choosing an event fills the Bus 2 list for its bus 1. A list with
// nothing to offer there (the whole system as the location, the unit groups
// of a number that is no bus) keeps what the event chosen before left in
// it; the branches of a bus start afresh, also for a number that is no bus.
TEST_F(EventsDialog, ChosenEventRefillsTheBus2ListOnlyWhereItOffersSomething) {
  struct Case {
    const char* name;
    int type, b1;
    bool kept;  // the list as the first event left it, else empty
  };
  const Case cases[] = {
      {"load step of the whole system", EVENT_TYPE_LOAD_STEP, 0, true},
      {"machine shedding at a number that is no bus", EVENT_TYPE_GEN_SHED, 99, true},
      {"branch opening at a number that is no bus", EVENT_TYPE_OPEN_BRANCH, 99, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDSCTG_REC& r = TDSCTG[1];
    r.NEV = 2;
    // First the branch from bus 2 to bus 3 opened, then the case's event.
    const int types[2] = {EVENT_TYPE_OPEN_BRANCH, c.type}, b1[2] = {2, c.b1}, b2[2] = {3, 0};
    for (std::size_t e = 0; e < 2; ++e) {
      r.EVENTTYPE[e] = types[e];
      r.B1[e] = EXTNUM{b1[e], 0};
      r.B2[e] = EXTNUM{b2[e], 0};
      r.CRCID[e] = "1 ";
      r.V1[e] = r.V2[e] = r.V3[e] = 0.0;
      r.TIME[e] = 0.5 * static_cast<double>(e + 1);
    }
    open([&](ui::Dialog& d) {
      select(d, ev::CTG, 1);
      select(d, ev::EVENTS, 1);
      // Bus 2 of the IEEE 14-bus case ends the branches to buses 1, 3, 4 and 5.
      const std::vector<std::string> branches = dlgtest::list_items(d, ev::BUS2);
      ASSERT_EQ(branches.size(), 4u);
      std::string to3 = bus2_text(3, "1");
      while (to3.back() == ' ') to3.pop_back();  // the items come without trailing blanks
      EXPECT_NE(std::find(branches.begin(), branches.end(), to3), branches.end());
      select(d, ev::EVENTS, 2);
      if (c.kept) {
        EXPECT_EQ(dlgtest::list_items(d, ev::BUS2), branches);
      } else {
        EXPECT_TRUE(dlgtest::list_items(d, ev::BUS2).empty());
      }
    });
  }
}

TEST_F(EventsDialog, EventsStayInTimeOrderAndUpdateOverwritesInPlace) {
  open([&](ui::Dialog& d) {
    for (double t : {0.5, 0.2, 0.5}) {
      fill(d, {"", 7, 4, 5, "1", 0, 0, t, 0});
      click(d, ev::ADD_EVENT);
    }
    ASSERT_EQ(TDSCTG[1].NEV, 3);
    EXPECT_DOUBLE_EQ(TDSCTG[1].TIME[0], 0.2);
    EXPECT_DOUBLE_EQ(TDSCTG[1].TIME[1], 0.5);
    EXPECT_DOUBLE_EQ(TDSCTG[1].TIME[2], 0.5);
    int s = 0;
    EXPECT_EQ(ui::DLG_LIST_COUNT(d, ev::EVENTS, s), 3);
    // Choosing the first line loads it into the fields.
    select(d, ev::EVENTS, 1);
    EXPECT_EQ(acdatatest::text_of(d, ev::TIME), "   0.20000");
    // A new event added after it is the one Update Event overwrites, in place.
    type(d, ev::TIME, "0.6");
    click(d, ev::ADD_EVENT);
    ASSERT_EQ(TDSCTG[1].NEV, 4);
    type(d, ev::TIME, "0.1");
    click(d, ev::UPDATE_EVENT);
    EXPECT_DOUBLE_EQ(TDSCTG[1].TIME[3], 0.1);
    EXPECT_DOUBLE_EQ(TDSCTG[1].TIME[0], 0.2);
    // Remove Event takes the chosen line away.
    select(d, ev::EVENTS, 1);
    click(d, ev::REMOVE_EVENT);
    EXPECT_EQ(TDSCTG[1].NEV, 3);
    EXPECT_DOUBLE_EQ(TDSCTG[1].TIME[0], 0.5);
  });
}

// A chosen event shows its values as F10.5 writes them; a value too wide
// for that is shown whole, not as asterisks, so that Update Event with the
// fields untouched keeps the event's values (a value F10.5 writes is read
// back as written, its sixth decimal gone).
TEST_F(EventsDialog, ChosenEventValuesReadBackThroughUpdateEvent) {
  struct Row {
    const char* name;
    double value;
    const char* text;  // the field's text
    double back;       // the value Update Event stores
  };
  const Row rows[] = {
      {"fits", 1.0, "   1.00000", 1.0},
      {"fits, cut to five decimals", 0.123456789, "   0.12346", 0.12346},
      {"negative, fits", -2.5, "  -2.50000", -2.5},
      {"too wide", 123456.0, "   123456.", 123456.0},
      {"negative, too wide", -99999.5, "  -99999.5", -99999.5},
      {"a time too wide", 99999.5, "   99999.5", 99999.5},
      {"too wide, every digit", 123456.789012345, " 123456.789012345", 123456.789012345},
      {"far too wide", 1e12, " 1000000000000.", 1e12},
  };
  // A line fault on the branch from bus 1 to bus 2 uses all four values.
  // Values its validation would change or refuse (a distance over 100, a
  // time outside the run) are not tried in that field.
  TDS_TOTAL_TIME = TDS_SIM_TIME_MAX;
  const double neutral[4] = {0.01, 0.1, 50.0, 0.5};  // V1, V2, V3, Time
  const int ids[4] = {ev::V1, ev::V2, ev::V3, ev::TIME};
  for (const Row& row : rows) {
    for (int f = 0; f < 4; ++f) {
      if (f == 2 && row.value > 100.0) continue;
      if (f == 3 && (row.value < 0.0 || row.value > TDS_SIM_TIME_MAX)) continue;
      SCOPED_TRACE(std::string(row.name) + ", field " + std::to_string(f + 1));
      double v[4] = {neutral[0], neutral[1], neutral[2], neutral[3]};
      v[f] = row.value;
      TDSCTG_REC& r = TDSCTG[1];
      r.NEV = 1;
      r.EVENTTYPE[0] = EVENT_TYPE_LINE_FAULT;
      r.B1[0] = EXTNUM{1, 0};
      r.B2[0] = EXTNUM{2, 0};
      r.CRCID[0] = "1 ";
      r.V1[0] = v[0];
      r.V2[0] = v[1];
      r.V3[0] = v[2];
      r.TIME[0] = v[3];
      ui::BOXES_SHOWN_CLEAR();
      open([&](ui::Dialog& d) {
        select(d, ev::CTG, 1);
        select(d, ev::EVENTS, 1);
        EXPECT_EQ(text_of(d, ids[f]), row.text);
        click(d, ev::UPDATE_EVENT);
      });
      EXPECT_FALSE(box_shown("Invalid contingency data. Check messages."));
      ASSERT_EQ(r.NEV, 1);
      const double got[4] = {r.V1[0], r.V2[0], r.V3[0], r.TIME[0]};
      for (int g = 0; g < 4; ++g) EXPECT_EQ(got[g], g == f ? row.back : neutral[g]) << "field " << g + 1;
    }
  }
}

TEST_F(EventsDialog, ContingencyLimitsAndTotalTime) {
  // Thirty events fill a contingency; the thirty-first is refused.
  TDSCTG[1].NEV = 30;
  for (int i = 0; i < 30; ++i) {
    TDSCTG[1].EVENTTYPE[static_cast<std::size_t>(i)] = 7;
    TDSCTG[1].TIME[static_cast<std::size_t>(i)] = 0.1;
  }
  TDS_TOTAL_TIME = 0.0;
  open([&](ui::Dialog& d) {
    // Opening with no total time shows 15, in free format: the list-directed
    // record with its leading blanks.
    const std::string total = acdatatest::text_of(d, ev::TOTAL_TIME);
    EXPECT_EQ(dynfields::trim(total), "15.000000000000000");
    EXPECT_EQ(total, rt::LIST_WRITE(std::initializer_list<rt::Value>{15.0}));
    EXPECT_EQ(total.substr(0, 3), "   ");
    fill(d, {"", 7, 4, 5, "1", 0, 0, 1.0, 0});
    click(d, ev::ADD_EVENT);
    EXPECT_TRUE(box_shown("Event cannot be added. Maximum number of events reached."));
    EXPECT_EQ(TDSCTG[1].NEV, 30);
    type(d, ev::TOTAL_TIME, "20");
    EXPECT_EQ(TDS_TOTAL_TIME, 20.0);
    type(d, ev::TOTAL_TIME, "abc");
    EXPECT_EQ(TDS_TOTAL_TIME, 20.0);
    // Nor does a time no run reaches, which an events file could not carry
    // back: not a number, infinite, or beyond 99999.9999 s.
    for (const char* t : {"nan", "inf", "1e10", "1e9", "100000"}) {
      type(d, ev::TOTAL_TIME, t);
      EXPECT_EQ(TDS_TOTAL_TIME, 20.0) << t;
    }
    // A new contingency by name, cut to 30 characters; then one removed.
    type(d, ev::CTG, "A NAME LONGER THAN THIRTY CHARACTERS");
    click(d, ev::ADD_CTG);
    ASSERT_EQ(TDSCTG_COUNT(), 2);
    EXPECT_EQ(std::string(TDSCTG[2].NAME.view()), "A NAME LONGER THAN THIRTY CHAR");
    type(d, ev::CTG, "SECOND");
    click(d, ev::ADD_CTG);
    ASSERT_EQ(TDSCTG_COUNT(), 3);
    select(d, ev::CTG, 2);
    click(d, ev::REMOVE_CTG);
    ASSERT_EQ(TDSCTG_COUNT(), 2);
    EXPECT_EQ(TDSCTG_GET_NAME(2).trimmed(), "SECOND");
    EXPECT_EQ(TDSCTG[3].NEV, 0);
  });
  EXPECT_EQ(TDS_TOTAL_TIME, 20.0);
  // The menu command opens the same dialog.
  ui::HEADLESS_DIALOGS_SHOWN_CLEAR();
  ASSERT_TRUE(FRAME_COMMAND(cmd::EDIT_EVENTS));
  const auto shown = ui::HEADLESS_DIALOGS_SHOWN();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().caption, "Time Domain Simulation Events Data");
}

}  // namespace
}  // namespace kelvora
