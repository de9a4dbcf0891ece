// DC Data: the fields shown in the units of their labels, Apply storing what
// a network file with the same link stores, the fields the dialog does not
// show left alone, the refusals, Delete, and the report selection list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/network/dclink_dlg.h"
#include "dialogs_test_support.h"
#include "shell/commands.h"
#include "shell/menu_ids.h"

namespace kelvora::dlgtest {
namespace {

using ui::Dialog;

// Three 500 kV buses and two poles: 1000 MW scheduled at the rectifier on
// 1 -> 2, and a 400 A current order on 2 -> 3.
std::string dc_case(const std::string& pole1_head = "   1 ,  1,  1,  1,  25.0000,  1000.00,   500.00,     0.00,   0.0000,  25.00000",
                    const std::string& rec1 = "     1,    1, 15.00,  5.00,   0.0000,   5.0000,    500.0,  1.00000,  1.00000,  1.50000,  0.70000,  0.00000,   0.0000",
                    const std::string& extra = "") {
  return std::string(R"( 1
 05/06/07        100.0
DC links
     1, 'ONE', 500.0, 3, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     2, 'TWO', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
     3, 'THREE', 500.0, 0, 1, 0.0, 0.0, 1, 1, 1.0, 0.0, 1.1, 0.9, 1, 0
 0
 0
     1, '1', 0.0, 0.0, 999.0, -999.0, 1.0, 1, 100.0, 0.0, 0.0, 1.0, 1, 100.0, 2000.0, 0.0, 1
 0
 0
     1, 2, '1', 0.01, 0.1, 0.0
     2, 3, '1', 0.01, 0.1, 0.0
 0
 0
 0
)") + pole1_head + "\n" + rec1 + R"(
     2,    1, 18.00, 15.00, .0000E+00, .5000E+01,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00000,   0.0000
   2 ,  1,  1,  2,  25.0000,  -400.00,   500.00,     0.00,   0.0000,  10.00000
     2,    6, 15.00,  5.00,   0.0000,   5.0000,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00000,   0.0000
     3,   12, 18.00, 15.00, .0000E+00, .5000E+01,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00000,   0.0000
)" + extra + R"( 0
 0
 0
 0
 0
)";
}

// Every stored field of a pole that the data define (the solution values
// left out), so that two poles can be compared whole.
std::vector<double> data_of(const DCPOLE_REC& p) {
  return {static_cast<double>(p.RECBUS.main), static_cast<double>(p.INVBUS.main), static_cast<double>(p.AREANUM),
          static_cast<double>(p.ZONENUM), static_cast<double>(p.MODE), p.RLINE, p.RGROUND, p.RCR, p.XCR, p.RCI,
          p.XCI, p.VBASER, p.VBASEI, p.PBASER, p.PBASEI, p.IBASER, p.IBASEI, p.VD, p.ID, p.PD, p.IMAX, p.ALFAS,
          p.ALFA, p.ALFAMIN, p.ALFAMAX, p.GAMAS, p.GAMA, p.GAMAMIN, p.GAMAMAX, p.TAPR, p.TAPMINR, p.TAPRMAXR, p.TAPI,
          p.TAPMINI, p.TAPRMAXI, p.VCCMIN, p.IMARG, p.FREQR, p.FREQI, p.XRCCC, p.XICCC,
          static_cast<double>(p.NCONV), p.TRR, p.TRI, p.STPR, p.STPI, p.CCCACC};
}

void expect_same_data(const DCPOLE_REC& a, const DCPOLE_REC& b) {
  const std::vector<double> x = data_of(a), y = data_of(b);
  ASSERT_EQ(x.size(), y.size());
  for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], y[k], 1e-12 * (1.0 + std::fabs(y[k]))) << "field " << k;
  EXPECT_EQ(a.POLE, b.POLE);
}

std::string text(const Dialog& d, int id) {
  std::string t;
  int s = 0;
  ui::DLG_GET_TEXT(d, id, t, s);
  return t;
}

void edit(Dialog& d, int id, const std::string& value) {
  int s = 0;
  ui::DLG_USER_EDIT(d, id, value, s);
  EXPECT_EQ(s, 0) << id;
}

void click(Dialog& d, int id) {
  int s = 0;
  ui::DLG_USER_CLICK(d, id, s);
  EXPECT_EQ(s, 0) << id;
}

void choose_link(Dialog& d, int k) {
  int s = 0;
  ui::DLG_USER_SELECT(d, dcdlg::LINKS, k, s);
}

