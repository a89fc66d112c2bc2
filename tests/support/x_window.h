#pragma once
// Asks a top-level window to close as a window manager's close button does: the WM_DELETE_WINDOW
// message of the window's protocols. The private test displays run no window manager.

#include <cstdint>

#include <QString>

namespace testsupport {

// False when the display cannot be opened or the message was not sent.
bool RequestWindowClose(const QString& ADisplay, uint64_t AWindow);

} // namespace testsupport
