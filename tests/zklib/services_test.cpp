/*
 * Checks the service registry: adding, looking up and removing services, who owns them, and the
 * final shutdown. A lookup has two steps, finding the entry by its identifier and then asking the
 * stored object for the interface, and the tests show how the result differs depending on which
 * step fails. Tests of a single registry create their own TZkServices object and share nothing,
 * while the last two work on the process-wide default. Small interfaces and classes defined here
 * serve as the services.
 */
#include "zklib/services.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using zk::IInterface;
using zk::IInterfacePtr;
using zk::TGUID;
using zk::TZkServices;

class IFoo : public virtual IInterface {
public:
    static const TGUID IID;
    virtual int Value() const = 0;
};
// The expected error messages repeat this identifier as text, so the two must be changed together.
const TGUID IFoo::IID = TGUID::FromString("{11111111-2222-3333-4444-555555555555}");

class IBar : public virtual IInterface {
public:
    static const TGUID IID;
};
const TGUID IBar::IID = TGUID::FromString("{ABCDEF01-0000-4000-8000-00000000000A}");

// Answers IFoo while FAnswers is set.
class TFoo : public zk::TInterfacedObject, public IFoo {
public:
    explicit TFoo(int AValue) : FValue(AValue) {}
    IInterface* QueryInterface(const TGUID& AIID) override {
        return AIID == IFoo::IID && FAnswers ? static_cast<IFoo*>(this) : nullptr;
    }
    int Value() const override { return FValue; }
    bool FAnswers = true;

private:
    int FValue;
};

class TBar : public zk::TInterfacedObject, public IBar {
public:
    IInterface* QueryInterface(const TGUID& AIID) override {
        return AIID == IBar::IID ? static_cast<IBar*>(this) : nullptr;
    }
};

// An interface implementation that is not an object of the object model.
class TBareInterface : public IBar {
public:
    IInterface* QueryInterface(const TGUID&) override { return nullptr; }
};

// IInterface is a virtual base of IFoo, which rules out static_cast on the way down. The reference
// form of dynamic_cast throws std::bad_cast for a service of another kind; the pointer itself must
// not be null.
int ValueOf(const IInterfacePtr& AService) {
    return dynamic_cast<IFoo&>(*AService).Value();
}

TEST(ServicesTest, SecondRegistrationFailsAndKeepsTheFirst) {
    TZkServices services;
    services.AddService(IFoo::IID, std::make_shared<TFoo>(1));
    try {
        services.AddService(IFoo::IID, std::make_shared<TFoo>(2));
        FAIL() << "no error";
    } catch (const zk::EListError& E) {
        EXPECT_EQ(E.Message(), "Service {11111111-2222-3333-4444-555555555555} already registered");
    }
    // The values 1 and 2 tell the two objects apart, so this shows that the refused one did not
    // replace the first.
    EXPECT_EQ(ValueOf(services.GetService(IFoo::IID)), 1);
}

