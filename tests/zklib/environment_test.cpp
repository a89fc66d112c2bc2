/*
 * Checks the life cycle of the process-wide application environment: a class is registered, and
 * the accessor then hands out one shared object of it. Since that registration outlives a single
 * test, the fixture resets it before and after each one. A counter raised by the test class's
 * constructor shows how many objects were made.
 */
#include "zklib/environment.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zklib/sysutils.h"

namespace {

// Atomic because the constructor may run on any of the threads that race for the first access.
std::atomic<int> GCreated{0};

// Supplies the overrides needed to create an object. The product name is the one the tests read
// back, through ProductName.
class TTestEnvironment : public zk::TAppEnvironment {
public:
    TTestEnvironment() { ++GCreated; }
    QString KeyName() const override { return {}; }
    QString GetProductName() const override { return "Test product"; }
    QString GetProductUrl() const override { return {}; }
    QString GetProductCode() const override { return "test"; }
    int32_t GetProductID() const override { return 1; }
    QString GoogleAnalyticsApiSecret() const override { return {}; }
    QString GoogleAnalyticsMeasurementID() const override { return {}; }
    QString InnoSetupAppID() const override { return {}; }
    QString ProductType() const override { return {}; }
    QString SupportEmail() const override { return {}; }
    QString ProgramID() const override { return {}; }
    QString PrivacyPolicyURL() const override { return {}; }
    QString LicenseAgreementUrl() const override { return {}; }
};

class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        zk::ResetAppEnvironmentForTesting();
        // Zeroed after the reset, so each test counts only its own objects.
        GCreated = 0;
    }
    void TearDown() override { zk::ResetAppEnvironmentForTesting(); }
};

// The failed access must leave no lasting damage: registering afterwards still works.
TEST_F(EnvironmentTest, UseBeforeRegistrationIsAnAssertionError) {
    EXPECT_THROW(zk::AppEnvironment(), zk::EAssertionFailed);
    zk::RegisterAppEnvironmentClass<TTestEnvironment>();
    EXPECT_EQ(zk::AppEnvironment().ProductName(), "Test product");
}

TEST_F(EnvironmentTest, ConcurrentFirstCallsCreateOneObject) {
    zk::RegisterAppEnvironmentClass<TTestEnvironment>();
    // Sized in advance, so each thread writes its own element and the vector never reallocates; no
    // lock is needed.
    std::vector<const zk::TAppEnvironment*> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &zk::AppEnvironment(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(GCreated, 1);
    for (const auto* environment : seen)
        EXPECT_EQ(environment, &zk::AppEnvironment());
    // Counted again because the loop above called the accessor once more for each entry.
    EXPECT_EQ(GCreated, 1);
}

// The test class overrides neither of these two, so the values come from the base class.
TEST_F(EnvironmentTest, LibraryDefaults) {
    zk::RegisterAppEnvironmentClass<TTestEnvironment>();
    EXPECT_EQ(zk::AppEnvironment().CompanyName(), "Vornhal");
    EXPECT_EQ(zk::AppEnvironment().MutexName(), "");
}

} // namespace
