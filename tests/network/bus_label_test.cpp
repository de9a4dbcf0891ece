// Bus and branch label texts, the one-line diagram quantities and the bus
// field of static-contingency events.

#include <gtest/gtest.h>

#include "bus_fixture.h"

namespace kelvora {
namespace {

using bustest::add_bus;
using bustest::new_network;

// These tests compare label texts character by character, since the layouts have fixed columns:
// six for the main number, three for the dot and sub-number, then a 12-character name after a
// space. Labels built from bus indices are parsed back into numbers, names and circuit, so the two
// directions must agree on the columns. The diagram texts and the contingency field start from a
// bus number or name instead.
TEST(BusLabels, LayoutsAndInvalid) {
  new_network();
  ASSERT_EQ(add_bus(1234, 0, 0, 1, 1, 138.0, "NORTH"), 0);
  ASSERT_EQ(add_bus(1234, 5, 0, 1, 1, 138.0, "NORTH B"), 0);
  ASSERT_EQ(add_bus(1234, 12, 0, 1, 1, 138.0, "NORTH C"), 0);
  EXPECT_EQ(BUS_LABEL_TEXT(1).str(), "  1234   ");
  EXPECT_EQ(BUS_LABEL_TEXT(2).str(), "  1234.5 ");
  EXPECT_EQ(BUS_LABEL_TEXT(3).str(), "  1234.12");

  std::string text;
  BUS_FORMAT_NUMBER_NAME(1, text);
  EXPECT_EQ(text, "  1234    NORTH       ");
  // The x characters show that an invalid index overwrites the whole text: INVALID plus 23 blanks
  // fills all 30 places.
  text.assign(30, 'x');
  BUS_FORMAT_NUMBER_NAME(0, text);
  EXPECT_EQ(text, "INVALID" + std::string(23, ' '));
  text.clear();
  BUS_UNIT_LABEL_TEXT(2, "G1", text);
  EXPECT_EQ(text, "  1234.5  NORTH B      G1");
  text.clear();
  BUS_UNIT_LABEL_TEXT(-1, "G1", text);
  EXPECT_EQ(text, "INVALID" + std::string(18, ' '));
  text.clear();
  BRANCH_LABEL_FROM_BUSES(1, 3, "2", text);
  EXPECT_EQ(text, "  1234    NORTH          1234.12 NORTH C      2 ");

  EXTNUM from{}, to{};
  FText<12> from_name, to_name;
  FText<2> ckt;
  BRANCH_LABEL_PARSE(text, from, to, from_name, to_name, ckt);
  EXPECT_EQ(from, (EXTNUM{1234, 0}));
  EXPECT_EQ(to, (EXTNUM{1234, 12}));
  EXPECT_EQ(to_name, std::string_view("NORTH C"));
  EXPECT_EQ(ckt, std::string_view("2"));
  // Letters in the number field give main number 0, and the other end is still read, because each
  // field is taken from its own columns.
  BRANCH_LABEL_PARSE("  ABCD    NORTH          1234.12 NORTH C      2 ", from, to, from_name, to_name, ckt);
  EXPECT_EQ(from.main, 0);
  EXPECT_EQ(to, (EXTNUM{1234, 12}));

  EXTNUM num{};
  FText<2> id;
  BUS_UNIT_TEXT_PARSE("  1234.5  NORTH B      G1", num, from_name, id);
  EXPECT_EQ(num, (EXTNUM{1234, 5}));
  EXPECT_EQ(from_name, std::string_view("NORTH B"));
  EXPECT_EQ(id, std::string_view("G1"));
}

TEST(BusLabels, TypeText) {
  // The starting text matches no result, so the first check can pass only if the call wrote it.
  FText<3> t(std::string_view("???"));
  BUS_TYPE_TEXT(0, t);
  EXPECT_EQ(t.str(), " PQ");
  BUS_TYPE_TEXT(2, t);
  EXPECT_EQ(t.str(), " PV");
  BUS_TYPE_TEXT(3, t);
  EXPECT_EQ(t.str(), " SW");
  // Type 7 gives the same text as the swing type 3.
  BUS_TYPE_TEXT(7, t);
  EXPECT_EQ(t.str(), " SW");
}

TEST(BusLabels, DiagramQuantities) {
  new_network();
  ASSERT_EQ(add_bus(77, 0, 0, 1, 1, 138.0, "WEST"), 0);
  BUS[1].UM = 1.02;
  // The power texts scale with the squared voltage. Writing UM directly does not update U2, so the
  // test sets both to match.
  BUS[1].U2 = 1.02 * 1.02;
  BUS[1].UA = -0.1;
  BUS[1].GS = 0.1;
  BUS[1].BS = -0.5;
  struct {
    int item;
    const char* text;
  } cases[] = {
      // -0.1 rad = -5.7296 degrees; 100 MVA x 0.1 x 1.0404 = 10.404 MW; 100 x -0.5 x 1.0404 = -52.02 Mvar.
      {1, "    77   "}, {2, "    77   -WEST        "}, {3, "  1.020/   -5.73"}, {4, " 1.020 pu"},
      {5, "      10.4MW"}, {6, "     -52.0MVAR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    std::string text;
    BUS_INFO_TEXT(EXTNUM{77, 0}, c.item, text);
    EXPECT_EQ(text, c.text);
  }
  // An item number without a text, such as 9, leaves the caller's string as it was.
  std::string text = "keep";
  BUS_INFO_TEXT(EXTNUM{77, 0}, 9, text);
  EXPECT_EQ(text, "keep");
  text.clear();
  BUS_INFO_TEXT(EXTNUM{78, 0}, 1, text);
  EXPECT_NE(text.find("Invalid"), std::string::npos);
}

TEST(BusLabels, ContingencyBusField) {
  new_network();
  ASSERT_EQ(add_bus(1234, 0, 0, 1, 1, 138.0, "HARBOUR"), 0);
  ASSERT_EQ(add_bus(1234, 2), 0);
  ASSERT_EQ(add_bus(5, 0, 0, 1, 1, 138.0, "123456789"), 0);
  struct {
    const char* field;
    EXTNUM num;
  } cases[] = {
      {"    1234    ", {1234, 0}}, {"1234.2      ", {1234, 2}}, {"HARBOUR     ", {1234, 0}},
      {"123456789   ", {5, 0}},    {"987654321   ", {0, 0}},     {"            ", {0, 0}},
      {"  UNKNOWN   ", {0, 0}},
  };
  // A field can hold a number or a name. The digits 123456789 match no bus number here but are the
  // name of bus 5, so that bus is found, while 987654321 matches neither and gives 0.0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    FText<12> field(std::string_view(c.field));
    EXPECT_EQ(PFCTG_PARSE_BUS_FIELD(field), c.num);
  }
  // Parsing also rewrites the caller's field, moving the text to the left edge and padding it with
  // blanks to 12 characters.
  FText<12> field(std::string_view("   1234"));
  PFCTG_PARSE_BUS_FIELD(field);
  EXPECT_EQ(field.str(), "1234        ");
}

}  // namespace
}  // namespace kelvora
