// The diagram and the data dialogs together, the dialogs run headless as
// the user fills them: a bar, a generator or a DC link placed from the
// Drawing menu takes the element the dialog stores, and the bus page's Draw
// button makes the next stroke in the drawing place that bus.

#include "../diagram/diagram_fixture.h"
#include "../dialogs/dialogs_test_support.h"
#include "dialogs/network/acdata.h"
#include "dialogs/network/dclink_dlg.h"
#include "network/case_base.h"
#include "steady/dclink.h"
#include "platform/ui/headless.h"
#include "shell/drawing_links.h"

namespace kelvora::diagramtest {
namespace {

// The kFrame ids are used on the frame dialog handed to a script, while the kBusPage and kGen ids
// belong to pages, which a script reaches through ACDATA_DIALOG(page).
constexpr int kFrameBusBox = 1003, kFrameArea = 1027, kFrameApply = 1002, kBusPageDraw = 1566, kBusPageKv = 1035;
constexpr int kGenId = 1380, kGenPg = 1387, kGenQg = 1388, kGenQmax = 1394, kGenQmin = 1392, kGenPmax = 1407,
              kGenPmin = 1390, kGenVspec = 1399, kGenApply = 1099;

// Each test starts from a freshly opened IEEE 14 case with no dialog scripts pending. The scripts
// and the draw handler are state outside the fixture, so TearDown clears both before the base
// class takes the diagram down.
class DrawingLinks : public DiagramTest {
 protected:
  void SetUp() override {
    DiagramTest::SetUp();
    open_ieee14();
    DRAWING_DIALOGS_LINK();
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
  }
  void TearDown() override {
    ui::HEADLESS_DIALOG_SCRIPTS_CLEAR();
    ACDATA_SET_DRAW_HANDLER({});
    DiagramTest::TearDown();
  }
  // A bar of an existing bus, placed as the bus page's Draw button does.
  static void bar_of(int number, int x, int y0, int y1) {
    // The request names an existing bus, so the stroke that follows needs no dialog script. The
    // bar is vertical at x from y0 to y1, and later clicks must fall on that line to hit it.
    DRW_REQUEST_PLACE(drwkind::BUS, BUS_FIND_INDEX(EXTNUM{number, 0}));
    drag(x, y0, x, y1);
  }
};

TEST_F(DrawingLinks, BarPlacedFromTheMenuTakesTheBusStoredInTheDialog) {
  // The user creates bus 120.3 in the dialog that the placing opens.
  ui::HEADLESS_DIALOG_SCRIPT(acdata_res::FRAME, [](ui::Dialog& frame) {
    int s = 0;
    // Number and name go into one box: 120.3 becomes the key EXTNUM{120, 3}, which the checks
    // below look up.
    ui::DLG_USER_EDIT(frame, kFrameBusBox, "   120.3 DRAWN", s);
    ui::DLG_USER_EDIT(frame, kFrameArea, "1", s);
    ui::DLG_USER_EDIT(ACDATA_DIALOG(acdata_res::BUS), kBusPageKv, "13.8", s);
    ui::DLG_USER_CLICK(frame, kFrameApply, s);
  });
  // The script has to be registered before this point, because the dialog opens and runs to its
  // end within the placing.
  DRW_CMD_PLACE(drwkind::BUS);
  drag(200, 100, 200, 300);
  // An ASSERT, since BUSD[1] is read next; the drawing's tables count from 1.
  ASSERT_EQ(BUSD.count(), 1);
  EXPECT_EQ(BUSD[1].BUS_KEY, (EXTNUM{120, 3}));
  EXPECT_NE(BUS_FIND_INDEX(EXTNUM{120, 3}), 0);
  EXPECT_EQ(DRW_EDIT_STATE, 0);
}

TEST_F(DrawingLinks, DrawButtonOfTheBusPagePlacesThatBus) {
  DATA_DIALOG_REQUEST request;
  request.bus = EXTNUM{9, 0};
  request.origin = DLG_ORIGIN_ELEMENT;
  request.first_page = ACDATA_PAGE_BUS;
  // Only Draw is clicked and nothing is applied, as bus 9 is already in the case.
  ui::HEADLESS_DIALOG_SCRIPT(acdata_res::FRAME, [](ui::Dialog&) {
    int s = 0;
    ui::DLG_USER_CLICK(ACDATA_DIALOG(acdata_res::BUS), kBusPageDraw, s);
  });
  ACDATA_DIALOG_OPEN(request);
  // State 2 with kind BUS means the placing still waits for its stroke after the dialog has
  // returned; a finished placing leaves state 0.
  EXPECT_EQ(DRW_EDIT_STATE, 2);
  EXPECT_EQ(DRW_ACTIVE_KIND, drwkind::BUS);
  // Counted after the bus dialog has been shown, so the comparison below sees only dialogs opened
  // by the stroke.
  const std::size_t shown = ui::HEADLESS_DIALOGS_SHOWN().size();
  drag(400, 100, 400, 300);
  ASSERT_EQ(BUSD.count(), 1);
  EXPECT_EQ(BUSD[1].BUS_KEY.main, 9);
  EXPECT_EQ(ui::HEADLESS_DIALOGS_SHOWN().size(), shown);  // no dialog: the element was given
}

TEST_F(DrawingLinks, GeneratorPlacedFromTheMenuTakesTheUnitStoredOnTheGenPage) {
  bar_of(9, 400, 100, 300);
  ASSERT_EQ(BUSD.count(), 1);
  // The case brings units of its own, so the test checks for one more than this count.
  const int units = GENUNIT_COUNT;
  // Bus 9 has no unit: the user types one in the dialog the placing opens.
  ui::HEADLESS_DIALOG_SCRIPT(acdata_res::FRAME, [](ui::Dialog&) {
    int s = 0;
    ui::Dialog& p = ACDATA_DIALOG(acdata_res::GEN);
    const std::pair<int, const char*> fields[] = {{kGenId, "3"},     {kGenPg, "20"},   {kGenQg, "5"},
                                                  {kGenQmax, "30"},  {kGenQmin, "-10"}, {kGenPmax, "50"},
                                                  {kGenPmin, "0"},   {kGenVspec, "1.05"}};
    for (const auto& [id, value] : fields) ui::DLG_USER_EDIT(p, id, value, s);
    ui::DLG_USER_CLICK(p, kGenApply, s);
  });
  DRW_CMD_PLACE(drwkind::GENERATOR);
  // The point lies on the bar of bus 9 (x 400, y 100 to 300), which gives the generator its bus
  // and its ATTACH_X of 400.
  click(400, 240);
  EXPECT_EQ(DRW_EDIT_STATE, 0);
  ASSERT_EQ(GENUNIT_COUNT, units + 1);
  // Unit ids are two characters wide and padded with a blank, so the typed "3" is found as "3 ".
  // Index 0 means no such unit.
  const int u = GEN_FIND_UNIT(EXTNUM{9, 0}, FText<2>("3 "));
  ASSERT_NE(u, 0);
  // The unit is stored per unit of the system base: 20 MW on 100 MVA is held as 0.2, and
  // multiplying by the base gives the typed value back.
  EXPECT_NEAR(GENUNIT[u].PGEN * SYSTEM_BASE_MVA, 20.0, 1e-9);
  EXPECT_NEAR(GENUNIT[u].QMAX * SYSTEM_BASE_MVA, 30.0, 1e-9);
  ASSERT_EQ(GEND.count(), 1);
  EXPECT_EQ(GEND[1].BUS_KEY, (EXTNUM{9, 0}));
  EXPECT_EQ(GEND[1].ELEMENT_ID, ID2_OF("3 "));
  EXPECT_EQ(GEND[1].ATTACH_X, 400);
}

TEST_F(DrawingLinks, DcLinkDrawnFromTheMenuTakesThePoleStoredInTheDcDataDialog) {
  bar_of(4, 200, 100, 300);
  bar_of(7, 400, 100, 300);
  ASSERT_EQ(BUSD.count(), 2);
  // With no pole beforehand, P1[1] below can only be the one the dialog stores.
  ASSERT_EQ(DCPOLE_COUNT(), 0);
  ui::HEADLESS_DIALOG_SCRIPT(DCLINK_DIALOG_ID, [](ui::Dialog& d) {
    int s = 0;
    // The bus number is right-aligned in six columns, so the leading blanks keep "     4" from
    // matching bus 14, which would read "    14".
    ui::DLG_USER_SELECT(d, dcdlg::RECTIFIER, dlgtest::item_starting(d, dcdlg::RECTIFIER, "     4"), s);
    ui::DLG_USER_SELECT(d, dcdlg::INVERTER, dlgtest::item_starting(d, dcdlg::INVERTER, "     7"), s);
    ui::DLG_USER_EDIT(d, dcdlg::POLE, "1", s);
    ui::DLG_USER_CLICK(d, dcdlg::MODE_POWER_INV, s);
    const std::pair<int, const char*> fields[] = {
        {dcdlg::AREA, "1"},          {dcdlg::ZONE, "1"},           {dcdlg::SET_POINT, "30"},
        {dcdlg::DC_VOLTAGE, "100"},  {dcdlg::CONVERTERS, "1"},     {dcdlg::VBASE, "138"},
        {dcdlg::R_LINE, "2"},        {dcdlg::REC_XC, "0.01"},      {dcdlg::REC_TAP_MIN, "0.9"},
        {dcdlg::REC_TAP_MAX, "1.1"}, {dcdlg::REC_ALPHA_SPEC, "16"}, {dcdlg::REC_ALPHA, "16"},
        {dcdlg::REC_ALPHA_MIN, "6"}, {dcdlg::REC_PBASE, "100"},    {dcdlg::INV_XC, "0.02"},
        {dcdlg::INV_TAP_MIN, "0.8"}, {dcdlg::INV_TAP_MAX, "1.25"}, {dcdlg::INV_GAMMA_SPEC, "19"},
        {dcdlg::INV_GAMMA, "19"},    {dcdlg::INV_PBASE, "100"}};
    for (const auto& [id, value] : fields) ui::DLG_USER_EDIT(d, id, value, s);
    ui::DLG_USER_CLICK(d, dcdlg::APPLY, s);
  });
  DRW_CMD_PLACE(drwkind::DCLINK);
  // At y 200 the two clicks meet the bars of bus 4 and then bus 7, the same order as the rectifier
  // and inverter chosen in the dialog.
  click(200, 200);
  click(400, 200);
  EXPECT_EQ(DRW_EDIT_STATE, 0);
  ASSERT_EQ(DCPOLE_COUNT(), 1);
  EXPECT_EQ(P1[1].RECBUS, (EXTNUM{4, 0}));
  EXPECT_EQ(P1[1].INVBUS, (EXTNUM{7, 0}));
  EXPECT_NEAR(P1[1].PD, 0.3, 1e-12);  // 30 MW on 100 MVA
  ASSERT_EQ(DCLINKD.count(), 1);
  EXPECT_EQ(DCLINKD[1].BUS1_KEY, (EXTNUM{4, 0}));
  EXPECT_EQ(DCLINKD[1].BUS2_KEY, (EXTNUM{7, 0}));
  EXPECT_EQ(DCLINKD[1].CIRCUIT_ID, ID2_OF("1 "));
}

}  // namespace
}  // namespace kelvora::diagramtest
