// Readers and writers of the property cabinets of graphs, chains, links and
// signature-attribute records; chain filters and the graph verdict.
#include "vqpki/CertProps.h"

namespace VQUtil {

// cloneOrFailure may return the shared ChainingFailure instance. A copy that is not a CErr is
// deleted unless it is that instance, and error_ then stays null.
CCab::CustomCabEntry<CErr>::CustomCabEntry(const ChainedException& error) {
    ChainedException* copy = cloneOrFailure(error);
    error_ = dynamic_cast<CErr*>(copy);
    if (!error_ && copy != &ChainingFailure::instance()) delete copy;
}

// Deep-copies the stored error; an entry without one copies as empty. If cloning throws, the
// half-built entry is deleted before rethrowing.
ICustomCabEntry* CCab::CustomCabEntry<CErr>::clone() const {
    auto* entry = new CustomCabEntry();
    if (error_) {
        try {
            entry->error_ = dynamic_cast<CErr*>(error_->clone());
        } catch (...) {
            delete entry;
            throw;
        }
    }
    return entry;
}

}  // namespace VQUtil

namespace VQPKI {

using VQUtil::CCab;
using VQUtil::CMemBlob;

namespace {
const char kTroubleFlags[] = "TroubleFlags";
const char kTrustFlags[] = "TrustFlags";
const char kRevStatus[] = "RevStatus";
const char kStatus[] = "Status";
const char kErrors[] = "Errors";

// Appends an error entry under the next integer key of the nested "Errors"
// cabinet of `cab`, creating it when absent.
void appendError(CCab& cab, const VQUtil::ChainedException& error) {
    if (!cab.has(kErrors)) cab.setCab(kErrors, CCab());
    CCab errors = cab.getCab(kErrors);
    // Entries are keyed by the count at insertion time, so successive errors land under 0, 1, 2 as
    // long as none are removed.
    errors.setCustom(VQUtil::CCabKey(errors.size()), new CCab::CustomCabEntry<VQUtil::CErr>(error));
}

// The link's "RevStatus", created empty when absent.
CCab linkRecordNoDefault(IChainLink& link) {
    CCab& cab = link.properties();
    // Unlike revocationRecord, no default Status is written, so a new record holds only what the
    // caller sets.
    if (!cab.has(kRevStatus)) cab.setCab(kRevStatus, CCab());
    return cab.getCab(kRevStatus);
}
}  // namespace

int32_t getIntOr(const CCab& cab, const char* key, int32_t def) { return cab.has(key) ? cab.getInt(key) : def; }

// Absent flags read as 0, which the chain filters treat as no trouble.
int32_t getChainTroubleFlags(ICertChain& chain) { return getIntOr(chain.properties(), kTroubleFlags, 0); }
int32_t getLinkTroubleFlags(IChainLink& link) { return getIntOr(link.properties(), kTroubleFlags, 0); }
void setChainTroubleFlags(ICertChain& chain, int32_t flags) { chain.properties().setInt(kTroubleFlags, flags); }
void setLinkTroubleFlags(IChainLink& link, int32_t flags) { link.properties().setInt(kTroubleFlags, flags); }
int32_t getLinkTrustFlags(IChainLink& link) { return getIntOr(link.properties(), kTrustFlags, 0); }
void setLinkTrustFlags(IChainLink& link, int32_t flags) { link.properties().setInt(kTrustFlags, flags); }
void setChainID(ICertChain& chain, int32_t id) { chain.properties().setInt("ID", id); }

// Creates the record with Status Unknown the first time, so readers of a fresh record see Unknown.
CCab revocationRecord(CCab& cab) {
    if (!cab.has(kRevStatus)) {
        CCab record;
        record.setInt(kStatus, RevStatus::Unknown);
        cab.setCab(kRevStatus, record);
    }
    return cab.getCab(kRevStatus);
}

// A missing record and a missing Status both read as Unknown; this read never creates a record.
int32_t getRevStatus(const CCab& cab) {
    if (!cab.has(kRevStatus)) return RevStatus::Unknown;
    return getIntOr(cab.getCab(kRevStatus), kStatus, RevStatus::Unknown);
}

int32_t getChainRevStatus(ICertChain& chain) { return getRevStatus(chain.properties()); }
int32_t getLinkRevStatus(IChainLink& link) { return getRevStatus(link.properties()); }

void setChainRevStatus(ICertChain& chain, int32_t status) {
    revocationRecord(chain.properties()).setInt(kStatus, status);
}

// Goes through linkRecordNoDefault, so setting a link status never writes a default Status first.
void setLinkRevStatus(IChainLink& link, int32_t status) { linkRecordNoDefault(link).setInt(kStatus, status); }

// The record is marked Trouble, replacing any earlier status including Revoked, before the error
// is appended.
void addChainRevocationError(ICertChain& chain, const VQUtil::ChainedException& error) {
    CCab record = revocationRecord(chain.properties());
    record.setInt(kStatus, RevStatus::Trouble);
    appendError(record, error);
}

void addLinkRevocationError(IChainLink& link, const VQUtil::ChainedException& error) {
    CCab record = revocationRecord(link.properties());
    record.setInt(kStatus, RevStatus::Trouble);
    appendError(record, error);
}

// Replaces the error list with an empty cabinet and leaves Status as it was; on a cabinet without
// a record, it first creates one holding Unknown.
void clearRevocationErrors(CCab& cab) { revocationRecord(cab).setCab(kErrors, CCab()); }
void clearLinkRevocationErrors(IChainLink& link) { clearRevocationErrors(link.properties()); }

VQUtil::CMemBlob timeBlob(const VQUtil::CTime& time) { return time.toBlob(VQUtil::kGeneralizedTime); }

// The UTF-8 form of a text carries its terminating zero byte.
VQUtil::CMemBlob nameTextBlob(const VQUtil::CText& name) { return name.toBlob(VQUtil::kUTF8String); }

// This and the setters below it write into the RevStatus record, creating it with Status Unknown
// when absent.
void setLinkRevocationReason(IChainLink& link, int32_t reason) {
    revocationRecord(link.properties()).setInt("RevocationReason", reason);
}
void setLinkSource(IChainLink& link, int32_t source) { revocationRecord(link.properties()).setInt("Source", source); }
void setLinkRevocationTime(IChainLink& link, const VQUtil::CTime& time) {
    revocationRecord(link.properties()).setBlob("RevocationTime", timeBlob(time));
}
void setLinkValidFrom(IChainLink& link, const VQUtil::CTime& time) {
    revocationRecord(link.properties()).setBlob("ValidFrom", timeBlob(time));
}
void setLinkValidTo(IChainLink& link, const VQUtil::CTime& time) {
    revocationRecord(link.properties()).setBlob("ValidTo", timeBlob(time));
}
void setLinkProtocolID(IChainLink& link, const std::string& id) {
    revocationRecord(link.properties()).setText("ProtocolID", id.c_str());
}
void setLinkIFaceID(IChainLink& link, const std::string& id) {
    revocationRecord(link.properties()).setText("IFaceID", id.c_str());
}
void setLinkSigner(IChainLink& link, const VQUtil::CText& name) {
    revocationRecord(link.properties()).setBlob("Signer", nameTextBlob(name));
}
// The validity model and verification time go on the link properties themselves, outside the
// RevStatus record.
void setLinkValidityModel(IChainLink& link, int32_t model) { link.properties().setInt("ValidityModel", model); }
void setLinkVerificationTime(IChainLink& link, const VQUtil::CTime& time) {
    link.properties().setBlob("VerificationTime", timeBlob(time));
}

// Certificates are stored as DER blobs under keys 0, 1, 2 and so on, in a nested "Certs" cabinet.
void addEvidenceCert(CCab& evidence, const CMemBlob& der) {
    if (!evidence.has("Certs")) evidence.setCab("Certs", CCab());
    CCab certs = evidence.getCab("Certs");
    certs.setBlob(VQUtil::CCabKey(certs.size()), der);
}

// ---- Signature-attribute records ----

std::string getAttributeID(IPropAttributes& record) {
    const CCab& cab = record.properties();
    // An absent ID reads as an empty string.
    return cab.has("ID") ? std::string(cab.getText("ID")) : std::string();
}
void setAttributeID(IPropAttributes& record, const std::string& id) { record.properties().setText("ID", id.c_str()); }
void setAttributeValue(IPropAttributes& record, const CMemBlob& value) { record.properties().setBlob("Value", value); }
// Reads as 2 when no status was set.
int32_t getAttributeStatus(IPropAttributes& record) { return getIntOr(record.properties(), kStatus, 2); }
void setAttributeStatus(IPropAttributes& record, int32_t status) { record.properties().setInt(kStatus, status); }
void setVerifierPresent(IPropAttributes& record, bool present) {
    record.properties().setBool("VerifierPresent", present);
}
void addAttributeError(IPropAttributes& record, const VQUtil::ChainedException& error) {
    appendError(record.properties(), error);
}

// ---- Chains ----

LinkIterator lastTrustedLink(ICertChain& chain) {
    // Returns the last link in chain order with nonzero trust flags, or endLinks when no link has
    // any; flags 0, 4, 0 select the second link.
    LinkIterator result = chain.endLinks();
    for (LinkIterator it = chain.beginLinks(), end = chain.endLinks(); it != end; ++it)
        if (getLinkTrustFlags(*it) != 0) result = it;
    return result;
}

LinkIterator lastTrustedLink(const ChainIterator& chain) { return lastTrustedLink(*chain); }

namespace {
bool hasTrustedLink(ICertChain& chain) { return lastTrustedLink(chain) != chain.endLinks(); }
}  // namespace

bool iPathValidChains::operator()(ICertChain& chain) const { return getChainTroubleFlags(chain) == 0; }
bool iPathValidAndTrustedChains::operator()(ICertChain& chain) const {
    return getChainTroubleFlags(chain) == 0 && hasTrustedLink(chain);
}
bool iPathValidTrustedAndUnRevokedChains::operator()(ICertChain& chain) const {
    // Both revocation filters require a path-valid, trusted chain and then test its status for
    // exact equality, so Unknown or Trouble chains pass neither.
    return iPathValidAndTrustedChains()(chain) && getChainRevStatus(chain) == RevStatus::NotRevoked;
}
bool iPathValidTrustedAndRevokedChains::operator()(ICertChain& chain) const {
    return iPathValidAndTrustedChains()(chain) && getChainRevStatus(chain) == RevStatus::Revoked;
}

// Revoked on any link returns at once. Otherwise Trouble outranks Unknown, which outranks
// NotRevoked, and any other value counts as Unknown. Statuses NotRevoked, Trouble, NotRevoked give
// Trouble, and an empty range gives NotRevoked.
int32_t combinedLinkRevStatus(LinkIterator first, const LinkIterator& end) {
    bool trouble = false, unknown = false;
    for (; first != end; ++first) {
        int32_t s = getLinkRevStatus(*first);
        if (s == RevStatus::Revoked) return RevStatus::Revoked;
        if (s == RevStatus::Trouble) trouble = true;
        else if (s != RevStatus::NotRevoked) unknown = true;
    }
    return trouble ? RevStatus::Trouble : unknown ? RevStatus::Unknown : RevStatus::NotRevoked;
}

int32_t graphRevocationSummary(ICertGraph& graph) {
    // A revoked status on any path-valid trusted chain decides the summary:
    // another chain that is unchecked or unknown must not hide it.
    if (!filteredChainsBegin<iPathValidTrustedAndRevokedChains>(graph).atEnd()) return RevStatus::Revoked;
    // Chains with a trusted link are considered first, then those without, ignoring trouble flags;
    // the first pass that has any chain decides. Within a pass, NotRevoked beats Trouble, which
    // beats Unknown, and chains with none of those give Revoked. Trusted chains with Unknown and
    // NotRevoked give NotRevoked, and a graph without chains gives Unknown.
    for (bool trustedPass : {true, false}) {
        bool any = false, seen[4] = {false, false, false, false};
        for (ChainIterator c = graph.beginChains(), e = graph.endChains(); c != e; ++c) {
            if (hasTrustedLink(*c) != trustedPass) continue;
            any = true;
            int32_t s = getChainRevStatus(*c);
            // Status values index seen directly, so values outside 0..3 are ignored.
            if (s >= 0 && s <= 3) seen[s] = true;
        }
        if (seen[RevStatus::NotRevoked]) return RevStatus::NotRevoked;
        if (seen[RevStatus::Trouble]) return RevStatus::Trouble;
        if (seen[RevStatus::Unknown]) return RevStatus::Unknown;
        if (any) return RevStatus::Revoked;
    }
    return RevStatus::Unknown;
}

// Picks a result code and points best at the chain it rests on, or at endChains when none applies.
// The checks run in a fixed order, and each returns as soon as it matches.
int32_t graphVerdict(ICertGraph& graph, int32_t level, ChainIterator& best) {
    ChainIterator end = graph.endChains();
    if (graph.beginChains() == end) {
        best = end;
        return 2;
    }
    auto valid = filteredChainsBegin<iPathValidChains>(graph);
    // When no chain is path-valid, only the first chain is examined: the result is 2 if its flags
    // include any of the four listed bits, otherwise 1.
    if (valid.atEnd()) {
        best = graph.beginChains();
        constexpr int32_t undetermined =
            Trouble::Exception | Trouble::Reserved2 | Trouble::Validity | Trouble::CriticalExtension;
        return (getChainTroubleFlags(*best) & undetermined) ? 2 : 1;
    }
    auto trusted = filteredChainsBegin<iPathValidAndTrustedChains>(graph);
    // Path-valid chains exist but none has a trusted link, so best is the first path-valid chain.
    if (trusted.atEnd()) {
        best = unfilteredChain(valid);
        return 2;
    }
    // A certificate revoked on one path-valid trusted chain is not accepted
    // through another chain.
    auto revoked = filteredChainsBegin<iPathValidTrustedAndRevokedChains>(graph);
    if (!revoked.atEnd()) {
        best = unfilteredChain(revoked);
        return 1;
    }
    // A path-valid, trusted, NotRevoked chain gives 0 only after revoked chains have been ruled
    // out.
    auto unrevoked = filteredChainsBegin<iPathValidTrustedAndUnRevokedChains>(graph);
    if (!unrevoked.atEnd()) {
        best = unfilteredChain(unrevoked);
        return 0;
    }
    // The remaining path-valid trusted chains have some status other than Revoked or NotRevoked,
    // so level decides; any level other than 2 or 3 returns 0 with best at end.
    best = end;
    if (level == 3) {
        best = unfilteredChain(trusted);
        return 2;
    }
    if (level == 2) {
        // In chain order, the first chain with clear flags, a trusted link and Unknown status
        // returns 0. Otherwise best becomes the last chain with trouble flags, or end if there is
        // none, and 3 is returned.
        ChainIterator lastTroubled = end;
        for (ChainIterator c = graph.beginChains(); c != end; ++c) {
            if (getChainTroubleFlags(*c) != 0) {
                lastTroubled = c;
            } else if (hasTrustedLink(*c) && getChainRevStatus(*c) == RevStatus::Unknown) {
                best = c;
                return 0;
            }
        }
        best = lastTroubled;
        return 3;
    }
    return 0;
}

}  // namespace VQPKI
