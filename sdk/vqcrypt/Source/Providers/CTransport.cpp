// Parsing of location texts into their parts.
#include <cctype>
#include <climits>
#include <cstring>
#include <map>

#include "vqpki/URL.h"

namespace VQPKI {

namespace {

// Every parse failure raises the same URLParse error; only the reported line number tells the
// cases apart.
const char kFile[] = "CTransport";
// Source lines reported with the parse errors: malformed escapes or an
// overlong text, a file URL without a path, an empty host.
constexpr int kLineDecode = 425;
constexpr int kLineFilePath = 585;
constexpr int kLineEmptyHost = 718;
// Decoded texts longer than this many bytes are rejected; the check runs after each appended byte,
// so 2047 bytes pass and the 2048th throws.
constexpr size_t kMaxDecoded = 2047;

[[noreturn]] void parseError(int line) { throw VQUtil::SimpleException(Err::URLParse, kFile, line); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes the whole text; the result ends at its first zero byte.
std::string percentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) parseError(kLineDecode);
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) parseError(kLineDecode);
            c = char(hi << 4 | lo);
            i += 2;
        }
        out.push_back(c);
        if (out.size() > kMaxDecoded) parseError(kLineDecode);
    }
    if (size_t zero = out.find('\0'); zero != std::string::npos) out.resize(zero);
    return out;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct SchemeInfo {
    const char* name;
    int32_t type;
    int32_t port;
};

const SchemeInfo kSchemes[] = {
    {"file", kSchemeFile, 0},   {"ftp", kSchemeFTP, 21},     {"ftps", kSchemeFTPS, 21},
    {"http", kSchemeHTTP, 80},  {"https", kSchemeHTTPS, 443}, {"ldap", kSchemeLDAP, 389},
    {"ldaps", kSchemeLDAPS, 636},
};

int32_t schemeTypeOf(const std::string& name) {
    // A well-formed name that is not in the table, such as "gopher", yields kSchemeOther rather
    // than an error.
    for (const SchemeInfo& s : kSchemes)
        if (equalsIgnoringCase(name, s.name)) return s.type;
    return kSchemeOther;
}

int32_t defaultPort(int32_t type) {
    for (const SchemeInfo& s : kSchemes)
        if (s.type == type) return s.port;
    return 0;
}

bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The bounds test comes first, so a position at or past the last character returns false instead
// of reading beyond the text.
bool startsWithTwoSlashes(const std::string& s, size_t at) {
    return at + 1 < s.size() && s[at] == '/' && s[at + 1] == '/';
}

// The decimal value of the leading digits; values beyond the 32-bit range
// are held at its maximum.
int32_t leadingDecimal(const std::string& s) {
    // A 64-bit accumulator lets the INT32_MAX test run before any overflow: "8080x" gives 8080,
    // "x" gives 0 and "99999999999" gives INT32_MAX.
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX) return INT32_MAX;
    }
    return int32_t(v);
}

