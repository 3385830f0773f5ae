#include "common/cp1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1252, DecodesTheCodePage)
{
    EXPECT_EQ(toQString("enti\xE8re"), QStringLiteral(u"entière"));
    EXPECT_EQ(toQString("\x80 \x9C \x85"), QStringLiteral(u"€ œ …"));
    EXPECT_EQ(toQString(Bytes("a\0b", 3)).size(), 3); // bytes are kept, NUL included
}

TEST(Cp1252, EveryByteSurvivesTheRoundTrip)
{
    Bytes all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(toBytes(toQString(all)), all);
}

TEST(Cp1252, CharactersOutsideTheCodePageBecomeOneQuestionMarkEach)
{
    EXPECT_EQ(toBytes(QStringLiteral(u"a€Ж😀b")), "a\x80??b");
}

} // namespace
