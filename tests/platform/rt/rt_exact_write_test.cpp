// Formatted writes that keep every value: a real stays in its field's format
// wherever that text reads back to the value kept (through the reader's
// conversion when the item names one), and only a value the field would cut
// or could not hold is written as the shortest text that gives it back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rt/rt.h"

namespace rt = kelvora::rt;

namespace {

// The number a list-directed read makes of a written field.
double read(const std::string& text) {
  double x = 0.0;
  const rt::Target t[] = {rt::Target::of(x)};
  EXPECT_EQ(rt::LIST_READ(text, t), rt::IOSTAT_OK) << text;
  return x;
}

TEST(RtExactWrite, FieldsKeepTheirFormatWhereItReadsBackAndWidenOnlyWhereItWouldNot) {
  constexpr double kDegToRad = 3.14159265359 / 180.0;
  const double kept_mw = 0.57, kept_hz = 7.00005 / 100.0;
  const struct {
    const char* format;
    rt::Value value;
    const char* text;
    double kept;
  } cases[] = {
      // The format holds the value.
      {"(F11.4)", rt::Value(57.0), "    57.0000", 57.0},
      {"(F10.3)", rt::Value(-0.031), "    -0.031", -0.031},
      // 0.57 on a 100 MVA base is 56.99999999999999 MW, yet "57.0000" gives
      // 0.57 back through the reader's division.
      {"(F11.4)", rt::Value::scaled(kept_mw, 100.0), "    57.0000", kept_mw},
      // The format would cut the value: its shortest exact text, in the field.
      {"(F11.4)", rt::Value::scaled(kept_hz, 100.0), "    7.00005", kept_hz},
      {"(F10.3)", rt::Value(0.17147), "   0.17147", 0.17147},
      {"(F9.2)", rt::Value(12.345), "   12.345", 12.345},
      {"(F15.7)", rt::Value(0.0412345678), "   0.0412345678", 0.0412345678},
      // Too wide for the field: whole, after a blank that keeps it apart.
      {"(F9.2)", rt::Value(12345678.5), " 12345678.5", 12345678.5},
      {"(F5.1)", rt::Value(1.0e20), " 1e+20", 1.0e20},
      // Degrees read back through the reader's factor: the text that gives
      // the very radians.
      {"(F9.4)", rt::Value::converted(30.0, 30.0 * kDegToRad, kDegToRad), "  30.0000", 30.0 * kDegToRad},
      // A single-precision value need only give back its float.
      {"(F10.5)", rt::Value(1.1f), "   1.10000", 1.1f},
      {"(F10.5)", rt::Value(1.234567f), "  1.234567", 1.234567f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.text);
    const std::string text = rt::FMT_EXACT(c.format, {c.value});
    EXPECT_EQ(text, c.text);
    if (c.value.single_precision()) {
      EXPECT_EQ(static_cast<float>(c.value.kept_from(read(text))), static_cast<float>(c.kept));
    } else {
      EXPECT_EQ(c.value.kept_from(read(text)), c.kept);
    }
  }
}

// Several values in one record: only the one its field cuts is widened, and
// with a tolerance (values passing conversions the items do not name) a
// text within it keeps its format; fields of a solved state keep theirs
// unless they overflow.
TEST(RtExactWrite, OnlyTheValueConcernedIsWidenedAndToleranceAndStateFieldsAreHonoured) {
  const rt::Value items[] = {0.000035, 0.1, 1.0 + 1e-12, 1.23456};
  std::vector<std::string> records;
  rt::ExactWrite exact;
  ASSERT_EQ(rt::FORMAT_WRITE_EXACT("(F9.5,',',F9.5,',',F9.5,',',F9.3)", items, records, exact), rt::IOSTAT_OK);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "  3.5e-05,  0.10000, 1.000000000001,  1.23456");
  EXPECT_EQ(exact.finer, 3);
  EXPECT_EQ(exact.too_wide, 0);

  rt::ExactWrite loose;
  loose.tolerance = 1e-9;
  static constexpr int kState[] = {3};
  loose.state_fields = kState;
  records.clear();
  ASSERT_EQ(rt::FORMAT_WRITE_EXACT("(F9.5,',',F9.5,',',F9.5,',',F9.3)", items, records, loose), rt::IOSTAT_OK);
  EXPECT_EQ(records[0], "  3.5e-05,  0.10000,  1.00000,    1.235");
  EXPECT_EQ(loose.finer, 1);
}

}  // namespace
