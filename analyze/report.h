// The printed form of one file's result: a text line for people (plus an
// indented line per timeline point) or one JSON object per line.
//
// Text, tab-separated, always eleven columns:
//   path  key  Camelot  "alt " second key  "key NN%"  "NNN BPM"
//   "stable"|"unstable"  "tempo NN%"  "A=NNN.N Hz"  "+N.N cents"  "tuning NN%"
// A result that never formed shows "—" (U+2014) in each of its columns.
// A file that could be read only in part gets a twelfth column, "partial":
// its results cover the audio before the failure.
// Timeline lines start with two spaces and the time ("1:05", "0:02.5") in
// place of the path.
#pragma once

#include "analyze/analysis.h"

#include <string>
#include <string_view>

namespace quelvo::analyze {

inline constexpr const char* NONE = "\u2014";
inline constexpr const char* PARTIAL = "partial";

// The file's line(s), each ending in '\n'.
std::string textReport(std::string_view path, const FileResult& result);

// One JSON object and '\n'. "partial" is true for a file read only in part.
// The "beats" array (seconds) is there only when the beats were tracked.
// The "timeline" array is there only when asked for (empty when the audio is
// shorter than one step). A path that is not valid UTF-8 is given escaped,
// with "pathEscaped": true (see escapedPathText).
std::string jsonReport(std::string_view path, const FileResult& result, bool withTimeline);

// A path or name made safe for a terminal line: control characters become
// '?', so a name cannot break the line or send escape sequences.
std::string displayText(std::string_view s);

// "m:ss" with up to three decimals when needed: 65 -> "1:05", 2.5 -> "0:02.5".
std::string clockText(double seconds);

}  // namespace quelvo::analyze
