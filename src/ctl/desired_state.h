#pragma once

#include "ctl/inventory.h"
#include "ctl/rules_json.h"
#include "ctl/services.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <vector>

// The rules a FILE of apply, diff (and a desired-state check) asks the services to have: one
// object as `get --json` prints one, or several, one a line, as a whole `get --json` prints
// them, each for the service its "service" names.

struct DesiredLine
{
    int line = 0;    // in the file, from 1
    QString service; // its "service", or empty when it gives none
    std::shared_ptr<const RulesFile> rules;
};

struct DesiredState
{
    // The file is one JSON object alone (on one line or on several): its rules go to every
    // service selected, whatever it names.
    bool single = false;
    std::vector<DesiredLine> lines; // the lines to work with, in the file's order
    // The lines that say their service had failed ("ok": false), without rules.
    std::vector<DesiredLine> skipped;
    // For each of them, the line standard error says: which line, which service, why.
    QStringList skippedNotes;
};

// Reads the file's text; `source` names it in messages. Blank lines are ignored. Throws
// UsageError, naming the source and the line, for a line that is no such object, rules that
// cannot be sent (see ReadRulesObject), a line of several without a "service", and a service
// named twice.
DesiredState ReadDesiredState(const QByteArray &content, const QString &source);

struct DesiredTarget
{
    ServiceTarget target;
    std::shared_ptr<const RulesFile> rules;
};

struct RoutedRules
{
    std::vector<DesiredTarget> targets; // in the order of the selection, else of the file
    // The lines of the services at hand that are skipped, as they had failed: a note each
    // (DesiredState::skippedNotes, those of the services not selected left out).
    QStringList skippedNotes;
    // With a selection, the lines for the services it leaves out, skipped: a backup of the
    // whole fleet serves any part of it.
    std::size_t notSelected = 0;
};

// Which rules go to which service. One object alone goes to every service that `words`
// select (SelectServices). Of several, each goes to the service it names, looked up among the
// services the words select or, without a word, in the inventory (FindServiceByLabel); with a
// selection, a line for a service it does not select is skipped, and counted. Throws
// UsageError, before anything is sent, for a line that names no service of the inventory
// (without a selection), a selected service that the file has no line for (one whose line was
// skipped as failed is left out), and when no line is left to work with.
RoutedRules RouteDesiredState(const DesiredState &state, const Inventory &inventory,
                              const std::vector<SelectionWord> &words, const QString &source);

// The one note for the lines skipped as not selected: "backup.json: 27 lines for services not
// selected are skipped". Empty for none.
QString NotSelectedNote(const QString &source, std::size_t count);
