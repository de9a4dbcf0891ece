#pragma once
// Text reports of a solved power flow: the system summary, the over- and
// undervoltage and Mvar generation lists, the bus-by-bus branch-flow report,
// the branch-loading and area-interchange reports and the HVDC converter
// lines. They read the tables as the last power flow left them and change
// nothing. Unit 6 on the master is the message window; any other unit is a
// file the caller has opened (rt units).
//
// Reports that list buses go in bus-number order: main numbers 1..999999 in
// turn and, for each, its buses in increasing sub-number. A main number whose
// buses all carry sub-numbers (no plain bus of that number) is listed too.

#include <string>

namespace kelvora {

inline constexpr double RAD_TO_DEG = 57.29577951307855;

// Lines formatted into the shared message line and handed to the unit.
void REPORT_SYSTEM_SUMMARY(int unit);
// Lines written with a formatted write straight to the unit.
void REPORT_OVERVOLTAGE(int unit);
void REPORT_UNDERVOLTAGE(int unit);
void REPORT_MVAR_GENERATION(int unit);

// Bus block of one bus, then, when flags is true (bit 0), one line per branch
// at the bus. A bus index outside the table writes nothing.
void REPORT_BRANCH_FLOWS(int unit, int bus, int flags);
void REPORT_BUS_DETAIL(int unit, int bus);
// Every bus whose name contains text (upper-cased in place, leading and
// trailing blanks ignored), in internal order, on unit 6.
void REPORT_FLOWS_BY_NAME(std::string& text, int flags);
void REPORT_FLOWS_MONITORED(int unit, int flags);

void REPORT_BRANCH_LOADING(int unit);
void REPORT_AREA_INTERCHANGE(int unit);
// The two converter lines of DC pole k; nothing for a pole index outside the table.
void REPORT_HVDC_CONVERTERS(int unit, int pole);

}  // namespace kelvora
