// Reader of Anarede case files.
//
// The whole file, and the side files beside it, are read and every record
// decoded before any table changes: a damaged deck leaves the case in memory
// as it was. Then the tables are allocated afresh and the sections are
// stored in file order through the record parsers, the generating units and
// DC links are completed and the shunt side file is applied.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/ftext.h"
#include "core/messages.h"
#include "core/status.h"
#include "files/anarede/anarede.h"
#include "files/anarede/anarede_internal.h"
#include "files/case_network.h"
#include "files/ems/ems.h"
#include "files/text_lines.h"
#include "network/groups/area.h"
#include "network/branch/branch.h"
#include "network/bus/bus.h"
#include "network/case_base.h"
#include "network/groups/substation.h"
#include "network/bus/swing.h"
#include "platform/rt/rt.h"

namespace kelvora {

namespace {

using anaimpl::Kind;

struct Section {
  const char* name;
  Kind kind;
  int needs;  // 0 nothing, 1 buses read, 2 branches read
};

constexpr Section kSections[] = {
    {"DBAR", Kind::DBAR, 0}, {"DLIN", Kind::DLIN, 0}, {"DARE", Kind::DARE, 0}, {"DGLT", Kind::DGLT, 0},
    {"DGBT", Kind::DGBT, 0}, {"DGER", Kind::DGER, 1}, {"DSHL", Kind::DSHL, 2}, {"DCAR", Kind::DCAR, 1},
    {"DELO", Kind::DELO, 0}, {"DCLI", Kind::DCLI, 0}, {"DCBA", Kind::DCBA, 0}, {"DCNV", Kind::DCNV, 0},
    {"DCCV", Kind::DCCV, 0}, {"DINJ", Kind::DINJ, 1}, {"DCSC", Kind::DCSC, 2}, {"DCER", Kind::DCER, 1},
    {"DMOT", Kind::DMOT, 1}, {"DCTE", Kind::DCTE, 0}, {"DOPC", Kind::DOPC, 0}};

// Capacities of the fixed work tables, by the sections that fill them.
int capacity_of(Kind k) {
  switch (k) {
    case Kind::DELO: return ANA_DELO_CAPACITY;
    case Kind::DCBA: return ANA_DCBA_CAPACITY;
    case Kind::DCLI: return ANA_DCLI_CAPACITY;
    case Kind::DCNV:
    case Kind::DCCV: return ANA_DCNV_CAPACITY;
    case Kind::DGLT:
    case Kind::DGBT: return ANA_GROUP_CAPACITY;
    default: return 0;
  }
}

struct Step {
  enum class Type { SECTION, TITLE, WARN_BEFORE_DBAR, WARN_BEFORE_DLIN } type = Type::SECTION;
  const Section* section = nullptr;
  std::vector<ana::Record> records;
  std::string title;
};

struct Deck {
  std::vector<Step> steps;
  int buses = 0, branches = 0, generators = 0;
};

std::string upper4(std::string_view line) {
  std::string s(4, ' ');
  for (std::size_t i = 0; i < 4 && i < line.size(); ++i) {
    s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
  }
  return s;
}

int fail(int line_number) {
  MSG_WRITE_READ_ERROR(line_number);
  return status::READ_ERROR;
}

class Parser {
 public:
  explicit Parser(const std::vector<std::string>& lines) : in_(lines) {}

