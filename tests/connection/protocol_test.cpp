// The wire texts and the recognition of what the service sends, on plain bytes; and the
// resolver that the socket runs off the window thread.
#include "connection/failure_texts.h"
#include "connection/protocol.h"
#include "connection/resolver.h"

#include <QString>

#include "row_name.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct ReplyCase
{
    const char *name;
    Bytes text;
    Reactions expected;
};

// Names the case by its text in test listings, instead of a dump of its bytes.
void PrintTo(const ReplyCase &reply, std::ostream *out)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    *out << '"';
    for (const char c : reply.text) {
        // Plain char may be signed, and 0xE9 would then be negative and give a negative index into
        // the digit table. As unsigned it is 233, whose halves 14 and 9 select the digits E and 9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F)
            *out << c;
        else
            *out << "\\x" << hex[byte >> 4] << hex[byte & 0xF];
    }
    *out << '"';
}

class RecogniseReplyTest : public testing::TestWithParam<ReplyCase>
{
};

TEST_P(RecogniseReplyTest, FindsTheMarkersAnywhereInAnyCase)
{
    EXPECT_EQ(RecogniseReply(GetParam().text), GetParam().expected) << GetParam().text;
}

// The flags stand in the order refusal, acceptance, configuration; one reply can set more than
// one.
constexpr Reactions kNothing{};
constexpr Reactions kRefusal{true, false, false};
constexpr Reactions kAcceptance{false, true, false};
constexpr Reactions kConfiguration{false, false, true};

// A login marker counts only when "#CMD:", colon included, stands somewhere in the same text,
// before or after it. "#CONFIG:" counts alone. "#CMD:CONFIG" and "#CONFIGSAV:" must not match it:
// the first has no '#' right before CONFIG, the second has SAV before the colon. A reply with both
// login markers sets both flags, so neither hides the other.
INSTANTIATE_TEST_SUITE_P(
    Replies, RecogniseReplyTest,
    testing::Values(
        ReplyCase{"acceptance", "#CMD:LOGIN OK", kAcceptance},
        ReplyCase{"acceptanceInLowerCase", "#cmd:login ok", kAcceptance},
        ReplyCase{"acceptanceWithTextAround", "hello #Cmd: you are in: Login Ok!\r\n", kAcceptance},
        ReplyCase{"refusal", "#CMD:LOGIN ERROR", kRefusal},
        ReplyCase{"refusalMarkersApart", "LOGIN ERROR then #CMD:", kRefusal},
        ReplyCase{"acceptanceWithoutCommandMarker", "LOGIN OK", kNothing},
        ReplyCase{"refusalWithoutCommandMarker", "#CMD LOGIN ERROR", kNothing},
        ReplyCase{"refusalAndAcceptance", "#CMD:LOGIN ERROR LOGIN OK", {true, true, false}},
        ReplyCase{"acceptanceAndConfiguration", "#CMD:LOGIN OK#CONFIG:1#0", {false, true, true}},
        ReplyCase{"configuration", "#CONFIG:0#1#text#1", kConfiguration},
        ReplyCase{"configurationInLowerCase", "xx#config:", kConfiguration},
        ReplyCase{"configCommandIsNoConfiguration", "#CMD:CONFIG", kNothing},
        ReplyCase{"saveMessageIsNoConfiguration", "#CONFIGSAV:0#1#x", kNothing},
        ReplyCase{"brokenMarker", "#CONFIG #CMD LOGIN OK", kNothing},
        ReplyCase{"empty", "", kNothing},
        ReplyCase{"bytesAboveAscii", "\xE9#CMD:\xFFLOGIN OK\x80", kAcceptance}),
    RowName());

TEST(LoginMessage, IsTheMarkerFollowedByThePasswordAsItIs)
{
    EXPECT_EQ(LoginMessage(""), Bytes("#PASS:"));
    // The marker alone is six bytes, so no terminator or line end is added after the password.
    EXPECT_EQ(LoginMessage("").size(), 6u);
    // Whatever the password holds goes out unchanged, code page bytes included.
    EXPECT_EQ(LoginMessage("s\xE9same #:;"), Bytes("#PASS:s\xE9same #:;"));
}

TEST(FailureTexts, CarryTheirNumbersAndNamesWhereTheTextsPutThem)
{
    EXPECT_EQ(SocketApiErrorText("Connection reset by peer", 104, connection_failure::kSendApi),
              Bytes("Erreur socket Windows : Connection reset by peer (104), avec l'API 'send'"));
    // Resolver codes can be negative, and the sign must survive into the text.
    EXPECT_EQ(SocketApiErrorText("Name or service not known", -2, connection_failure::kLookupApi),
              Bytes("Erreur socket Windows : Name or service not known (-2), avec l'API "
                    "'ASync Lookup'"));
    EXPECT_EQ(AsyncSocketErrorText(111), Bytes("Erreur socket asynchrone 111"));
    // The accented letters are single Windows-1252 bytes, 0xE9 and 0xE0, not UTF-8 pairs. 65536 is
    // the first number above the range.
    EXPECT_EQ(PortOutOfRangeText(65536),
              Bytes("'65536' n'est pas un num\xE9ro de port correct (1 \xE0 65535)"));
}

