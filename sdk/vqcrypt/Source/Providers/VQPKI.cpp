// The process-wide provider registry and the start and end of the
// verification services.
#include "vqpki/Providers.h"
#include "vqpki/SigFactory.h"
#include "vqpki/URL.h"

namespace VQPKI {

namespace {
// Created on first use; the registries are used on one thread only.
ProviderRegistry* gRegistry = nullptr;
}  // namespace

ProviderRegistry& ProviderRegistry::instance() {
    if (!gRegistry) gRegistry = new ProviderRegistry();
    return *gRegistry;
}

void ProviderRegistry::destroyInstance() {
    delete gRegistry;
    gRegistry = nullptr;
}

bool ProviderRegistry::exists() { return gRegistry != nullptr; }

template <class T>
void ProviderRegistry::add(T* provider, VQUtil::CPtrList<T> ProviderLists::*list) {
    ProviderRegistry& r = instance();
    const char* id = provider->getID();
    if (!r.byID.emplace(id, provider).second) return;
    try {
        (r.lists.*list).push_back(provider);
    } catch (...) {
        r.byID.erase(id);
        throw;
    }
}

void ProviderRegistry::addGraphBuilder(ICertGraphBuilder* provider) { add(provider, &ProviderLists::graphBuilders); }

void ProviderRegistry::addRevocationChecker(IRevocationChecker* provider) {
    add(provider, &ProviderLists::revocationCheckers);
}

void initialize() {
    ProviderRegistry::instance();
    SigFactory::createMaps();
    createTransportMap();
}

void terminate() {
    ProviderRegistry::destroyInstance();
    SigFactory::destroyMaps();
    destroyTransportMap();
}

}  // namespace VQPKI