// Fills the parts of u from u.source; fields the parse does not reach keep their prior values, and
// a failure throws before the port is set.
void parse(URLImpl& u) {
    const std::string d = percentDecode(u.source);
    u.schemeType = kSchemeNone;
    // An empty decoded text, including one cut to nothing by a leading "%00", leaves the scheme
    // type as none and every other field untouched.
    if (d.empty()) return;

    // Without a '#', find returns npos, so end becomes the text length; a stored fragment keeps
    // its leading '#'.
    const size_t end = std::min(d.find('#'), d.size());
    if (end < d.size()) u.fragment = d.substr(end);

    // Scheme.
    size_t scan = 0;
    while (scan < end && isSchemeChar(d[scan])) ++scan;
    size_t rest = 0;
    // A scheme is taken only when scheme characters are followed directly by ':'. A leading ':' is
    // skipped without setting a scheme, and "a/b:c" has none because '/' ends the scan.
    if (scan < end && d[scan] == ':') {
        if (scan > 0) {
            u.scheme = d.substr(0, scan);
            u.schemeType = schemeTypeOf(u.scheme);
        }
        rest = scan + 1;
    }

    size_t pathStart = rest;
    std::string portText;
    bool hasPath = true;
    if (u.schemeType == kSchemeFile) {
        if (startsWithTwoSlashes(d, rest)) {
            const size_t h = rest + 2;
            const size_t s = d.find('/', h);
            if (s == std::string::npos || s == h)
                pathStart = h;
            else if (d[s - 1] == '|')
                pathStart = rest + 1;
            else if (d.size() - h >= 9 && equalsIgnoringCase(d.substr(h, 9), "localhost"))
                pathStart = s;
            else
                pathStart = rest;
        }
        if (pathStart >= d.size()) parseError(kLineFilePath);
    } else if (!startsWithTwoSlashes(d, rest)) {
        // Without "//", a scheme whose type lies in the range kSchemeFTP to kSchemeLDAPS is
        // cleared back to none; for every non-file text the path then starts right after the
        // colon.
        if (u.schemeType >= kSchemeFTP && u.schemeType <= kSchemeLDAPS) {
            u.schemeType = kSchemeNone;
            u.scheme.clear();
        }
    } else {
        const size_t a = rest + 2;
        size_t slash = d.find('/', a);
        std::string authority;
        if (slash == std::string::npos) {
            // No path follows: the rest of the text is the authority.
            authority = d.substr(a);
            hasPath = false;
        } else {
            authority = d.substr(a, slash - a);
            pathStart = slash;
        }
        std::string hostPart = authority;
        // Only the first '@' and the first ':' on each side split, so a later '@' stays in the
        // host part and later ':' characters stay in the password or the port text.
        if (size_t at = authority.find('@'); at != std::string::npos) {
            std::string userInfo = authority.substr(0, at);
            hostPart = authority.substr(at + 1);
            if (size_t colon = userInfo.find(':'); colon != std::string::npos) {
                u.user = userInfo.substr(0, colon);
                u.password = userInfo.substr(colon + 1);
            } else {
                u.user = userInfo;
            }
        }
        if (size_t colon = hostPart.find(':'); colon != std::string::npos) {
            u.host = hostPart.substr(0, colon);
            portText = hostPart.substr(colon + 1);
        } else {
            u.host = hostPart;
        }
        if (u.schemeType != kSchemeOther && u.host.empty()) parseError(kLineEmptyHost);
    }

    // The path runs up to the fragment, and the query is split off at the first '?', keeping the
    // '?'. When no '/' followed the authority, neither is set.
    if (hasPath && pathStart < end) {
        std::string tail = d.substr(pathStart, end - pathStart);
        size_t q = tail.find('?');
        u.path = tail.substr(0, q);
        if (q != std::string::npos) u.query = tail.substr(q);
    }

    u.port = portText.empty() ? defaultPort(u.schemeType) : leadingDecimal(portText);
}

}  // namespace

// The raw text is stored before parsing because parse reads it from the impl; a parse error
// propagates out of the constructor.
URL::URL(const std::string& text) : VQUtil::PImpl<URLImpl>(new URLImpl()) {
    impl().source = text;
    parse(impl());
}

void URL::setCredentials(const char* user, const char* password) {
    impl().user = user ? user : "";
    impl().password = password ? password : "";
}

void URL::setExtra(const char* extra) { impl().extra = extra ? extra : ""; }

// ---- The transport map ----

namespace {

struct TransportKey {
    std::string scheme;
    std::string purpose;
};

// This is a case-insensitive three-way compare. When one string is a prefix of the other, the
// shorter sorts first, so "ldap" sorts before "ldaps".
int compareNoCase(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

struct TransportKeyLess {
    // Keys are ordered by scheme, then purpose, so "HTTPS"/"ocsp" and "https"/"OCSP" are the same
    // key.
    bool operator()(const TransportKey& a, const TransportKey& b) const {
        int c = compareNoCase(a.scheme, b.scheme);
        return c != 0 ? c < 0 : compareNoCase(a.purpose, b.purpose) < 0;
    }
};

using TransportMap = std::map<TransportKey, TransportFactory, TransportKeyLess>;
TransportMap* gTransports = nullptr;
constexpr int kLineNoTransport = 1031;

}  // namespace

void createTransportMap() {
    // The new map is built before the old one is deleted, so a failed allocation leaves the
    // existing registry in place; a successful call discards every earlier registration.
    TransportMap* fresh = new TransportMap();
    delete gTransports;
    gTransports = fresh;
}

void destroyTransportMap() {
    delete gTransports;
    gTransports = nullptr;
}

bool transportMapExists() { return gTransports != nullptr; }

// Throws NoTransport when no map exists. A key already present keeps its first factory, because
// emplace does not overwrite.
void registerTransport(const char* scheme, const char* purpose, TransportFactory factory) {
    VQUtil::throwUnless(gTransports != nullptr, Err::NoTransport, kFile, kLineNoTransport);
    gTransports->emplace(TransportKey{scheme ? scheme : "", purpose ? purpose : ""}, factory);
}

ITransport* getTransport(const char* scheme, const char* purpose) {
    // Without a map (outside the services' lifetime) nothing is found.
    if (gTransports) {
        auto it = gTransports->find(TransportKey{scheme ? scheme : "", purpose ? purpose : ""});
        // The factory receives the key spelling stored at registration, which may differ in case
        // from the caller's.
        if (it != gTransports->end()) return it->second(it->first.scheme.c_str(), it->first.purpose.c_str());
    }
    // Reached both when no map exists and when the key is unregistered; the two cases raise the
    // same error.
    throw VQUtil::SimpleException(Err::NoTransport, kFile, kLineNoTransport);
}

}  // namespace VQPKI
