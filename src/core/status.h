#pragma once
// Status words. Every routine that can fail takes `int& status` as its last
// argument; 0 is success. The classes are signed comparisons, so negative
// values belong to no class. Codes 1..5999 are local results between a
// routine and its caller and are listed by the area that produces them.

namespace kelvora::status {

inline constexpr int OK = 0;

// Lower bounds of the classes.
inline constexpr int CLASS_DATA = 6000;     // data to correct
inline constexpr int CLASS_INPUT = 7000;    // the input operation ends
inline constexpr int CLASS_ABOVE_7999 = 8000;
inline constexpr int CLASS_SEVERE = 9000;   // the command ends

// 6000s: data were read but must be corrected.
inline constexpr int DATA_ERROR = 6000;        // model type that does not exist, or load data not acceptable
inline constexpr int RUN_SETTINGS_REFUSED = 6010;  // a run's end time or steps no run can use (said by name)
inline constexpr int PARAM_DEFAULTED = 6400;   // a model parameter replaced by its default
inline constexpr int INVALID_ITEM = 6500;      // invalid dynamic-model, relay, event or plot-definition item
inline constexpr int MODEL_INIT_FAILED = 6600; // a model that cannot be initialised

// 7000s: the current input operation ends.
inline constexpr int READ_ERROR = 7000;        // a record that cannot be read
inline constexpr int OPEN_ERROR = 7100;        // a file that cannot be opened
inline constexpr int FILE_NOT_FOUND = 7200;    // a file that the input names cannot be found
inline constexpr int FIELD_ERROR = 7500;       // a mistyped dialog field

// 9000s: severe, the current command ends.
inline constexpr int ALLOC_FAILED = 9000;
inline constexpr int RELEASE_FAILED = 9001;
inline constexpr int CAPACITY = 9500;          // more instances than a fixed table holds

}  // namespace kelvora::status