class DclinkDialog : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_EQ(read(dc_case()), 0);
    ASSERT_EQ(DCPOLE_COUNT(), 2);
  }
  static int read(const std::string& text) {
    const auto file = scratch("dc.ntw");
    spill(file, text);
    return open_case(file);
  }
};

TEST_F(DclinkDialog, MenuOpensInNewLinkMode) {
  bool inverter_enabled = true, current_rec = false;
  std::string label, area;
  int selected = -1;
  ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    ui::DLG_GET_ENABLE(d, dcdlg::INVERTER, inverter_enabled, s);
    ui::DLG_GET_CHECK(d, dcdlg::MODE_CURRENT_REC, current_rec, s);
    ui::DLG_GET_INT(d, dcdlg::LINKS, selected, s);
    label = text(d, dcdlg::SET_POINT_LABEL);
    area = text(d, dcdlg::AREA);
    EXPECT_EQ(ui::DLG_LIST_COUNT(d, dcdlg::LINKS, s), 2);
  });
  FRAME_COMMAND(cmd::EDIT_DC_LINK);
  EXPECT_FALSE(inverter_enabled);
  EXPECT_TRUE(current_rec);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(label, "Value");
  EXPECT_EQ(area, "");
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

TEST_F(DclinkDialog, StoredLinkShownInTheUnitsOfTheLabels) {
  std::vector<std::string> shown;
  int selected = 0;
  ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    ui::DLG_GET_INT(d, dcdlg::LINKS, selected, s);
    for (int id : {dcdlg::SET_POINT_LABEL, dcdlg::SET_POINT, dcdlg::DC_VOLTAGE, dcdlg::VBASE, dcdlg::R_LINE,
                   dcdlg::REC_XC, dcdlg::REC_TAP_MIN, dcdlg::REC_TAP_MAX, dcdlg::REC_ALPHA_SPEC, dcdlg::REC_ALPHA_MIN,
                   dcdlg::INV_GAMMA_SPEC, dcdlg::REC_PBASE, dcdlg::CONVERTERS})
      shown.push_back(text(d, id));
    // The second link: 400 A on a 500 kV base.
    choose_link(d, 2);
    shown.push_back(text(d, dcdlg::SET_POINT_LABEL));
    shown.push_back(text(d, dcdlg::SET_POINT));
  });
  // Asked for with its ends swapped: the stored link is found all the same.
  DclinkRequest request{EXTNUM{2, 0}, EXTNUM{1, 0}, DCLINK_ORIGIN_ELEMENT, "1 "};
  DCLINK_DIALOG_OPEN(request);
  EXPECT_EQ(selected, 1);
  // 25 ohm, 5 ohm reactance = 0.002 pu on the 100 MVA converter base; taps
  // 0.7 to 1.5; angles as in the file.
  EXPECT_EQ(shown, (std::vector<std::string>{"Power (MW)", "1000.00", "500.000", "500.000", "25.00000", "0.00200",
                                             "0.70000", "1.50000", "15.00000", "5.00000", "18.00000", "100.000", "1",
                                             "Current (A)", "400.00"}));
  EXPECT_EQ(request.rectifier, (EXTNUM{2, 0}));
}

// A base of any sign converts the per-unit values back; only a zero base,
// which has no inverse, shows the set point per unit and the resistances 0.
TEST_F(DclinkDialog, NegativeBasesConvertBackAndOnlyAZeroBaseIsLeftOut) {
  struct Case {
    const char* what;
    int link;
    double vbase, system_base;
    const char *set_point, *r_line;
  };
  // Link 2: a 2 pu current order (400 A on 500 kV); link 1: a 0.01 pu line
  // (25 ohm on 500 kV and 100 MVA) carrying 10 pu of power.
  const Case cases[] = {
      {"negative DC base", 2, -500.0, 100.0, "-400.00", "25.00000"},
      {"zero DC base", 2, 0.0, 100.0, "2.00", "0.00000"},
      {"negative system base", 1, 500.0, -100.0, "-1000.00", "-25.00000"},
      {"zero system base", 1, 500.0, 0.0, "0.00", "0.00000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double system_base = SYSTEM_BASE_MVA, vbase = P1[c.link].VBASER;
    P1[c.link].VBASER = c.vbase;
    SYSTEM_BASE_MVA = c.system_base;
    std::string set_point, r_line;
    ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
      choose_link(d, c.link);
      set_point = text(d, dcdlg::SET_POINT);
      r_line = text(d, dcdlg::R_LINE);
    });
    DclinkRequest menu;
    DCLINK_DIALOG_OPEN(menu);
    SYSTEM_BASE_MVA = system_base;
    P1[c.link].VBASER = vbase;
    EXPECT_EQ(set_point, c.set_point);
    EXPECT_EQ(r_line, c.r_line);
  }
}

