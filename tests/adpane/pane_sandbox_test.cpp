// Whether the pane's process can tell, before it starts its web engine, that the engine will
// refuse to run.
#include "adpane/pane_sandbox.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

// Checks the forecast of whether the web engine will refuse to start, made from settings passed in
// as plain values, so no row needs to run as root or change the environment. Each row becomes an
// EngineStartSettings, and EngineRefusal must answer with this exact text or with nothing. The
// rows fix how the two variables and the arguments are read and which of them prevails.
const QByteArray kRootRefusal = "the web engine refuses to run as root with its sandbox on";

struct SandboxCase
{
    const char *name;
    bool root;
    // Unset and set to an empty string are different cases, which is why both variables are
    // optional.
    std::optional<QByteArray> disableSandbox;
    std::optional<QByteArray> chromiumFlags;
    QStringList arguments;
    bool refused;
};

void PrintTo(const SandboxCase &c, std::ostream *out)
{
    *out << c.name;
}

class EngineRefusalTest : public ::testing::TestWithParam<SandboxCase>
{
};

TEST_P(EngineRefusalTest, RefusesOnlyRootWithTheSandboxOn)
{
    const SandboxCase &c = GetParam();
    EngineStartSettings settings;
    settings.root = c.root;
    settings.disableSandbox = c.disableSandbox;
    settings.chromiumFlags = c.chromiumFlags;
    // The list has the shape of a real command line, program name first; the rows give only what
    // follows it.
    settings.arguments = QStringList{"gorvath-advert-pane"} + c.arguments;
    // Comparing optionals checks the decision and the wording at once.
    EXPECT_EQ(EngineRefusal(settings), c.refused ? std::optional(kRootRefusal) : std::nullopt);
}

// Holds no value, unlike the "" in some rows, which stands for a variable that is set but empty.
const std::optional<QByteArray> kUnset;

// A switch counts by its whole name, up to any equals sign: --no-sandbox=1 turns the sandbox off,
// --no-sandboxing does not. Quotes keep blanks inside one word, so "--disable-gpu --no-sandbox" in
// quotes is a single unknown switch and root is still refused, while quotes round --no-sandbox
// alone change nothing. Among the arguments, only those after --webEngineArgs count, in whatever
// case that word is written.
INSTANTIATE_TEST_SUITE_P(
    Settings, EngineRefusalTest,
    ::testing::Values(
        SandboxCase{"root, as the product runs", true, kUnset, kUnset, {}, true},
        SandboxCase{"another user", false, kUnset, kUnset, {}, false},
        SandboxCase{"another user, sandbox off", false, "1", kUnset, {}, false},
        // The engine only asks whether its variable is set.
        SandboxCase{"sandbox variable", true, "1", kUnset, {}, false},
        SandboxCase{"sandbox variable empty", true, "", kUnset, {}, false},
        SandboxCase{"sandbox variable 0", true, "0", kUnset, {}, false},
        SandboxCase{"flags turn it off", true, kUnset, "--disable-gpu --no-sandbox", {}, false},
        SandboxCase{"flags, one dash", true, kUnset, "-no-sandbox", {}, false},
        SandboxCase{"flags, with a value", true, kUnset, "--no-sandbox=1", {}, false},
        SandboxCase{
            "flags, several blanks", true, kUnset, "  --disable-gpu   --no-sandbox ", {}, false},
        SandboxCase{"flags, quoted", true, kUnset, "--lang=\"fr FR\" \"--no-sandbox\"", {}, false},
        // The engine parts its variable at blanks only: this is one switch it does not know.
        SandboxCase{"flags parted by a tab", true, kUnset, "--disable-gpu\t--no-sandbox", {}, true},
        SandboxCase{
            "flags, inside quotes", true, kUnset, "\"--disable-gpu --no-sandbox\"", {}, true},
        SandboxCase{"flags without it", true, kUnset, "--disable-gpu --no-first-run", {}, true},
        SandboxCase{"flags empty", true, kUnset, "", {}, true},
        SandboxCase{"a longer switch", true, kUnset, "--no-sandboxing", {}, true},
        SandboxCase{
            "a switch of the sandbox's own", true, kUnset, "--disable-setuid-sandbox", {}, true},
        SandboxCase{
            "engine arguments", true, kUnset, kUnset, {"--webEngineArgs", "--no-sandbox"}, false},
        SandboxCase{"engine arguments, other case",
                    true,
                    kUnset,
                    kUnset,
                    {"--webengineargs", "--no-sandbox"},
                    false},
        SandboxCase{"argument not for the engine", true, kUnset, kUnset, {"--no-sandbox"}, true},
        SandboxCase{"argument before the engine's",
                    true,
                    kUnset,
                    kUnset,
                    {"--no-sandbox", "--webEngineArgs", "--disable-gpu"},
                    true},
        // Set, the variable replaces the arguments.
        SandboxCase{"flags replace the arguments",
                    true,
                    kUnset,
                    "--disable-gpu",
                    {"--webEngineArgs", "--no-sandbox"},
                    true}),
    RowName());

} // namespace
