#pragma once
// The options dialog "Default Options and Paramters Values": report items,
// the normal power-flow settings, report voltage limits, constant-power
// voltage thresholds, integration parameters and, for display only, the
// network-check limits. Changes last until the program ends; the parameter
// file is never written.

namespace kelvora {

inline constexpr int OPTIONS_DIALOG_ID = 105;
inline constexpr int OPTIONS_PAGE_REPORT = 108;
inline constexpr int OPTIONS_PAGE_PF = 109;
inline constexpr int OPTIONS_PAGE_TDS = 130;
inline constexpr int OPTIONS_PAGE_NETWORK = 169;
inline constexpr int OPTIONS_TAB = 1013;
inline constexpr int OPTIONS_APPLY_BUTTON = 1017;

// Opens the dialog modally; returns when it is closed.
void OPTIONS_DIALOG();

}  // namespace kelvora
