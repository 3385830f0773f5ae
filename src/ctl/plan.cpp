#include "ctl/plan.h"

#include "ctl/desired_state.h"
#include "ctl/input_files.h"
#include "ctl/inventory.h"
#include "ctl/password_sources.h"
#include "ctl/shown_text.h"

#include <cstddef>
#include <utility>

namespace {

// A line of get --json is a few hundred bytes: a backup of a hundred thousand services fits.
constexpr std::size_t kRulesFileLimit = std::size_t{64} * 1024 * 1024;

struct Routed
{
    std::vector<ServiceTarget> targets;
    std::vector<std::shared_ptr<const RulesFile>> rules; // beside each target, or empty
};

Routed route(const Invocation &invocation, const Inventory &inventory,
             const std::function<void(const QString &line)> &note)
{
    Routed routed;
    if (!invocation.readsRules()) {
        routed.targets = SelectServices(inventory, invocation.select);
        routed.rules.resize(routed.targets.size());
        return routed;
    }
    const bool fromStandardInput = invocation.rulesFile == u"-";
    const QString source =
        fromStandardInput ? QStringLiteral("standard input") : Shown(invocation.rulesFile);
    const QByteArray content = fromStandardInput
                                   ? ReadStandardInput(kRulesFileLimit)
                                   : ReadRulesFile(invocation.rulesFile, kRulesFileLimit);
    const DesiredState state = ReadDesiredState(content, source);
    RoutedRules desired = RouteDesiredState(state, inventory, invocation.select, source);
    for (const QString &skipped : desired.skippedNotes)
        note(skipped);
    // Not with -q, nor from a plugin, whose standard error Icinga shows as its output.
    if (const QString skipped = NotSelectedNote(source, desired.notSelected);
        !skipped.isEmpty() && !invocation.quiet && invocation.command != Command::Check)
        note(skipped);
    for (DesiredTarget &target : desired.targets) {
        routed.targets.push_back(std::move(target.target));
        routed.rules.push_back(std::move(target.rules));
    }
    return routed;
}

} // namespace

std::vector<FleetMember> PlanWork(const Invocation &invocation,
                                  const std::function<void(const QString &line)> &note)
{
    const Inventory inventory = ReadInventory(invocation.serviceFiles, DefaultServicesFilePath());
    Routed routed = route(invocation, inventory, note);
    std::vector<SharedSecret> passwords =
        PasswordsFor(routed.targets, {invocation.passwordFile, invocation.passwordStdin}, note);

    std::vector<FleetMember> members;
    members.reserve(routed.targets.size());
    for (std::size_t i = 0; i < routed.targets.size(); ++i) {
        members.push_back(
            {std::move(routed.targets[i]), std::move(passwords[i]), std::move(routed.rules[i])});
    }
    return members;
}
