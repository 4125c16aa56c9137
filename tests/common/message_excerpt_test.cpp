#include "common/message_excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvel {
namespace {

// A user's text in a message: whole up to 100 characters, else 100 and an ellipsis; a
// character of two UTF-16 units or of several UTF-8 bytes is never cut in two.
TEST(MessageExcerpt, QuotesAtMostAHundredCharacters) {
  const std::u16string hundred(100, u'x');
  EXPECT_EQ(MessageExcerpt(hundred), std::string(100, 'x'));
  EXPECT_EQ(MessageExcerpt(hundred + u"y"), std::string(100, 'x') + "…");
  EXPECT_EQ(MessageExcerpt(std::u16string(1 << 20, u'x')), std::string(100, 'x') + "…");
  // A pair (U+1F600) whose second half would be the 101st unit goes as a whole.
  EXPECT_EQ(MessageExcerpt(std::u16string(99, u'x') + u"\U0001F600z"), std::string(99, 'x') + "…");
  EXPECT_EQ(MessageExcerpt(std::u16string(98, u'x') + u"\U0001F600z"),
            std::string(98, 'x') + "\U0001F600…");

  std::string umlauts;
  for (int i = 0; i < 100; ++i) umlauts += "ä";
  EXPECT_EQ(MessageExcerpt(umlauts), umlauts);
  EXPECT_EQ(MessageExcerpt(umlauts + "ö"), umlauts + "…");
  EXPECT_EQ(MessageExcerpt(std::string(100, 'x') + "\U0001F600"), std::string(100, 'x') + "…");
  EXPECT_EQ(MessageExcerpt(std::string_view()), "");
}

}  // namespace
}  // namespace quarvel
