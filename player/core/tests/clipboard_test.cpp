/*
 * Tests Clipboard against an in-memory text backend installed through
 * platform::clipboard::setTextBackend, so no test touches the system clipboard. Each fixture test
 * installs the fake in SetUp and removes it in TearDown. The headless test installs no backend and
 * expects every call to fail. The checks cover line-end conversion and version-dependent encoding
 * on read, refusal of empty text on write, the rich-text form, and keeping the last text while the
 * backend reports itself unavailable.
 */
#include "playercore/clipboard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clipboard.h"
#include "playercore/strutil.h"

namespace {

// An in-memory clipboard standing in for the system's.
class FakeText : public platform::clipboard::TextBackend {
 public:
  // Setting up to false makes the backend report no clipboard, which the last fixture test uses.
  bool available() override { return up; }
  bool hasText() override { return !text.empty(); }
  // Always succeeds with whatever a test stored in text, so tests can seed the clipboard directly.
  bool getText(std::string& out) override {
    out = text;
    return true;
  }
  bool setText(const std::string& t) override {
    text = t;
    return true;
  }
  bool up = true;
  std::string text;
};

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::clipboard::setTextBackend(&fake); }
  // Clears the backend so later tests, such as ClipboardHeadless, never reach a fake that belonged
  // to a destroyed fixture.
  void TearDown() override { platform::clipboard::setTextBackend(nullptr); }
  FakeText fake;
};

TEST_F(ClipboardTest, LineEndsReadBackAsLineFeeds) {
  Clipboard c;
  // Version 6 is the boundary: 6 and 9 keep the UTF-8 bytes, while 5 gets a single code-page byte
  // in their place; CR LF becomes LF in every case.
  for (int version : {5, 6, 9}) {
    fake.text = "one\r\ntwo\r\n\xC3\xA9";
    const char* t = c.getText(version);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, version >= 6 ? "one\ntwo\n\xC3\xA9" : "one\ntwo\n\xE9") << version;
  }
}

TEST_F(ClipboardTest, SetTextByVersion) {
  Clipboard c;
  fake.text = "old";
  EXPECT_FALSE(c.setText("", 9));
  EXPECT_FALSE(c.setText(nullptr, 9));
  EXPECT_EQ(fake.text, "old");  // an empty text leaves the clipboard untouched
  EXPECT_TRUE(c.setText("caf\xC3\xA9", 9));
  EXPECT_EQ(fake.text, "caf\xC3\xA9");
  // Version 5 text is code-page bytes; they come back byte for byte.
  EXPECT_TRUE(c.setText("\xC3\xA9", 5));
  // Writing and reading at the same pre-6 version gives the bytes back unchanged.
  EXPECT_STREQ(c.getText(5), "\xC3\xA9");
}

TEST_F(ClipboardTest, RichTextAndUnavailableClipboard) {
  Clipboard c;
  EXPECT_EQ(c.getRichText(), nullptr);
  EXPECT_TRUE(c.setRichText("<b>x</b>"));
  EXPECT_TRUE(c.hasText());
  // getRichText hands over a new copy that the caller releases, while getText results are never
  // released here.
  char* r = c.getRichText();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "<b>x</b>");
  StrUtil::release(r);
  EXPECT_STREQ(c.getText(9), "<b>x</b>");
  EXPECT_TRUE(c.setText("plain", 9));  // a new text empties the rich form
  EXPECT_EQ(c.getRichText(), nullptr);

  // Keeping the pointer lets the next check confirm that the very same buffer comes back, not just
  // equal text.
  const char* last = c.getText(9);
  fake.up = false;
  EXPECT_EQ(c.getText(9), last);  // unchanged when the clipboard cannot be opened
  EXPECT_FALSE(c.setText("x", 9));
  EXPECT_FALSE(c.hasText());
  EXPECT_EQ(fake.text, "plain");
}

// No fixture, so no backend is installed.
TEST(ClipboardHeadless, NoDisplayMeansNoClipboard) {
  Clipboard c;
  EXPECT_EQ(c.getText(9), nullptr);
  EXPECT_FALSE(c.setText("x", 9));
  EXPECT_FALSE(c.hasText());
}

}  // namespace
