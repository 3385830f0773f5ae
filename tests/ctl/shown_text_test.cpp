#include "ctl/shown_text.h"

#include <gtest/gtest.h>

namespace {

// What a message quotes can neither drive the terminal nor reorder the line around it.
TEST(Shown, EscapesControlAndFormatCharactersAndKeepsTheRest)
{
    const struct
    {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral(u"web1"), QStringLiteral(u"web1")},
        {QStringLiteral(u"a\x1b]0;owned\x07z"), QStringLiteral(u"a\\x1b]0;owned\\x07z")},
        {QStringLiteral(u"tab\tand\nline"), QStringLiteral(u"tab\\x09and\\x0aline")},
        {QStringLiteral(u"del\x7f c1\x9b"), QStringLiteral(u"del\\x7f c1\\x9b")},
        {QStringLiteral(u"abc\u202edef"), QStringLiteral(u"abc\\u202edef")},
        {QStringLiteral(u"zero\u200bwidth\u2066isolate"),
         QStringLiteral(u"zero\\u200bwidth\\u2066isolate")},
        {QStringLiteral(u"line\u2028para\u2029"), QStringLiteral(u"line\\u2028para\\u2029")},
        {QStringLiteral(u"tag\U000E0041"), QStringLiteral(u"tag\\U000e0041")},
        {QStringLiteral(u"été 暴言 😀"), QStringLiteral(u"été 暴言 😀")},
        {QString(QChar(0xD800)) + u'x', QStringLiteral(u"\\ud800x")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Shown(c.text), c.shown) << c.text.toStdString();
}

TEST(Quoted, PutsTheTextInQuotesAndCutsItShort)
{
    EXPECT_EQ(Quoted(u"a\x1b"), "\"a\\x1b\"");
    EXPECT_EQ(Quoted(u"abcdef", 3), "\"abc\"...");
    EXPECT_EQ(Quoted(u"abc", 3), "\"abc\"");
}

} // namespace
