#pragma once
// The program's run: unit start-up in dependency order, the wizard window, the message loop, and
// shut-down in the reverse order, so that no worker outlives a service it uses (the ad workers and
// the analytics sender log; the log service goes last). Window thread only, once per process.
//
// SIGTERM and SIGINT end the program the way the window's close does, without the exit question: a
// signal handler may only set a flag, so the window thread looks at it four times a second. Once the
// message loop has ended they have their default effect again.

#include <functional>

#include "app/main.h"
#include "miniinstaller/fmx/exception_hook.h"

namespace app {

// Larger text (platform::TextScaleFactor) as a larger window: the window's layout is fixed, so the
// whole window is scaled by the factor (QT_SCALE_FACTOR, before the application object exists) and the
// font that the system enlarged by it goes back to its normal size (after).
void ScaleWindowForLargerText(double AFactor);
void NormaliseFontForLargerText(double AFactor);

// Where the road needs elevation and this process lacks it: logs why, shows the warning and returns true
// (the program then ends with exit code 1 and does nothing else). False otherwise, with nothing shown.
bool RefusedWithoutElevation();

// Returns the message loop's exit code (1 from RefusedWithoutElevation). AWindowShown runs once the window is
// shown (benchmarks).
int RunApplication(mi::TMIApplication& AApplication, const std::function<void(TfmMain&)>& AWindowShown = {});

} // namespace app