TEST(ServicesTest, RejectedServicesLeaveTheRegistryUnchanged) {
    struct TCase {
        const char* Name;
        IInterfacePtr Service;
        // A reference is enough, as the objects that typeid yields live until the program ends.
        const std::type_info& ErrorClass;
        QString Message;
    };
    const TCase cases[] = {
        {"absent", nullptr, typeid(zk::EArgumentNilException), "Argument must not be nil"},
        {"not an object", std::make_shared<TBareInterface>(), typeid(zk::EArgumentException),
         "Invalid argument"},
        {"lacks the interface", std::make_shared<TBar>(), typeid(zk::EArgumentException),
         "Class TBar does not support interface {11111111-2222-3333-4444-555555555555}"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TZkServices services;
        try {
            services.AddService(IFoo::IID, c.Service);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const zk::Exception& E) {
            // The exception is caught by reference to its base, so typeid sees the real class. The
            // match is exact, and a derived class would not do.
            EXPECT_EQ(typeid(E), c.ErrorClass);
            EXPECT_EQ(E.Message(), c.Message);
        }
        EXPECT_FALSE(services.SupportsService(IFoo::IID));
    }
}

TEST(ServicesTest, GetServiceOfAnUnknownIdentifierFails) {
    TZkServices services;
    // Another service is present, so the error comes from the unknown identifier and not from an
    // empty registry.
    services.AddService(IBar::IID, std::make_shared<TBar>());
    try {
        services.GetService(IFoo::IID);
        FAIL() << "no error";
    } catch (const zk::EListError& E) {
        EXPECT_EQ(E.Message(), "Item not found");
    }
}

TEST(ServicesTest, StoresTheServiceAndQueriesItOnEachLookup) {
    TZkServices services;
    auto foo = std::make_shared<TFoo>(7);
    services.AddService(IFoo::IID, foo);

    // Filled with a different service beforehand, so that the test can tell whether the lookup
    // really overwrites it.
    IInterfacePtr out = std::make_shared<TBar>();
    EXPECT_TRUE(services.SupportsService(IFoo::IID, out));
    EXPECT_EQ(ValueOf(out), 7);

    // The stored object no longer answers: the entry still exists, the query fails.
    foo->FAnswers = false;
    // Without an output pointer only the entry is looked for; the object is not asked.
    EXPECT_TRUE(services.SupportsService(IFoo::IID));
    EXPECT_FALSE(services.SupportsService(IFoo::IID, out));
    EXPECT_EQ(out, nullptr);
    // An entry whose object does not answer gives null here, whereas an unknown identifier raises,
    // so callers have to expect both.
    EXPECT_EQ(services.GetService(IFoo::IID), nullptr);

    // Filled again, because the failed lookup above had set it to null.
    out = std::make_shared<TBar>();
    EXPECT_FALSE(services.SupportsService(IBar::IID, out));
    EXPECT_EQ(out, nullptr);
}

TEST(ServicesTest, ReleasesServicesOnRemovalAndDestruction) {
    auto removed = std::make_shared<TFoo>(1);
    auto kept = std::make_shared<TBar>();
    // Weak references watch the objects without owning them. The strong ones are moved into the
    // registry below, which makes it the sole owner, so expiry shows exactly when it lets go.
    std::weak_ptr<TFoo> removedRef = removed;
    std::weak_ptr<TBar> keptRef = kept;
    {
        TZkServices services;
        services.AddService(IFoo::IID, std::move(removed));
        services.AddService(IBar::IID, std::move(kept));
        services.RemoveService(IFoo::IID);
        services.RemoveService(IFoo::IID); // unknown now: ignored
        EXPECT_TRUE(removedRef.expired());
        EXPECT_FALSE(services.SupportsService(IFoo::IID));
        EXPECT_FALSE(keptRef.expired());
    }
    EXPECT_TRUE(keptRef.expired());
}

TEST(ServicesTest, DefaultRegistryAddSupportsRemove) {
    IInterfacePtr out = std::make_shared<TBar>();
    EXPECT_FALSE(TZkServices::Supports(IFoo::IID, out));
    EXPECT_EQ(out, nullptr);
    // Holds although nothing has been added yet in this test: the failed lookup does not depend on
    // a registration.
    EXPECT_TRUE(TZkServices::DefaultExists());

    TZkServices::Add(IFoo::IID, std::make_shared<TFoo>(5));
    // The interface is taken from the pointer's type, so this form needs no identifier.
    std::shared_ptr<IFoo> foo;
    ASSERT_TRUE(TZkServices::Supports(foo));
    EXPECT_EQ(foo->Value(), 5);

    TZkServices::Remove(IFoo::IID);
    TZkServices::Remove(IFoo::IID); // not registered: nothing happens
    EXPECT_FALSE(TZkServices::Supports(IFoo::IID, out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(foo->Value(), 5); // a caller's reference outlives the entry
}

// Shutdown is final for the process, so it runs in a child.
TEST(ServicesDeathTest, AfterShutdownNoRegistryIsCreatedAgain) {
    // In this style the child starts the test program afresh instead of continuing from a plain
    // fork, which matters once other threads have been running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each check has its own bit, so the exit code names what failed: 1 for a service that
    // outlived the shutdown, 2 for a lookup that succeeded or cleared the output, 4 for a late
    // service that was kept, 8 for a registry that came back. An exit code of 5 would mean the
    // first and third. After shutdown a failed lookup leaves the output pointer as it was, while
    // before it the pointer is set to null.
    EXPECT_EXIT(
        {
            auto foo = std::make_shared<TFoo>(1);
            std::weak_ptr<TFoo> registered = foo;
            TZkServices::Add(IFoo::IID, std::move(foo));
            TZkServices::Shutdown();
            int failures = 0;
            if (!registered.expired())
                failures |= 1;
            IInterfacePtr out = std::make_shared<TBar>();
            if (TZkServices::Supports(IFoo::IID, out) || !out)
                failures |= 2;
            TZkServices::Remove(IFoo::IID);
            auto late = std::make_shared<TFoo>(2);
            std::weak_ptr<TFoo> lateRef = late;
            TZkServices::Add(IFoo::IID, std::move(late));
            if (!lateRef.expired())
                failures |= 4;
            if (TZkServices::DefaultExists())
                failures |= 8;
            std::fprintf(stderr, "failures=%d\n", failures);
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "failures=0");
}

} // namespace
