// The diagram and the AC Data dialog together, the dialog run headless as
// the user fills it: a bar placed from the Drawing menu takes the bus the
// dialog stores, and the bus page's Draw button makes the next stroke in the
// drawing place that bus.

#include "../diagram/diagram_fixture.h"
#include "dialogs/network/acdata.h"
#include "platform/ui/headless.h"
#include "shell/drawing_links.h"

namespace kelvora::diagramtest {
namespace {

constexpr int kFrameBusBox = 1003, kFrameArea = 1027, kFrameApply = 1002, kBusPageDraw = 1566, kBusPageKv = 1035;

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
};

TEST_F(DrawingLinks, BarPlacedFromTheMenuTakesTheBusStoredInTheDialog) {
  // The user creates bus 120.3 in the dialog that the placing opens.
  ui::HEADLESS_DIALOG_SCRIPT(acdata_res::FRAME, [](ui::Dialog& frame) {
    int s = 0;
    ui::DLG_USER_EDIT(frame, kFrameBusBox, "   120.3 DRAWN", s);
    ui::DLG_USER_EDIT(frame, kFrameArea, "1", s);
    ui::DLG_USER_EDIT(ACDATA_DIALOG(acdata_res::BUS), kBusPageKv, "13.8", s);
    ui::DLG_USER_CLICK(frame, kFrameApply, s);
  });
  DRW_CMD_PLACE(drwkind::BUS);
  drag(200, 100, 200, 300);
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
  ui::HEADLESS_DIALOG_SCRIPT(acdata_res::FRAME, [](ui::Dialog&) {
    int s = 0;
    ui::DLG_USER_CLICK(ACDATA_DIALOG(acdata_res::BUS), kBusPageDraw, s);
  });
  ACDATA_DIALOG_OPEN(request);
  EXPECT_EQ(DRW_EDIT_STATE, 2);
  EXPECT_EQ(DRW_ACTIVE_KIND, drwkind::BUS);
  const std::size_t shown = ui::HEADLESS_DIALOGS_SHOWN().size();
  drag(400, 100, 400, 300);
  ASSERT_EQ(BUSD.count(), 1);
  EXPECT_EQ(BUSD[1].BUS_KEY.main, 9);
  EXPECT_EQ(ui::HEADLESS_DIALOGS_SHOWN().size(), shown);  // no dialog: the element was given
}

}  // namespace
}  // namespace kelvora::diagramtest
