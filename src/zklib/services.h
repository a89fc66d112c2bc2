#pragma once
// Zk.Services: the registry of services by interface identifier.
//
// AddService raises EListError when the identifier is taken, EArgumentNilException for no service,
// EArgumentException for a service that is not a TInterfacedObject or lacks the interface; a failed
// AddService leaves the registry unchanged. GetService of an unknown identifier raises EListError.
// Removing or asking for an unknown identifier is not an error.
// The static operations use one default registry: created on first Add or Supports, destroyed by
// Shutdown (or at process end) and never created again afterwards; a static Add after that is ignored.
// No lock is taken: add and remove on the main thread during start-up and shutdown only; while workers
// run, the registry is only read.

#include <memory>
#include <unordered_map>

#include "zklib/sysutils.h"

namespace zk {

class TZkServices {
public:
    TZkServices() = default;
    ~TZkServices() = default;
    TZkServices(const TZkServices&) = delete;
    TZkServices& operator=(const TZkServices&) = delete;

    // Stores AService itself (not the result of the query) under AServiceGUID.
    void AddService(const TGUID& AServiceGUID, const IInterfacePtr& AService);
    void RemoveService(const TGUID& AServiceGUID);
    // The stored service queried for AServiceGUID (null when it no longer answers the query).
    IInterfacePtr GetService(const TGUID& AServiceGUID) const;
    bool SupportsService(const TGUID& AServiceGUID) const;
    // With an entry: AService gets the query's result, true when the query succeeded. Without an
    // entry: AService is cleared and the result is false.
    bool SupportsService(const TGUID& AServiceGUID, IInterfacePtr& AService) const;

    // ---- The default registry ----

    static void Add(const TGUID& AServiceGUID, const IInterfacePtr& AService);
    // Does nothing when there is no default registry; never creates one.
    static void Remove(const TGUID& AServiceGUID);
    // False, with AService untouched, when there is no default registry (after Shutdown).
    static bool Supports(const TGUID& AServiceGUID, IInterfacePtr& AService);
    // The service registered under I::IID, seen as I.
    template <class I> static bool Supports(std::shared_ptr<I>& AService) {
        IInterfacePtr service;
        if (!Supports(I::IID, service))
            return false;
        // The interfaces derive virtually from IInterface, so only a dynamic cast reaches I.
        AService = std::shared_ptr<I>(service, dynamic_cast<I*>(service.get()));
        return AService != nullptr;
    }
    // Marks the default registry as destroyed, then destroys it, releasing every service still in it.
    static void Shutdown();
    // True while the default registry exists.
    static bool DefaultExists();

private:
    std::unordered_map<TGUID, IInterfacePtr, TGUIDHash> FServicesList;
};

} // namespace zk
