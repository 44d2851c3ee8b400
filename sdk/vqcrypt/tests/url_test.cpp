#include <string>

#include "TestUtil.h"
#include "vqpki/URL.h"

using VQPKI::URL;

namespace {

struct Parsed {
    const char* text;
    int32_t type;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    int32_t port;
    const char* path;
    const char* query;
    const char* fragment;
};

TEST(URL, SplitsIntoParts) {
    const Parsed cases[] = {
        {"HTTP://host/a?b#c", 5, "HTTP", "", "", "host", 80, "/a", "?b", "#c"},
        {"ldap://server/cn=CA?certificateRevocationList", 7, "ldap", "", "", "server", 389, "/cn=CA",
         "?certificateRevocationList", ""},
        {"ftps://me:secret@files.example:2121/pub", 4, "ftps", "me", "secret", "files.example", 2121, "/pub", "", ""},
        {"ftps://host/x", 4, "ftps", "", "", "host", 21, "/x", "", ""},
        {"https://u@h/x", 6, "https", "u", "", "h", 443, "/x", "", ""},
        {"ldaps://h/x", 8, "ldaps", "", "", "h", 636, "/x", "", ""},
        {"ftp://h/x", 3, "ftp", "", "", "h", 21, "/x", "", ""},
        {"http://host:/x", 5, "http", "", "", "host", 80, "/x", "", ""},
        {"http://host:abc/x", 5, "http", "", "", "host", 0, "/x", "", ""},
        {"http://host:99999999999/x", 5, "http", "", "", "host", 2147483647, "/x", "", ""},
        {"http:/x", 1, "", "", "", "", 0, "/x", "", ""},
        {"ldap:x", 1, "", "", "", "", 0, "x", "", ""},
        {"mailto:someone@example.org", 0, "mailto", "", "", "", 0, "someone@example.org", "", ""},
        {"urn://:1/x", 0, "urn", "", "", "", 1, "/x", "", ""},
        {":x/y", 1, "", "", "", "", 0, "x/y", "", ""},
        {"relative/path?q#f", 1, "", "", "", "", 0, "relative/path", "?q", "#f"},
        {"//host/x", 1, "", "", "", "host", 0, "/x", "", ""},
        {"file:///C|/dir", 2, "file", "", "", "", 0, "/C|/dir", "", ""},
        {"file://C|/dir", 2, "file", "", "", "", 0, "/C|/dir", "", ""},
        {"file://LOCALHOST/etc/x", 2, "file", "", "", "", 0, "/etc/x", "", ""},
        {"file://server/share/x", 2, "file", "", "", "", 0, "//server/share/x", "", ""},
        {"file:relative", 2, "file", "", "", "", 0, "relative", "", ""},
        {"http%3A//host/x", 5, "http", "", "", "host", 80, "/x", "", ""},
        {"http://h/a%3Fb%23c", 5, "http", "", "", "h", 80, "/a", "?b", "#c"},
        {"http://h/a%00cut", 5, "http", "", "", "h", 80, "/a", "", ""},
        {"http://host", 5, "http", "", "", "host", 80, "", "", ""},
        {"http://host:81?q#f", 5, "http", "", "", "host", 81, "", "", "#f"},
        {"", 1, "", "", "", "", 0, "", "", ""},
    };
    for (const Parsed& c : cases) {
        SCOPED_TRACE(c.text);
        URL u(c.text);
        EXPECT_EQ(u.getURL(), c.text);
        EXPECT_EQ(u.getSchemeType(), c.type);
        EXPECT_EQ(u.getScheme(), c.scheme);
        EXPECT_EQ(u.getUser(), c.user);
        EXPECT_EQ(u.getPassword(), c.password);
        EXPECT_EQ(u.getHost(), c.host);
        EXPECT_EQ(u.getPort(), c.port);
        EXPECT_EQ(u.getPath(), c.path);
        EXPECT_EQ(u.getQuery(), c.query);
        EXPECT_EQ(u.getFragment(), c.fragment);
        EXPECT_EQ(u.getExtra(), "");
    }
}

TEST(URL, MalformedTextsAreRefusedWithTheirPosition) {
    struct Bad {
        std::string text;
        int line;
    } cases[] = {
        {"http:///x", 718}, {"//:8080/x", 718}, {"ldap://user@/x", 718},
        {"file:", 585},     {"file://", 585},
        {"http://host/%4", 425}, {"http://host/%zz", 425}, {"%", 425}, {"a%2", 425},
        {std::string(2048, 'a'), 425}, {std::string(2045, 'a') + "%41%41%41", 425},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        try {
            URL u(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const VQUtil::SimpleException& e) {
            EXPECT_EQ(e.code(), 0x30000320u);
            EXPECT_STREQ(e.file(), "CTransport");
            EXPECT_EQ(e.line(), c.line);
        }
    }
    EXPECT_EQ(URL(std::string(2047, 'a')).getPath(), std::string(2047, 'a'));
    EXPECT_EQ(URL(std::string(2044, 'a') + "%41%41%41").getPath().size(), 2047u);
}

TEST(URL, CredentialsExtraAndSwap) {
    URL a("http://old:pw@a.example/x");
    a.setCredentials("new", "secret");
    a.setExtra("note");
    EXPECT_EQ(a.getUser(), "new");
    EXPECT_EQ(a.getPassword(), "secret");
    EXPECT_EQ(a.getExtra(), "note");
    URL b("ldap://b.example/cn=CA");
    a.swap(b);
    EXPECT_EQ(a.getHost(), "b.example");
    EXPECT_EQ(b.getHost(), "a.example");
    EXPECT_EQ(b.getExtra(), "note");
}

}  // namespace
