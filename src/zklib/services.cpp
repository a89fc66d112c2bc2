#include "zklib/services.h"

#include <mutex>

namespace zk {

namespace {

// The default registry and whether it has been destroyed at shutdown. The destructor runs at process
// end, after which no default registry is created again.
struct TDefaultRegistry {
    TZkServices* Instance = nullptr;
    bool Destroyed = false;
    ~TDefaultRegistry() { Destroy(); }
    void Destroy() {
        Destroyed = true;
        TZkServices* instance = Instance;
        Instance = nullptr;
        delete instance;
    }
};
TDefaultRegistry GDefault;

// Workers may be the first to ask (a log line before the program registered anything): the creation is
// the one step that two threads could race on.
std::mutex GDefaultLock;

TZkServices* DefaultRegistry() {
    const std::lock_guard lock(GDefaultLock);
    if (!GDefault.Instance && !GDefault.Destroyed)
        GDefault.Instance = new TZkServices();
    return GDefault.Instance;
}

// A queried interface that shares the ownership of the stored service.
IInterfacePtr Query(const IInterfacePtr& AService, const TGUID& AGUID) {
    if (!AService)
        return nullptr;
    IInterface* result = AService->QueryInterface(AGUID);
    return result ? IInterfacePtr(AService, result) : nullptr;
}

} // namespace

void TZkServices::AddService(const TGUID& AServiceGUID, const IInterfacePtr& AService) {
    if (FServicesList.contains(AServiceGUID))
        throw EListError(SafeFormat("Service %s already registered", {AServiceGUID.ToString()}));
    if (Query(AService, AServiceGUID)) {
        FServicesList.emplace(AServiceGUID, AService);
        return;
    }
    if (!AService)
        throw EArgumentNilException("Argument must not be nil");
    const auto* object = dynamic_cast<const TInterfacedObject*>(AService.get());
    if (!object)
        throw EArgumentException("Invalid argument");
    throw EArgumentException(SafeFormat("Class %0:s does not support interface %1:s",
                                        {object->ClassName(), AServiceGUID.ToString()}));
}

void TZkServices::RemoveService(const TGUID& AServiceGUID) {
    FServicesList.erase(AServiceGUID);
}

IInterfacePtr TZkServices::GetService(const TGUID& AServiceGUID) const {
    const auto it = FServicesList.find(AServiceGUID);
    if (it == FServicesList.end())
        throw EListError("Item not found");
    return Query(it->second, AServiceGUID);
}

bool TZkServices::SupportsService(const TGUID& AServiceGUID) const {
    return FServicesList.contains(AServiceGUID);
}

bool TZkServices::SupportsService(const TGUID& AServiceGUID, IInterfacePtr& AService) const {
    const auto it = FServicesList.find(AServiceGUID);
    if (it == FServicesList.end()) {
        AService.reset();
        return false;
    }
    AService = Query(it->second, AServiceGUID);
    return AService != nullptr;
}

void TZkServices::Add(const TGUID& AServiceGUID, const IInterfacePtr& AService) {
    if (TZkServices* registry = DefaultRegistry())
        registry->AddService(AServiceGUID, AService);
}

void TZkServices::Remove(const TGUID& AServiceGUID) {
    if (GDefault.Instance)
        GDefault.Instance->RemoveService(AServiceGUID);
}

bool TZkServices::Supports(const TGUID& AServiceGUID, IInterfacePtr& AService) {
    TZkServices* registry = DefaultRegistry();
    return registry && registry->SupportsService(AServiceGUID, AService);
}

void TZkServices::Shutdown() {
    GDefault.Destroy();
}

bool TZkServices::DefaultExists() {
    return GDefault.Instance != nullptr;
}

} // namespace zk
