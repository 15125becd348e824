#include "text_codec.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCodec, KnownCharacters) {
  struct Case {
    std::uint8_t byte;
    char16_t unicode;
  };
  for (const Case c : {Case{0x41, u'A'}, Case{0x09, u'\t'}, Case{0x80, u'€'}, Case{0x8A, u'Š'},
                       Case{0x99, u'™'}, Case{0x9F, u'Ÿ'}, Case{0xA0, 0x00A0}, Case{0xDF, u'ß'},
                       Case{0xE4, u'ä'}, Case{0xFF, u'ÿ'}}) {
    EXPECT_EQ(FromWindows1252(c.byte), QChar(c.unicode)) << int(c.byte);
    EXPECT_EQ(ToWindows1252(QChar(c.unicode)), c.byte) << int(c.byte);
  }
}

TEST(TextCodec, EveryByteSurvivesARoundTrip) {
  for (int b = 0; b < 256; ++b) {
    const auto back = ToWindows1252(FromWindows1252(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(TextCodec, CharactersOutsideTheCodePageHaveNoByte) {
  // U+0080 and U+009F are C1 controls whose codes 1252 gives to other characters.
  for (char16_t u : {char16_t(0x0080), char16_t(0x009F), char16_t(0x0100), u'Ω', char16_t(0x20AD)}) {
    EXPECT_FALSE(ToWindows1252(QChar(u)).has_value()) << int(u);
  }
}

}  // namespace
