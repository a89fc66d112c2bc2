#pragma once
// What accessibility clients (screen readers through AT-SPI or UI Automation) see of a formatted label:
// a label named by its text whose clickable links are its children, each a link named by its words,
// with an action that opens it as a click does, and the focus when the keyboard is on it.

namespace zk {

// Installs the accessibility factory of TCustomFormatLabel; later calls do nothing. Window thread.
void InstallFormatLabelAccessibility();

} // namespace zk