TEST_F(DclinkDialog, ApplyUnchangedKeepsEveryFieldAndAChangeStoresWhatTheFileWould) {
  const DCPOLE_REC before = P1[1];
  ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
    choose_link(d, 1);
    click(d, dcdlg::APPLY);
    click(d, dcdlg::APPLY);
  });
  DclinkRequest menu;
  DCLINK_DIALOG_OPEN(menu);
  // The fields the dialog does not show (maximum firing angle, extinction
  // limits, taps, the current order, bases) are not converted a second time.
  expect_same_data(P1[1], before);

  ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
    choose_link(d, 1);
    edit(d, dcdlg::SET_POINT, "800");
    edit(d, dcdlg::REC_ALPHA_SPEC, "17");
    edit(d, dcdlg::R_LINE, "20 ohm");
    edit(d, dcdlg::REC_TAP_MAX, "1.2");
    click(d, dcdlg::APPLY);
  });
  DCLINK_DIALOG_OPEN(menu);
  const DCPOLE_REC edited = P1[1];
  EXPECT_NEAR(edited.PD, 8.0, 1e-12);
  EXPECT_NEAR(edited.ALFA, 17.0 * 0.017453292519944444, 1e-15);
  EXPECT_NEAR(edited.ALFAS, 15.0 * 0.017453292519944444, 1e-15);  // the firing angle of the solution stays
  EXPECT_NEAR(edited.RLINE, 20.0 * 100.0 / (500.0 * 500.0), 1e-15);
  EXPECT_NEAR(edited.TAPMINR, 1.0 / 1.2, 1e-15);

  // The same change read from a network file. The file gives the firing
  // angle of the solution and its setting in one field, so the solution's
  // angle is taken from the dialog's record.
  ASSERT_EQ(read(dc_case("   1 ,  1,  1,  1,  20.0000,   800.00,   500.00,     0.00,   0.0000,  20.00000",
                         "     1,    1, 17.00,  5.00,   0.0000,   5.0000,    500.0,  1.00000,  1.00000,  1.20000,  0.70000,  0.00000,   0.0000")),
            0);
  DCPOLE_REC from_file = P1[1];
  from_file.ALFAS = edited.ALFAS;
  expect_same_data(edited, from_file);
}

// Apply on untouched fields keeps values too wide for their fields too
// (shown whole then): a line or ground resistance of 1000 ohm and more and
// a loading limit of 100000 A and more.
TEST_F(DclinkDialog, ApplyUnchangedKeepsValuesTooWideForTheirFields) {
  const double ohm = 500.0 * 500.0 / 100.0;  // the rectifier's base kV squared over the system base
  const struct {
    double r_line_ohm, r_ground_ohm, i_max;
    const char *r_line, *r_ground, *i_max_shown;  // nullptr: too wide for the field
  } cases[] = {{25.0, 0.0, 2000.0, "25.00000", "0.00000", "2000.000"},
               {999.5, 999.25, 99999.5, "999.50000", "999.25000", "99999.500"},
               {1250.0, 1500.0, 123456.5, nullptr, nullptr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r_line_ohm);
    ASSERT_EQ(read(dc_case()), 0);
    P1[1].RLINE = c.r_line_ohm / ohm;
    P1[1].RGROUND = c.r_ground_ohm / ohm;
    P1[1].IMAX = c.i_max;
    const DCPOLE_REC before = P1[1];
    ui::BOXES_SHOWN_CLEAR();
    std::vector<std::string> shown;
    ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
      choose_link(d, 1);
      for (int id : {dcdlg::R_LINE, dcdlg::R_GROUND, dcdlg::I_MAX}) shown.push_back(text(d, id));
      click(d, dcdlg::APPLY);
    });
    DclinkRequest menu;
    DCLINK_DIALOG_OPEN(menu);
    ASSERT_EQ(shown.size(), 3u);
    const char* want[] = {c.r_line, c.r_ground, c.i_max_shown};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(shown[k].find('*'), std::string::npos) << shown[k];
      if (want[k] != nullptr) EXPECT_EQ(shown[k], want[k]);
    }
    EXPECT_TRUE(ui::BOXES_SHOWN().empty());
    expect_same_data(P1[1], before);
  }
}

