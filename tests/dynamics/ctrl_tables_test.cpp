// The parameter tables of the controller families (exciters, governors,
// stabilisers, excitation limiters) say what every value is and in which
// unit, so a row without them, with a unit that contradicts its title, or
// shifted against its neighbours (and so giving its value another's default
// and check) gives itself away.

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dynamics/models/controllers/ctrl_param.h"
#include "dynamics/models/exciters/exciter_frame.h"
#include "dynamics/models/governors/gov_frame.h"
#include "dynamics/models/stabilisers/limiter_frame.h"
#include "dynamics/models/stabilisers/stabiliser_frame.h"

namespace kelvora {
namespace {

struct Table {
  std::string model;
  std::span<const CtrlParam> rows;
};

std::vector<Table> every_table() {
  std::vector<Table> t;
  auto two = [](const char* family, int type) {
    return std::string(family) + (type < 10 ? "0" : "") + std::to_string(type);
  };
  for (int type = 1; type <= 27; ++type) {
    const ExcModel* m = EXC_MODEL_OF(type);
    EXPECT_NE(m, nullptr) << "exciter " << type;
    if (m != nullptr) t.push_back({two("AVR", type), m->params});
  }
  for (int type = 1; type <= 16; ++type) {
    const GovModel* m = GOV_MODEL_OF(type);
    EXPECT_NE(m, nullptr) << "governor " << type;
    if (m != nullptr) t.push_back({two("GOV", type), m->params});
  }
  for (int type = 1; type <= 7; ++type) {
    const PssModel* m = PSS_MODEL_OF(type);
    EXPECT_NE(m, nullptr) << "stabiliser " << type;
    if (m != nullptr) t.push_back({two("PS", type), m->reals});
  }
  for (int type = 1; type <= 3; ++type) {
    const UelModel* m = UEL_MODEL_OF(type);
    EXPECT_NE(m, nullptr) << "UEL " << type;
    if (m != nullptr) t.push_back({two("UEL", type), m->values});
  }
  for (int type = 1; type <= 2; ++type) {
    const OelModel* m = OEL_MODEL_OF(type);
    EXPECT_NE(m, nullptr) << "OEL " << type;
    if (m != nullptr) t.push_back({two("OEL", type), m->values});
  }
  return t;
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The title's name without what follows it: "Tp2(s)>0" -> "Tp2", "Pmin(pu)" -> "Pmin".
std::string_view name_of(std::string_view title) { return title.substr(0, title.find_first_of("(<>.")); }

TEST(ControllerTables, EveryValueSaysWhatItIsInTheUnitItsTitleShows) {
  const std::set<std::string_view> units = {"", "s", "pu", "pu/s", "1/s", "s^2", "MW", "Mvar"};
  int rows = 0;
  for (const Table& t : every_table()) {
    std::set<std::string_view> meanings;
    for (const CtrlParam& p : t.rows) {
      SCOPED_TRACE(t.model + " " + p.title);
      ++rows;
      ASSERT_NE(p.unit, nullptr);
      ASSERT_NE(p.meaning, nullptr);
      const std::string_view title = p.title, unit = p.unit, meaning = p.meaning;
      EXPECT_GE(meaning.size(), 5u);
      EXPECT_NE(meaning.front(), ' ');
      EXPECT_NE(meaning.back(), ' ');
      EXPECT_TRUE(units.count(unit)) << unit;
      // The unit is its own column, not part of the meaning.
      EXPECT_FALSE(ends_with(meaning, ")") && has(meaning, "(" + std::string(unit) + ")")) << meaning;
      // Each value of a type is a different thing.
      EXPECT_TRUE(meanings.insert(meaning).second) << "meaning repeated: " << meaning;
      if (has(title, "(s)")) {
        EXPECT_EQ(unit, "s");
      }
      if (has(title, "(pu)")) {
        EXPECT_EQ(unit, "pu");
      }
      // A row moved against its neighbours gives itself away: a time constant
      // described as something else, the lower of a pair as the upper.
      const std::string_view name = name_of(title);
      if (has(title, "(s)") && name.front() == 'T') {
        EXPECT_TRUE(has(meaning, "time")) << meaning;
      }
      if (ends_with(name, "min")) {
        EXPECT_FALSE(has(meaning, "upper")) << meaning;
      }
      if (ends_with(name, "max")) {
        EXPECT_FALSE(has(meaning, "lower")) << meaning;
      }
    }
  }
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace kelvora
