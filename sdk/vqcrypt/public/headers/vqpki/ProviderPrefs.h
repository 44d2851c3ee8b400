// Typed getters of the settings of the chain builder, the CRL revocation
// checker and validation. Each answers its fixed default when the setting is
// absent; a failure of the preference source is raised as 0x30000409.
#pragma once
#include <cstdint>
#include <string>

#include "vqpki/PrefContext.h"

namespace VQPKI {

namespace Err {
constexpr uint32_t PrefRead = 0x30000409;
}

int32_t getReqRevCheck(const IPrefContext& prefs);
bool getGoOnline(const IPrefContext& prefs);
bool getIgnoreValidityDates(const IPrefContext& prefs);
bool getFollowURIsFromAIA(const IPrefContext& prefs);
bool getRequireAKI(const IPrefContext& prefs);
int32_t getValidityModel(const IPrefContext& prefs);
bool getAllowCAToIssueAC(const IPrefContext& prefs);
bool getCheckCABasicConstraints(const IPrefContext& prefs);
int32_t getLogLevel(const IPrefContext& prefs);
std::string getCRLCheckerLDAP(const IPrefContext& prefs);
std::string getChainBuilderLDAP(const IPrefContext& prefs);
std::string getLogFilePath(const IPrefContext& prefs);
std::string getURLDPURL(const IPrefContext& prefs);
bool getURLDPAlwaysConsult(const IPrefContext& prefs);

// The composition the host builds its SDK logger from: the validity-model
// context first, then the certificate-stack context, then the defaults.
// The caller owns the result.
PrefContextComposition* makeDefaultPrefComposition();

}  // namespace VQPKI
