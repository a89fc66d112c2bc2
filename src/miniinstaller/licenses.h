#pragma once
// uLicenses: opens the product's licence agreement and privacy policy in the user's browser. The
// addresses come from the product environment (zk::AppEnvironment(), which raises when no environment
// class is registered). A page that cannot be opened is not reported. Thread-safe.

namespace mi {

class TLicenses {
public:
    TLicenses() = delete;
    static void ShowLicenseAgreement();
    static void ShowPrivacyPolicy();
};

} // namespace mi