  int parse(Deck& d) {
    bool buses_read = false, branches_read = false;
    const int n = static_cast<int>(in_.size());
    while (pos_ < n) {
      const std::string& line = in_[static_cast<std::size_t>(pos_++)];
      if (!line.empty() && line[0] == '(') continue;
      const std::string code = upper4(line);
      if (code == "FIM ") break;
      if (code == "TITU") {
        if (pos_ >= n) return fail(n + 1);
        Step s;
        s.type = Step::Type::TITLE;
        // The title as the writer writes it, 120 columns.
        const std::string& t = in_[static_cast<std::size_t>(pos_++)];
        s.title = t.substr(0, std::min<std::size_t>(t.size(), 120));
        d.steps.push_back(std::move(s));
        continue;
      }
      const Section* sec = nullptr;
      for (const Section& c : kSections) {
        if (code == c.name) sec = &c;
      }
      if (sec == nullptr) continue;
      if ((sec->needs == 1 && !buses_read) || (sec->needs == 2 && !branches_read)) {
        // Its records are examined as headers and match nothing.
        Step s;
        s.type = sec->needs == 1 ? Step::Type::WARN_BEFORE_DBAR : Step::Type::WARN_BEFORE_DLIN;
        s.section = sec;
        d.steps.push_back(std::move(s));
        continue;
      }
      Step s;
      s.section = sec;
      const int st = section(*sec, s);
      if (st != 0) return st;
      if (sec->kind == Kind::DBAR) {
        buses_read = true;
        d.buses += static_cast<int>(s.records.size());
      }
      if (sec->kind == Kind::DLIN) {
        branches_read = true;
        d.branches += static_cast<int>(s.records.size());
      }
      if (sec->kind == Kind::DGER) d.generators += static_cast<int>(s.records.size());
      d.steps.push_back(std::move(s));
    }
    return 0;
  }

 private:
  int section(const Section& sec, Step& s) {
    const int n = static_cast<int>(in_.size());
    const int cap = capacity_of(sec.kind);
    // Room for the records up to the end line ("9999", or "99" of the group
    // sections).
    int end = pos_;
    for (; end < n; ++end) {
      const std::string& l = in_[static_cast<std::size_t>(end)];
      if (l.compare(0, 4, "9999") == 0 || (l.compare(0, 2, "99") == 0 && (l.size() == 2 || l[2] == ' '))) break;
    }
    s.records.reserve(static_cast<std::size_t>(end - pos_));
    for (;;) {
      // A deck that ends inside a section lacks the line after its last.
      if (pos_ >= n) return fail(n + 1);
      const std::string& line = in_[static_cast<std::size_t>(pos_++)];
      ana::Record r;
      const int d = anaimpl::DECODE(sec.kind, line, r);
      if (d == anaimpl::REC_COMMENT) continue;
      if (d == anaimpl::REC_END) return 0;
      if (d == anaimpl::REC_BAD) return fail(pos_);
      if (cap > 0 && ++filled_[static_cast<int>(sec.kind)] > cap) {
        MSG_FORMAT_LINE("('Error(Ana): More than ',I4,' ',A4,' records')", {cap, sec.name});
        return fail(pos_);
      }
      r.line = pos_;
      s.records.push_back(r);
    }
  }

