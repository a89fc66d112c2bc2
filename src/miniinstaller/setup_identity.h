#pragma once
// The vendor signs more than the product's newest setup: its older setups (a way back to a version with
// known holes) and its other programs (which would run with the setup's silent switches). A setup runs
// only when its version block names the product and, for an update, its version is not below the
// installed product's own. Thread-safe; reads only the files named.

#include <QString>

namespace mi {

// Empty when ASetupFile may run: its version block's product name is AProductName and, when
// AInstalledProductFile is not empty (an update of an installed product), its file version is not lower
// than that program file's. Otherwise the warning for the user, and the log says what was found. An
// installed product without a version block sets no bound (the update repairs it).
QString SetupIdentityWarning(const QString& ASetupFile, const QString& AProductName,
                             const QString& AInstalledProductFile);

} // namespace mi
