#pragma once
// Zk.Environment: the product environment, the constants that make one build the installer of one
// product, and its process-wide singleton.
//
// AppEnvironment() creates the object from the registered class on its first call and returns the same
// object for the rest of the process; called before any class is registered it raises EAssertionFailed.
// Creation is serialised, so a first call from several threads still makes one object. The readers
// return fresh texts and have no side effects; the object is immutable and may be read from any thread.

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

namespace zk {

class TAppEnvironment {
public:
    TAppEnvironment() = default;
    virtual ~TAppEnvironment() = default;
    TAppEnvironment(const TAppEnvironment&) = delete;
    TAppEnvironment& operator=(const TAppEnvironment&) = delete;

    virtual QString KeyName() const = 0;
    virtual QString GetProductName() const = 0;
    virtual QString GetProductUrl() const = 0;
    virtual QString GetProductCode() const = 0;
    virtual int32_t GetProductID() const = 0;
    virtual QString GoogleAnalyticsApiSecret() const = 0;
    virtual QString GoogleAnalyticsMeasurementID() const = 0;
    virtual QString CompanyName() const { return QStringLiteral("Vornhal"); }
    virtual QString MutexName() const { return {}; }
    virtual QString InnoSetupAppID() const = 0;
    virtual QString ProductType() const = 0;
    virtual QString SupportEmail() const = 0;
    virtual QString ProgramID() const = 0;
    virtual QString PrivacyPolicyURL() const = 0;
    virtual QString LicenseAgreementUrl() const = 0;

    // The properties under their own names.
    QString ProductName() const { return GetProductName(); }
    QString ProductUrl() const { return GetProductUrl(); }
    QString ProductCode() const { return GetProductCode(); }
    int32_t ProductID() const { return GetProductID(); }
};

// Makes the environment object; stands for the registered class.
using TAppEnvironmentClass = std::function<std::unique_ptr<TAppEnvironment>()>;

// Records the class that AppEnvironment instantiates on its first call. Call during start-up.
void RegisterAppEnvironmentClass(TAppEnvironmentClass AClass);
template <class T> void RegisterAppEnvironmentClass() {
    RegisterAppEnvironmentClass([] { return std::unique_ptr<TAppEnvironment>(new T()); });
}

// The one environment object, created on first use and freed at process end.
TAppEnvironment& AppEnvironment();

// Tests only: frees the object and forgets the registered class, as at process start.
void ResetAppEnvironmentForTesting();

} // namespace zk
