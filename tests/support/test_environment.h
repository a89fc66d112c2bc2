#pragma once

#include <QString>

#include "miniinstaller/environment.h"

namespace testsupport {

// A product for the window and tracker tests; a test overrides what it is about.
class TTestEnvironment : public mi::TMIEnvironmentBase {
public:
    QString GetProductName() const override { return QStringLiteral("Test product"); }
    QString GetProductUrl() const override { return QStringLiteral("https://product.example"); }
    QString GetProductCode() const override { return QStringLiteral("testcode"); }
    int32_t GetProductID() const override { return 1; }
    QString InnoSetupAppID() const override {
        return QStringLiteral("{00000000-0000-0000-0000-000000000000}");
    }
};

} // namespace testsupport
