/*
 * Checks the conversion between Windows-1252 bytes and Qt strings both ways, and the question
 * whether a text converts without loss.
 */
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
    // All 256 values take part, so those that Windows-1252 leaves unassigned, such as 0x81, must
    // survive too.
    Bytes all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(toBytes(toQString(all)), all);
}

TEST(Cp1252, CharactersOutsideTheCodePageBecomeOneQuestionMarkEach)
{
    // The emoji is two UTF-16 units in a QString, yet gives one "?".
    EXPECT_EQ(toBytes(QStringLiteral(u"a€Ж😀b")), "a\x80??b");
}

TEST(Cp1252, FitsCodePageTellsWhetherEveryCharacterHasAByte)
{
    Bytes all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_TRUE(FitsCodePage(toQString(all)));
    // A real "?" has its own byte and must not pass for a replacement.
    EXPECT_TRUE(FitsCodePage(QStringLiteral(u"Œuvre à 5 € ?")));
    EXPECT_TRUE(FitsCodePage(QString()));
    for (const QString &outside : {QStringLiteral(u"π"), QStringLiteral(u"aЖ"),
                                   QStringLiteral(u"😀"), QStringLiteral(u"x\u2028")})
        EXPECT_FALSE(FitsCodePage(outside)) << outside.toStdString();
}

} // namespace