  const std::vector<std::string>& in_;
  int pos_ = 0;
  int filled_[32] = {};
};

int store_section(const Step& s) {
  for (const ana::Record& r : s.records) {
    const int st = anaimpl::APPLY(s.section->kind, r);
    if (MSG_IS_SEVERE(st)) return st;
  }
  return 0;
}

int commit(const Deck& d, const anaimpl::UnitFile& units,
           const anaimpl::ShuntFile& shunts, bool sge) {
  int status = 0;
  CASE_SET_READ_SIZES(d.buses, (d.buses * 2) / 5, 1000, (d.buses * 3) / 5, d.branches + 300, 120);
  NETWORK_ALLOCATE(status);
  if (status != 0) return status;
  ANA_WORK_ALLOC(d.buses, d.generators, status);
  if (status != 0) return status;
  // Nothing of the previous case's areas may survive into this one.
  AREA_RESET_ALL();
  AREA_SET_INTERCHANGE_FLAG(L_FALSE);
  SWINGLIST_CLEAR();
  VLIMIT.set_count(0);
  VBASE.set_count(0);
  anaimpl::UNIT_DATA_AVAILABLE = false;

  for (const Step& s : d.steps) {
    switch (s.type) {
      case Step::Type::TITLE:
        CASE_TITLE = s.title;
        continue;
      case Step::Type::WARN_BEFORE_DBAR:
        MSG_FORMAT_LINE("('Warning(Ana): Cannot read ',A4,' before DBAR')", {s.section->name});
        continue;
      case Step::Type::WARN_BEFORE_DLIN:
        MSG_FORMAT_LINE("('Warning(Ana): Cannot read ',A4,' before DLIN')", {s.section->name});
        continue;
      case Step::Type::SECTION:
        break;
    }
    const Kind k = s.section->kind;
    if (k == Kind::DBAR) {
      anaimpl::BNT1_COMMIT(units);
      status = store_section(s);
      if (status != 0) return status;
      anaimpl::ANA_GEN_COMPLETE(status);
      if (MSG_IS_SEVERE(status)) return status;
      status = 0;
    } else if (k == Kind::DLIN) {
      for (int a = 1; a <= AREA_CAPACITY; ++a) {
        AREA[a].PDES = 0.0;
        AREA[a].TIEHEAD = 0;
        AREA[a].SWING = EXTNUM{};
      }
      status = store_section(s);
      if (status != 0) return status;
      BRANCH_LINK_ALL();
      AREA_REBUILD_LINKS();
      SUBST_NUMBER_BY_BFS();
    } else if (k == Kind::DGER) {
      status = store_section(s);
      if (status != 0) return status;
      if (!anaimpl::UNIT_DATA_AVAILABLE) anaimpl::ANA_DGER_APPLY();
    } else {
      if (k == Kind::DCTE) ANA_DCTE_BEGIN();
      status = store_section(s);
      if (status != 0) return status;
    }
  }

  anaimpl::ANA_DC_CONVERT();
  // A state-estimator case gets the shunt side file only once converted:
  // only then do the file's messages appear and a damaged file end the read.
  bool converted = false;
  status = SE_CONVERT_AFTER_READ(sge, converted);
  if (MSG_IS_ERROR(status)) return status;
  if (converted) anaimpl::SAGE_UNIT_COUNT_CHECK();
  if (!sge || converted) {
    if (sge) {
      anaimpl::SHUNT_DAT_REPORT(shunts);
      if (MSG_IS_ERROR(shunts.status)) return shunts.status;
    }
    anaimpl::SHUNT_DAT_COMMIT(shunts, status);
    if (MSG_IS_ERROR(status)) return status;
  }
  status = 0;
  int s = 0;
  ANA_WORK_FREE(false, s);
  return s;
}

}  // namespace

void ANA_PWF_READ(int unit, const std::filesystem::path& file_name, int& status) {
  status = 0;
  std::vector<std::string> lines;
  if (!READ_TEXT_LINES(unit, lines)) {
    status = fail(static_cast<int>(lines.size()) + 1);
    return;
  }
  Deck deck;
  Parser p(lines);
  status = p.parse(deck);
  if (status != 0) return;
  if (deck.buses < 1) {
    // An empty deck would replace the case by nothing.
    MSG_LINE("Error(Ana): No bus in the system.");
    status = status::READ_ERROR;
    return;
  }

  std::string ext = file_name.extension().string();
  for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::filesystem::path folder = file_name.parent_path();
  const bool sge = ext == ".SGE";
  const anaimpl::UnitFile units = anaimpl::BNT1_PARSE(folder / "Bnt1.dat");
  const anaimpl::ShuntFile shunts = anaimpl::SHUNT_DAT_PARSE(folder / "Shunt.dat");
  // A state-estimator case may not use the file: its word waits for the
  // conversion's answer.
  if (!sge) {
    anaimpl::SHUNT_DAT_REPORT(shunts);
    if (MSG_IS_ERROR(shunts.status)) {
      status = shunts.status;
      return;
    }
  }
  status = commit(deck, units, shunts, sge);  // the records point into `lines`
}

}  // namespace kelvora
