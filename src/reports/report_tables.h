#pragma once
// Inside the report builder: the helpers every table uses and one builder
// per table (or family of tables). Each builder writes its element kind,
// titles and modes, sizes the buffer and fills the rows in the order in which
// it visits its source table.

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/extnum.h"
#include "platform/rt/rt.h"
#include "reports/report_buffer.h"

namespace kelvora::repbuild {

inline constexpr double kDeg = 57.29577951307855;  // 180 / 3.14159265359

// Titles COLNAME(1..n) and modes MODE(1..) of the buffer's header.
void titles(ReportBuffer& b, std::initializer_list<const char*> names);
void modes(ReportBuffer& b, std::initializer_list<int> m);
// Sizes the buffer (key mode 0); false when no row may be written.
bool select(ReportBuffer& b, int rows, int columns, int& status);

// A text placed from the first character of its field, cut to the field.
template <std::size_t N>
void put(FText<N>& field, std::string_view text) {
  field = text;
}
// A formatted write into the field.
template <std::size_t N>
void putf(FText<N>& field, std::string_view format, std::initializer_list<rt::Value> items) {
  field = rt::FMT(format, items);
}
inline const char* on_off(int flag) { return (flag & 1) != 0 ? "ON" : "OFF"; }

// The bus of an extended number (0 when none has it) and its name (blank then).
int bus_index(const EXTNUM& num);
FText<12> bus_name(const EXTNUM& num);
// From bus, its name, to bus with circuit (A9,' # ',A2), its name, the
// branch's area (I3) and zone (I4): the key and cells 1 to 5.
void branch_identity(REPORT_ROW& row, int branch);

// Input data (group 1).
void bus_data(ReportBuffer& b, int& status);
void load_unit_data(ReportBuffer& b, int& status);
void gen_unit_data(ReportBuffer& b, int& status);
void shunt_data(ReportBuffer& b, int& status);
void line_data(ReportBuffer& b, int& status);
void transformer_data(ReportBuffer& b, int& status);
void hvdc_data(ReportBuffer& b, int& status);
// Machine models (group 2).
void machine_data(ReportBuffer& b, int& status);

// Power flow (group 3), by item 1..15.
void power_flow_table(int item, ReportBuffer& b, int& status);

// Time domain (group 4), item 0 the summary.
void time_domain_table(int item, ReportBuffer& b, int& status);

// Static contingency (group 5), item 0 the summary.
void static_ctg_table(int item, ReportBuffer& b, int& status);

}  // namespace kelvora::repbuild
