// The two process-wide maps of signature factories, keyed by signature type.
#include <map>

#include "vqpki/SigFactory.h"

namespace VQPKI {

namespace {
const char kFile[] = "SigFactory";
constexpr int kLineNoParser = 87;

// Null until createMaps or the first registration; createParser treats a null parser map as empty.
std::map<int32_t, SigCreatorFactory>* gCreators = nullptr;
std::map<int32_t, SigParserFactory>* gParsers = nullptr;

template <class Map>
Map& mapOf(Map*& m) {
    // Registration before the services start creates the map it needs.
    if (!m) m = new Map();
    return *m;
}
}  // namespace

// Frees any maps already present first, so registrations made before this call are dropped and
// both maps start empty.
void SigFactory::createMaps() {
    destroyMaps();
    gCreators = new std::map<int32_t, SigCreatorFactory>();
    gParsers = new std::map<int32_t, SigParserFactory>();
}

void SigFactory::destroyMaps() {
    delete gCreators;
    gCreators = nullptr;
    delete gParsers;
    gParsers = nullptr;
}

bool SigFactory::mapsExist() { return gCreators && gParsers; }

// emplace keeps the first factory for a type, so a second registration of the same type is
// ignored.
void SigFactory::registerCreator(int32_t type, SigCreatorFactory factory) { mapOf(gCreators).emplace(type, factory); }

void SigFactory::registerParser(int32_t type, SigParserFactory factory) { mapOf(gParsers).emplace(type, factory); }

// The factory receives the type and pointers to the caller's signature and data. An unregistered
// type, or no map at all, throws NoSigFactory.
ISigParser* SigFactory::createParser(int32_t type, const VQUtil::CMemBlob& signature, VQUtil::IDataSource& data) {
    if (gParsers) {
        auto it = gParsers->find(type);
        if (it != gParsers->end()) return it->second(type, &signature, &data);
    }
    throw VQUtil::SimpleException(Err::NoSigFactory, kFile, kLineNoParser);
}

}  // namespace VQPKI