TEST_F(DclinkDialog, NewLinkStoresWhatTheFileWould) {
  DclinkRequest request{EXTNUM{}, EXTNUM{}, DCLINK_ORIGIN_NEW_SYMBOL, "  "};
  std::string caption;
  ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
    int s = 0;
    ui::DLG_USER_SELECT(d, dcdlg::RECTIFIER, item_starting(d, dcdlg::RECTIFIER, "     3"), s);
    caption = text(d, dcdlg::APPLY);
    ui::DLG_USER_SELECT(d, dcdlg::INVERTER, item_starting(d, dcdlg::INVERTER, "     1"), s);
    edit(d, dcdlg::POLE, "2");
    click(d, dcdlg::MODE_POWER_INV);
    EXPECT_EQ(text(d, dcdlg::SET_POINT_LABEL), "Power (MW)");
    const std::pair<int, const char*> fields[] = {
        {dcdlg::AREA, "1"},          {dcdlg::ZONE, "1"},           {dcdlg::SET_POINT, "300"},
        {dcdlg::DC_VOLTAGE, "400"},  {dcdlg::CONVERTERS, "2"},     {dcdlg::VBASE, "400"},
        {dcdlg::R_LINE, "8"},        {dcdlg::REC_XC, "0.01"},      {dcdlg::REC_TAP_MIN, "0.9"},
        {dcdlg::REC_TAP_MAX, "1.1"}, {dcdlg::REC_ALPHA_SPEC, "16"}, {dcdlg::REC_ALPHA, "16"},
        {dcdlg::REC_ALPHA_MIN, "6"}, {dcdlg::REC_PBASE, "100"},    {dcdlg::INV_XC, "0.02"},
        {dcdlg::INV_TAP_MIN, "0.8"}, {dcdlg::INV_TAP_MAX, "1.25"}, {dcdlg::INV_GAMMA_SPEC, "19"},
        {dcdlg::INV_GAMMA, "19"},    {dcdlg::INV_PBASE, "100"}};
    for (const auto& [id, value] : fields) edit(d, id, value);
    click(d, dcdlg::APPLY);
    EXPECT_FALSE(ui::DLG_IS_OPEN(d)) << "a link for a new symbol ends the dialog";
  });
  DCLINK_DIALOG_OPEN(request);
  EXPECT_EQ(caption, "Add");
  ASSERT_EQ(DCPOLE_COUNT(), 3);
  EXPECT_EQ(request.rectifier, (EXTNUM{3, 0}));
  EXPECT_EQ(request.inverter, (EXTNUM{1, 0}));
  EXPECT_EQ(request.pole, FText<2>("2 "));
  const DCPOLE_REC added = P1[3];
  // Hand conversions: 300 MW on 100 MVA; 8 ohm on (400 kV)^2 / 100 MVA; the
  // taps inverted and swapped.
  EXPECT_NEAR(added.PD, 3.0, 1e-15);
  EXPECT_NEAR(added.RLINE, 8.0 * 100.0 / 160000.0, 1e-15);
  EXPECT_NEAR(added.TAPMINR, 1.0 / 1.1, 1e-15);
  EXPECT_NEAR(added.TAPRMAXR, 1.0 / 0.9, 1e-15);
  EXPECT_NEAR(added.ALFAMAX, 3.14159265359, 1e-9);

  // The same link in a network file: reactances in ohm (0.01 pu and 0.02 pu
  // on 100 MVA at 400 kV are 16 and 32 ohm), the AC bases 400 kV.
  ASSERT_EQ(read(dc_case("   1 ,  1,  1,  1,  25.0000,  1000.00,   500.00,     0.00,   0.0000,  25.00000",
                         "     1,    1, 15.00,  5.00,   0.0000,   5.0000,    500.0,  1.00000,  1.00000,  1.50000,  0.51000,  0.00000,   0.0000",
                         "   2 ,  1,  1,  1,   8.0000,   300.00,   400.00,     0.00,   0.0000,   0.00000\n"
                         "     3,    2, 16.00,  6.00,   0.0000,  16.0000,    400.0,  1.00000,  1.00000,  1.10000,  0.90000,  0.00000,   0.0000\n"
                         "     1,    2, 19.00, 0.00, .0000E+00,  32.0000,    400.0,  1.00000,  1.00000,  1.25000,  0.80000,  0.00000,   0.0000\n")),
            0);
  ASSERT_EQ(DCPOLE_COUNT(), 3);
  DCPOLE_REC from_file = P1[3];
  // The file's inverter line carries no minimum extinction angle field the
  // dialog shows; both are 0 here.
  expect_same_data(added, from_file);
}

