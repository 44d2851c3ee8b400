// Typed getters of the providers' settings.
#include "vqpki/ProviderPrefs.h"

namespace VQPKI {

namespace {

const char kFile[] = "ProviderPrefs";
const char kChainBuilder[] = "Vorlane_ChainBuilder";
const char kCRLRevChecker[] = "Vorlane_CRLRevChecker";
const char kValidation[] = "Vorlane_Validation";

// Runs one read of the preference source; failures are wrapped under the
// getters' code. A not-found error from a source counts as an absent setting
// and gives the default.
template <class T, class Read>
T guarded(int line, T def, Read read) {
    try {
        return read();
    } catch (...) {
        VQUtil::rethrowWrapped(Err::PrefRead, kFile, line);
        return def;
    }
}

// Each reader passes the getter's own line, so a wrapped failure points at the setting being read.
bool readBool(const IPrefContext& p, const char* section, const char* key, bool def, int line) {
    return guarded<bool>(line, def, [&] { return p.getBool(section, key, def); });
}

int32_t readInt(const IPrefContext& p, const char* section, const char* key, int32_t def, int line) {
    return guarded<int32_t>(line, def, [&] { return p.getInt(section, key, def); });
}

std::string readString(const IPrefContext& p, const char* section, const char* key, int line) {
    return guarded<std::string>(line, std::string(), [&] { return p.getString(section, key); });
}

}  // namespace

// Defaults differ per setting: ReqRevCheck is 1, GoOnline and CheckCABasicConstraints are true,
// and the rest are false, 0 or empty.
int32_t getReqRevCheck(const IPrefContext& p) { return readInt(p, kCRLRevChecker, "ReqRevCheck", 1, __LINE__); }
bool getGoOnline(const IPrefContext& p) { return readBool(p, kCRLRevChecker, "GoOnline", true, __LINE__); }
bool getIgnoreValidityDates(const IPrefContext& p) {
    return readBool(p, kCRLRevChecker, "IgnoreValidityDates", false, __LINE__);
}
bool getFollowURIsFromAIA(const IPrefContext& p) {
    return readBool(p, kChainBuilder, "FollowURIsFromAIA", false, __LINE__);
}
bool getRequireAKI(const IPrefContext& p) { return readBool(p, kCRLRevChecker, "RequireAKI", false, __LINE__); }
// This reads the same pair that ValidityModelCertificatePrefContext answers. In the default
// composition, a value recorded from a certificate is therefore found before the configured one.
int32_t getValidityModel(const IPrefContext& p) { return readInt(p, kValidation, "ValidityModel", 0, __LINE__); }
bool getAllowCAToIssueAC(const IPrefContext& p) {
    return readBool(p, kChainBuilder, "AllowCAToIssueAC", false, __LINE__);
}
bool getCheckCABasicConstraints(const IPrefContext& p) {
    return readBool(p, kChainBuilder, "CheckCABasicConstraints", true, __LINE__);
}
int32_t getLogLevel(const IPrefContext& p) { return readInt(p, kChainBuilder, "LogLevel", 0, __LINE__); }
std::string getCRLCheckerLDAP(const IPrefContext& p) { return readString(p, kCRLRevChecker, "LDAP", __LINE__); }
std::string getChainBuilderLDAP(const IPrefContext& p) { return readString(p, kChainBuilder, "LDAP", __LINE__); }
std::string getLogFilePath(const IPrefContext& p) { return readString(p, kChainBuilder, "LogFilePath", __LINE__); }

std::string getURLDPURL(const IPrefContext& p) {
    return guarded<std::string>(__LINE__, std::string(), [&] {
        // URLDP is a cabinet under the revocation-checker section. A missing cabinet and a cabinet
        // without URL both give an empty string.
        if (!p.has(kCRLRevChecker, "URLDP")) return std::string();
        VQUtil::CCab urldp = p.getCab(kCRLRevChecker, "URLDP");
        return urldp.has("URL") ? std::string(urldp.getText("URL")) : std::string();
    });
}

bool getURLDPAlwaysConsult(const IPrefContext& p) {
    return guarded<bool>(__LINE__, false, [&] {
        if (!p.has(kCRLRevChecker, "URLDP")) return false;
        VQUtil::CCab urldp = p.getCab(kCRLRevChecker, "URLDP");
        // AlwaysConsult must be present and true; anything else counts as false.
        return urldp.has("AlwaysConsult") && urldp.getBool("AlwaysConsult");
    });
}

// Builds the default composition: the validity-model context first, then the certificate stack,
// then the default cabinet. The caller owns the returned object; on failure it is deleted before
// the exception propagates.
PrefContextComposition* makeDefaultPrefComposition() {
    ValidityModelCertificatePrefContext validityModel;
    // CPrefContext clones validityModel, and prepend clones held again, so both locals can go out
    // of scope at return.
    CPrefContext held(validityModel);
    auto* composition = new PrefContextComposition();
    try {
        composition->addDefaultContext();
        composition->addCertStackContext();
        composition->prepend(held);
    } catch (...) {
        delete composition;
        throw;
    }
    return composition;
}

}  // namespace VQPKI
