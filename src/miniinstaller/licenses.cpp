/*
 * Looks up the address of a legal page at each call and hands it to the system shell.
 */
#include "miniinstaller/licenses.h"

#include "zklib/environment.h"
#include "zklib/sysutils.h"

namespace mi {

void TLicenses::ShowLicenseAgreement() {
    zk::ShellOpen(zk::AppEnvironment().LicenseAgreementUrl());
}

void TLicenses::ShowPrivacyPolicy() {
    zk::ShellOpen(zk::AppEnvironment().PrivacyPolicyURL());
}

} // namespace mi
