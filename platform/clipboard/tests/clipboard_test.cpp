#include "platform/clipboard.h"

#include <gtest/gtest.h>

namespace {

namespace cb = platform::clipboard;

TEST(PlatformClipboard, WithoutDisplayNothingOpens) {
  // Tests run with SDL's dummy video driver: there is no clipboard.
  EXPECT_FALSE(cb::open());
  EXPECT_FALSE(cb::setText("x"));
  std::string t;
  EXPECT_FALSE(cb::getText(t));
  uint32_t f = cb::registerFormat("Some Format");
  EXPECT_GE(f, 0xC000u);
  EXPECT_EQ(cb::registerFormat("Some Format"), f);
  EXPECT_NE(cb::registerFormat("Other"), f);
  EXPECT_EQ(cb::registerFormat(""), 0u);
  EXPECT_FALSE(cb::setData(f, "a", 1));
}

}  // namespace