TEST_F(DclinkDialog, SetPointsAndTapsConvertBothWays) {
  struct Case {
    int radio;
    const char* typed;
    double stored_id, stored_pd;
  };
  // 100 MW on 100 MVA is 1 pu; 1000 A on a 500 kV base is 1000 x 500 / (100 x 1000) = 5 pu.
  for (const Case& c : {Case{dcdlg::MODE_POWER_REC, "100", 0.0, 1.0}, Case{dcdlg::MODE_CURRENT_REC, "1000", 5.0, 0.0}}) {
    const double id_before = P1[1].ID, pd_before = P1[1].PD;
    std::string shown_again, tap_min, tap_max;
    ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
      choose_link(d, 1);
      click(d, c.radio);
      edit(d, dcdlg::SET_POINT, c.typed);
      edit(d, dcdlg::REC_TAP_MIN, "0.9");
      edit(d, dcdlg::REC_TAP_MAX, "1.1");
      click(d, dcdlg::APPLY);
      shown_again = text(d, dcdlg::SET_POINT);
      tap_min = text(d, dcdlg::REC_TAP_MIN);
      tap_max = text(d, dcdlg::REC_TAP_MAX);
    });
    DclinkRequest menu;
    DCLINK_DIALOG_OPEN(menu);
    const bool power = c.stored_pd != 0.0;
    EXPECT_NEAR(power ? P1[1].PD : P1[1].ID, power ? c.stored_pd : c.stored_id, 1e-12);
    EXPECT_EQ(power ? P1[1].ID : P1[1].PD, power ? id_before : pd_before) << "the other order stays";
    EXPECT_EQ(shown_again, std::string(c.typed) + ".00");
    EXPECT_NEAR(P1[1].TAPMINR, 1.0 / 1.1, 1e-15);
    EXPECT_NEAR(P1[1].TAPRMAXR, 1.0 / 0.9, 1e-15);
    EXPECT_EQ(tap_min, "0.90000");
    EXPECT_EQ(tap_max, "1.10000");
  }
}

TEST_F(DclinkDialog, InvalidIdentificationsStoreNothingAndUnreadableFieldsCountAsZero) {
  const DCPOLE_REC first = P1[1];
  struct Case {
    std::function<void(Dialog&)> act;
    const char* caption;
    const char* box;
  };
  const std::vector<Case> cases = {
      {[](Dialog& d) { click(d, dcdlg::APPLY); }, "Message", "Error(DCLink): Invalid HVDC identification!"},
      {[](Dialog& d) {
         edit(d, dcdlg::RECTIFIER, "99");
         click(d, dcdlg::APPLY);
       },
       "Message", "Invalid Rectifier Bus number"},
      {[](Dialog& d) {
         int s = 0;
         ui::DLG_USER_SELECT(d, dcdlg::RECTIFIER, item_starting(d, dcdlg::RECTIFIER, "     2"), s);
         click(d, dcdlg::APPLY);
       },
       "Message", "Error(DCLink): Invalid HVDC identification!"},
  };
  for (const Case& c : cases) {
    ui::BOXES_SHOWN_CLEAR();
    ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) { c.act(d); });
    DclinkRequest menu;
    DCLINK_DIALOG_OPEN(menu);
    EXPECT_TRUE(box_shown(c.caption, c.box)) << c.box;
    EXPECT_EQ(DCPOLE_COUNT(), 2) << c.box;
    expect_same_data(P1[1], first);
  }
  // A field that cannot be read shows its label and counts as 0; the other
  // fields are stored with it.
  ui::BOXES_SHOWN_CLEAR();
  ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
    choose_link(d, 1);
    edit(d, dcdlg::SET_POINT, "12x");
    edit(d, dcdlg::REC_ALPHA_SPEC, "30");
    click(d, dcdlg::APPLY);
  });
  DclinkRequest menu;
  DCLINK_DIALOG_OPEN(menu);
  EXPECT_TRUE(box_shown("Message", "Specif.Power"));
  EXPECT_EQ(DCPOLE_COUNT(), 2);
  EXPECT_EQ(P1[1].PD, 0.0);
  EXPECT_NEAR(P1[1].ALFA, 30.0 * 0.017453292519944444, 1e-15);
}

