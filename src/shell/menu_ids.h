#pragma once
// Command identifiers of the main menu, the accelerator keys, the tool bar and
// the windows' context menus. The values are those of the menu resources, so
// saved layouts and the child windows' own command lists keep matching; code
// names them from here, never by number.

namespace kelvora::cmd {

// ---- File
inline constexpr int FILE_NEW = 4130;
inline constexpr int FILE_OPEN = 201;
inline constexpr int FILE_SAVE = 202;
inline constexpr int FILE_PAGE_SETUP = 4199;
inline constexpr int FILE_PRINT = 204;
inline constexpr int FILE_FTP = 4242;
inline constexpr int FILE_RECENT_1 = 4225;   // the recent files, newest first
inline constexpr int FILE_RECENT_2 = 4226;
inline constexpr int FILE_RECENT_3 = 4227;
inline constexpr int FILE_RECENT_4 = 4228;
inline constexpr int FILE_EXIT = 205;

// ---- Edit
inline constexpr int EDIT_COPY = 4038;
inline constexpr int EDIT_AC_COMPONENTS = 4076;
inline constexpr int EDIT_DC_LINK = 4080;
inline constexpr int EDIT_CASE_IDENTIFICATION = 4298;
inline constexpr int EDIT_CPF_DATA = 4133;
inline constexpr int EDIT_CONTINGENCY_DATA = 4134;
inline constexpr int EDIT_SENSITIVITY_DATA = 4274;
inline constexpr int EDIT_BUS_SPLIT = 4256;
inline constexpr int EDIT_BUS_MERGE = 4257;
inline constexpr int EDIT_EVENTS = 4240;
inline constexpr int EDIT_PLOTTINGS = 4113;
inline constexpr int EDIT_CRITERIA = 4150;
inline constexpr int EDIT_SYNCHRONOUS_MACHINE = 4059;
inline constexpr int EDIT_ALL_MODELS = 4299;
inline constexpr int EDIT_CDU = 4093;
inline constexpr int EDIT_GROUPS = 4275;
inline constexpr int EDIT_REPORT_FILTER = 4276;
inline constexpr int EDIT_USER_VARIABLES = 4277;
inline constexpr int EDIT_USER_REPORTS = 4273;
// Edit > Drawing
inline constexpr int DRAW_BUS = 4048;
inline constexpr int DRAW_LINE = 4049;
inline constexpr int DRAW_TRANSFORMER = 4054;
inline constexpr int DRAW_GENERATOR = 4050;
inline constexpr int DRAW_SERIES_CAPACITOR = 4056;
inline constexpr int DRAW_LOAD = 4055;
inline constexpr int DRAW_DC_LINK = 4057;
inline constexpr int DRAW_VARIABLE_SHUNT = 4052;
inline constexpr int DRAW_FIXED_SHUNT = 4051;
inline constexpr int DRAW_OUTPUT_LABEL = 4058;
inline constexpr int DRAW_DELETE = 4169;
inline constexpr int DRAW_ZOOM_IN = 4206;
inline constexpr int DRAW_ZOOM_OUT = 4207;
inline constexpr int DRAW_REFRESH = 4238;
inline constexpr int DRAW_PROPERTIES = 4247;
// Edit > Drawing > Scenario
inline constexpr int SCENARIO_NEW = 4159;
inline constexpr int SCENARIO_APPLY = 4160;
inline constexpr int SCENARIO_DELETE = 4161;
// Edit > Script
inline constexpr int SCRIPT_UNDO = 4263;
inline constexpr int SCRIPT_CLEAR = 4261;
inline constexpr int SCRIPT_CUT = 4264;
inline constexpr int SCRIPT_COPY = 4265;
inline constexpr int SCRIPT_PASTE = 4266;
inline constexpr int SCRIPT_SELECT_ALL = 4267;

// ---- View
inline constexpr int VIEW_DRAWING_EDITOR = 4205;
inline constexpr int VIEW_SCRIPT_EDITOR = 4260;
inline constexpr int VIEW_REPORT_TABLES = 4203;
inline constexpr int VIEW_DC_LINK_REPORT = 4278;
inline constexpr int VIEW_SYSTEM_SUMMARY = 4230;
inline constexpr int VIEW_AREAS_SUMMARY = 4232;
inline constexpr int VIEW_LOADED_FILES = 4237;

// ---- Run
inline constexpr int RUN_NEWTON = 4115;
inline constexpr int RUN_SYNTHETIC_DYNAMIC_PF = 4243;
inline constexpr int RUN_CPF = 4117;
inline constexpr int RUN_DC_POWER_FLOW = 4289;
inline constexpr int RUN_CONTINGENCY = 4119;
inline constexpr int RUN_SENSITIVITY = 4258;
inline constexpr int RUN_OPF = 4118;
inline constexpr int RUN_TDS_SINGLE = 4122;          // Run > Dynamic
inline constexpr int RUN_TDS_CONTINGENCY = 4123;
inline constexpr int RUN_MULTI_GEN_TEST = 4234;
inline constexpr int RUN_SINGLE_GEN_TEST = 4286;
inline constexpr int RUN_SECURITY_ASSESSMENT = 4236;
inline constexpr int RUN_SCRIPT = 4272;
inline constexpr int RUN_PAUSE = 4202;
inline constexpr int RUN_STOP = 4209;                // also the tool bar's Refresh Plottings

// ---- Tools
inline constexpr int TOOLS_TEXT_FONT = 301;
inline constexpr int TOOLS_KNOWLEDGE_BASE = 4244;
inline constexpr int TOOLS_BUILD_PF_CONTINGENCY = 4283;
inline constexpr int TOOLS_BUILD_TDS_CONTINGENCY = 4282;
inline constexpr int TOOLS_TOPOLOGY = 4296;
inline constexpr int TOOLS_RESTORE_PF_STATE = 4239;
inline constexpr int TOOLS_COMPARE_CASES = 4285;
inline constexpr int TOOLS_OPTIONS = 4157;
inline constexpr int TOOLS_DRAWING_PLOTS = 4197;
inline constexpr int TOOLS_TDS_PLOTS = 4198;

// ---- Window
inline constexpr int WINDOW_CASCADE = 30;
inline constexpr int WINDOW_TILE = 31;
inline constexpr int WINDOW_ARRANGE_ICONS = 32;
inline constexpr int WINDOW_CLOSE_ALL = 33;

// ---- Help
inline constexpr int HELP_CONTENTS = 401;
inline constexpr int HELP_SEARCH = 402;
inline constexpr int HELP_INDEX = 4229;
inline constexpr int HELP_ABOUT = 404;

// ---- Tool bar buttons without a menu item of their own
inline constexpr int TB_NEW = 4174;
inline constexpr int TB_OPEN = 4176;
inline constexpr int TB_SAVE = 4177;
inline constexpr int TB_PRINT = 4185;
inline constexpr int TB_COPY = 4182;
inline constexpr int TB_INSERT_GENERATOR = 4016;
inline constexpr int TB_INSERT_BUS = 4018;
inline constexpr int TB_INSERT_TRANSFORMER = 4019;
inline constexpr int TB_INSERT_SERIES_CAPACITOR = 4029;
inline constexpr int TB_INSERT_LINE = 4028;
inline constexpr int TB_INSERT_DC_LINK = 4023;
inline constexpr int TB_INSERT_VARIABLE_SHUNT = 4027;
inline constexpr int TB_INSERT_FIXED_SHUNT = 4026;
inline constexpr int TB_INSERT_LOAD = 4030;
inline constexpr int TB_INSERT_OUTPUT_LABEL = 4031;
inline constexpr int TB_VIEW_EDIT_MODE = 4186;
inline constexpr int TB_ZOOM_OUT = 4188;
inline constexpr int TB_ZOOM_IN = 4187;
inline constexpr int TB_RUN_POWER_FLOW = 4190;
inline constexpr int TB_RUN_TDS = 4208;
inline constexpr int TB_PAUSE = 4191;
inline constexpr int TB_STOP = 4195;
inline constexpr int TB_HELP = 4017;
inline constexpr int TB_CUT = 4179;      // tooltips only
inline constexpr int TB_PASTE = 4184;

// ---- Accelerators without a menu item
inline constexpr int ACCEL_COPY = 4270;     // Ctrl+C
inline constexpr int ACCEL_CUT = 4268;      // Ctrl+X
inline constexpr int ACCEL_PASTE = 4269;    // Ctrl+V
inline constexpr int ACCEL_CTRL_E = 4284;
inline constexpr int ACCEL_DRAW_TEXT = 4053;  // Ctrl+Alt+V

// ---- Context menu of the message window
inline constexpr int MSGWND_COPY = 4212;
inline constexpr int MSGWND_PRINT = 4213;
inline constexpr int MSGWND_CLEAR = 4281;

// ---- Popup menu of the drawing window ("DrwWnd")
inline constexpr int DRWWND_COPY = 4218;
inline constexpr int DRWWND_PRINT = 4219;
inline constexpr int DRWWND_ZOOM_IN = 4220;
inline constexpr int DRWWND_ZOOM_OUT = 4221;
inline constexpr int DRWWND_ADD_NODE = 4222;
inline constexpr int DRWWND_ASSOCIATE = 4223;  // always greyed
inline constexpr int DRWWND_PREFERENCES = 4224;
inline constexpr int DRWWND_SELECT_ALL = 4238;  // the Drawing menu's DRAW_REFRESH reaches it too
inline constexpr int DRWWND_CLEAR_ALL = 4247;   // and its DRAW_PROPERTIES
inline constexpr int DRWWND_SAVE = 4254;

// ---- Popup menu of a plot window
inline constexpr int PLOTWND_COPY = 4214;
inline constexpr int PLOTWND_PRINT = 4215;
inline constexpr int PLOTWND_ZOOM_OUT = 4216;
inline constexpr int PLOTWND_PREFERENCES = 4217;
inline constexpr int PLOTWND_EXPORT_DATA = 4235;

// ---- Popup menu of the Report Tables list
inline constexpr int REPLIST_EDIT = 4255;
inline constexpr int REPLIST_FIND = 4294;
inline constexpr int REPLIST_SAVE_REPORT = 4279;
inline constexpr int REPLIST_SAVE_CSV = 4280;
inline constexpr int REPLIST_COPY = 4253;
inline constexpr int REPLIST_DELETE = 4252;

// In no menu; the frame takes it and does nothing.
inline constexpr int IDLE_COMMAND = 4095;

}  // namespace kelvora::cmd