TEST(SystemErrorDescription, IsTheSystemsTextForTheNumber)
{
    EXPECT_FALSE(SystemErrorDescription(ECONNREFUSED).empty());
    // The wording depends on the system and its locale, so the test asks only that two error
    // numbers give different texts.
    EXPECT_NE(SystemErrorDescription(ECONNREFUSED), SystemErrorDescription(ECONNRESET));
}

TEST(ResolveFirstIPv4, ADottedAddressResolvesToItself)
{
    const ResolveResult result = ResolveFirstIPv4("127.0.0.1");
    ASSERT_TRUE(result.ipv4.has_value());
    // The value is in host byte order with the first part on top: 127 is 0x7F, followed by 0, 0
    // and 1.
    EXPECT_EQ(*result.ipv4, 0x7F000001u);
}

TEST(ResolveFirstIPv4, ANameGivesItsIPv4Address)
{
    const ResolveResult result = ResolveFirstIPv4("localhost");
    ASSERT_TRUE(result.ipv4.has_value()) << result.description;
    // Only the top byte is checked, since a machine may map localhost to another loopback address
    // that begins with 127.
    EXPECT_EQ(*result.ipv4 >> 24, 127u);
}

TEST(ResolveFirstIPv4, ANameThatCannotBeResolvedGivesTheResolversError)
{
    // A DNS label holds at most 63 bytes, so the resolver refuses this name without asking
    // any server.
    const Bytes name = Bytes(70, 'a') + ".invalid";
    for (const Bytes &unresolvable : {name, Bytes()}) {
        const ResolveResult result = ResolveFirstIPv4(unresolvable);
        EXPECT_FALSE(result.ipv4.has_value());
        EXPECT_EQ(result.error, EAI_NONAME);
        // The code comes from getaddrinfo, so its text is that of gai_strerror; strerror covers
        // errno numbers only.
        EXPECT_EQ(result.description, Bytes(::gai_strerror(EAI_NONAME)));
    }
}

struct NumericCase
{
    const char *name;
    Bytes text;
    // Empty, not zero, marks a text that is no numeric address: zero is itself the address
    // 0.0.0.0.
    std::optional<std::uint32_t> expected;
};

void PrintTo(const NumericCase &numeric, std::ostream *out)
{
    *out << '"' << numeric.text << '"';
}

class NumericIPv4Test : public testing::TestWithParam<NumericCase>
{
};

TEST_P(NumericIPv4Test, ReadsOnlyDottedAddresses)
{
    EXPECT_EQ(NumericIPv4(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, NumericIPv4Test,
                         testing::Values(NumericCase{"dotted", "127.0.0.1", 0x7F000001u},
                                         NumericCase{"short_form", "127.1", 0x7F000001u},
                                         NumericCase{"other_address", "192.168.10.20", 0xC0A80A14u},
                                         NumericCase{"host_name", "localhost", std::nullopt},
                                         NumericCase{"empty", "", std::nullopt},
                                         NumericCase{"trailing_blank", "127.0.0.1 ", std::nullopt},
                                         NumericCase{"part_too_large", "300.1.1.1", std::nullopt}),
                         RowName());

struct TypedNameCase
{
    const char *name;
    QString typed;
    Bytes expected;
};

void PrintTo(const TypedNameCase &typed, std::ostream *out)
{
    *out << typed.typed.toStdString();
}

class HostNameToLookUpTest : public testing::TestWithParam<TypedNameCase>
{
};

TEST_P(HostNameToLookUpTest, GivesTheNameTheResolverIsAsked)
{
    EXPECT_EQ(HostNameToLookUp(GetParam().typed), GetParam().expected);
}

// Names outside ASCII are expected label by label: "bücher" becomes its "xn--" form while
// "example" stays as it is. The two dots in the last row enclose an empty label, which has no such
// form; the name then keeps both dots, and ü goes out as the single byte 0xFC.
INSTANTIATE_TEST_SUITE_P(
    Names, HostNameToLookUpTest,
    testing::Values(
        // ASCII goes as typed, letter case and all: it is also what the socket compares.
        TypedNameCase{"ascii_as_typed", QStringLiteral("Service.Example"), "Service.Example"},
        TypedNameCase{"dotted_address", QStringLiteral("127.0.0.1"), "127.0.0.1"},
        TypedNameCase{"latin_letters", QStringLiteral(u"b\u00FCcher.example"),
                      "xn--bcher-kva.example"},
        TypedNameCase{"greek_letters", QStringLiteral(u"\u03C0\u03B1\u03C1\u03AC.example"),
                      "xn--hxaj8bf.example"},
        // No international form: the bytes go to the resolver, which finds nothing.
        TypedNameCase{"no_international_form", QStringLiteral(u"b\u00FC..example"),
                      "b\xFC..example"}),
    RowName());

} // namespace