TEST_F(DclinkDialog, DeleteAsksFirst) {
  for (ui::BoxAnswer answer : {ui::BoxAnswer::NO, ui::BoxAnswer::YES}) {
    ui::BOXES_SHOWN_CLEAR();
    ui::HEADLESS_ANSWER_PUSH(answer);
    int left = -1;
    ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
      choose_link(d, 1);
      click(d, dcdlg::DELETE);
      int s = 0;
      left = ui::DLG_LIST_COUNT(d, dcdlg::LINKS, s);
    });
    DclinkRequest menu;
    DCLINK_DIALOG_OPEN(menu);
    EXPECT_TRUE(box_shown("Delete HVDC", "Are you sure you want to remove HVDC:     1   -     2    Pole: 1 ?"));
    EXPECT_EQ(left, answer == ui::BoxAnswer::YES ? 1 : 2);
  }
  ASSERT_EQ(DCPOLE_COUNT(), 1);
  EXPECT_EQ(P1[1].RECBUS, (EXTNUM{2, 0}));
}

TEST_F(DclinkDialog, ListLinesCarryTheirPositionAndTheReportListWritesReports) {
  const std::string line = DCLINK_LIST_LINE(2);
  EXPECT_EQ(line.substr(0, 53), "       2    TWO                  3    THREE        2 ");
  EXPECT_EQ(DCLINK_LIST_POSITION(line), 2);
  EXPECT_EQ(DCLINK_LIST_POSITION(std::string(120, ' ')), 0);

  ui::HEADLESS_DIALOG_SCRIPT(DCLINK_REPORT_DIALOG_ID, [](Dialog& d) {
    int s = 0;
    ui::DLG_USER_SELECT(d, dcdlg::REPORT_LINKS, item_starting(d, dcdlg::REPORT_LINKS, "       2"), s);
    ui::DLG_USER_SELECT(d, dcdlg::REPORT_LINKS, item_starting(d, dcdlg::REPORT_LINKS, "       1"), s);
  });
  FRAME_COMMAND(cmd::VIEW_DC_LINK_REPORT);
  int frames = 0;
  for (const std::string& l : ui::MSGWIN_LINES_SNAPSHOT()) frames += l.rfind(" " + std::string(82, '-'), 0) == 0 ? 1 : 0;
  EXPECT_EQ(frames, 4);
  EXPECT_FALSE(IS_TRUE(DIALOG_OPEN_FLAG.load()));
}

// A case of more than 99 links: the position written into each list line
// reads back whole, so choosing the 101st link shows that link and Delete
// asks about it, rather than leaving the link shown before on view.
TEST_F(DclinkDialog, LinksPastTheNinetyNinthAreChosenByTheirOwnLine) {
  for (int k = 3; k <= 101; ++k) {
    DCLINK_WORK = P1[1];
    DCLINK_WORK.AREANUM = k;
    DCLINK_WORK.INVBUS = EXTNUM{k % 2 == 0 ? 3 : 2, 0};
    int status = 0;
    HVDC_LINK_APPEND(status);
    ASSERT_EQ(status, 0) << k;
  }
  ASSERT_EQ(DCPOLE_COUNT(), 101);
  EXPECT_EQ(DCLINK_LIST_POSITION(DCLINK_LIST_LINE(101)), 101);
  std::vector<std::string> areas;
  ui::HEADLESS_ANSWER_PUSH(ui::BoxAnswer::NO);
  ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [&](Dialog& d) {
    for (int k : {1, 100, 2, 101}) {
      choose_link(d, k);
      areas.push_back(text(d, dcdlg::AREA));
    }
    click(d, dcdlg::DELETE);
  });
  DclinkRequest menu;
  DCLINK_DIALOG_OPEN(menu);
  EXPECT_EQ(areas, (std::vector<std::string>{"1", "100", "1", "101"}));
  // Link 101 runs from bus 1 to bus 2, link 100 to bus 3.
  EXPECT_TRUE(box_shown("Delete HVDC", "Are you sure you want to remove HVDC:     1   -     2    Pole: 1 ?"));
  EXPECT_EQ(DCPOLE_COUNT(), 101);
}

}  // namespace
}  // namespace kelvora::dlgtest
