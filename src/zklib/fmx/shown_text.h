#pragma once
// Text from outside (a server's reply, the command line, the system's settings) as a widget shows it.
//
// Text shaping takes time that grows with the combining marks stacked on one base character (HarfBuzz
// before 7.0.0 looks back over the whole run for every mark): a megabyte of accents on one letter holds
// the window thread for seconds. No script needs more than a few marks on a base, so what is shown keeps
// at most MaxShownMarks after each base, as the Stream-Safe Text Format keeps at most 30 non-starters
// in a row. The log keeps the text whole.

#include <QString>

namespace zk {

inline constexpr int MaxShownMarks = 30;

// AText with every run of combining marks (non-spacing, spacing combining, enclosing; counted by code
// point) cut to its first MaxShownMarks; AText itself, not copied, when no run is longer.
QString ShownText(const QString& AText);

} // namespace zk
