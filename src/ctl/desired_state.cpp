#include "ctl/desired_state.h"

#include "ctl/shown_text.h"
#include "ctl/usage_error.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>

#include <utility>

namespace {

QJsonObject objectOf(const QByteArray &json, const QString &where)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw UsageError(QStringLiteral("%1: not JSON (%2 at byte %3)")
                             .arg(where, error.errorString())
                             .arg(error.offset));
    if (!document.isObject())
        throw UsageError(
            QStringLiteral("%1: not a JSON object as get --json prints one").arg(where));
    return document.object();
}

QString failureOf(const QJsonObject &object)
{
    const QJsonObject error = object.value(QStringLiteral("error")).toObject();
    const QString kind = error.value(QStringLiteral("kind")).toString();
    const QString message = error.value(QStringLiteral("message")).toString();
    if (kind.isEmpty())
        return QStringLiteral("it had failed");
    return QStringLiteral("it had failed: %1: %2").arg(Shown(kind), Shown(message));
}

} // namespace

DesiredState ReadDesiredState(const QByteArray &content, const QString &source)
{
    DesiredState state;
    // One object, on one line or spread over several as a JSON tool prints it.
    QJsonParseError whole{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &whole);
    QList<QByteArray> lines;
    if (whole.error == QJsonParseError::NoError && document.isObject()) {
        state.single = true;
        lines.append(content);
    } else {
        lines = content.split('\n');
    }

    QHash<QString, int> lineOfService;
    int objects = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        ++objects;
        const int number = state.single ? 1 : static_cast<int>(i) + 1;
        const QString where = QStringLiteral("%1:%2").arg(source).arg(number);
        const QJsonObject object = objectOf(lines[i], where);
        const QJsonValue service = object.value(QStringLiteral("service"));
        DesiredLine line;
        line.line = number;
        if (service.isString())
            line.service = service.toString();
        else if (!service.isUndefined())
            throw UsageError(QStringLiteral("%1: \"service\" must be a text").arg(where));
        if (!line.service.isEmpty()) {
            if (const auto earlier = lineOfService.constFind(line.service);
                earlier != lineOfService.cend())
                throw UsageError(QStringLiteral("%1: %2 is named again; its line is %3")
                                     .arg(where, Quoted(line.service))
                                     .arg(*earlier));
            lineOfService.insert(line.service, number);
        }
        if (object.value(QStringLiteral("ok")) == QJsonValue(false)) {
            state.skippedNotes.append(QStringLiteral("%1: %2 is skipped: %3")
                                          .arg(where, Quoted(line.service), failureOf(object)));
            state.skipped.push_back(std::move(line));
            continue;
        }
        line.rules = std::make_shared<const RulesFile>(ReadRulesObject(object, where));
        state.lines.push_back(std::move(line));
    }
    if (objects == 0)
        throw UsageError(QStringLiteral("%1: no JSON object in it").arg(source));
    if (objects == 1 && !state.single) {
        // One line alone is one object alone, blank lines around it or not.
        state.single = true;
    }
    if (!state.single) {
        for (const DesiredLine &line : state.lines) {
            if (line.service.isEmpty())
                throw UsageError(QStringLiteral("%1:%2: no \"service\": of several lines, each "
                                                "names the service it is for")
                                     .arg(source)
                                     .arg(line.line));
        }
    }
    return state;
}

RoutedRules RouteDesiredState(const DesiredState &state, const Inventory &inventory,
                              const std::vector<SelectionWord> &words, const QString &source)
{
    if (state.lines.empty())
        throw UsageError(
            QStringLiteral("%1: no rules to work with: every line in it had failed").arg(source));
    RoutedRules routed;
    std::vector<DesiredTarget> &targets = routed.targets;
    if (state.single) {
        for (ServiceTarget &target : SelectServices(inventory, words))
            targets.push_back({std::move(target), state.lines.front().rules});
        routed.skippedNotes = state.skippedNotes;
        return routed;
    }

    const auto where = [&source](const DesiredLine &line) {
        return QStringLiteral("%1:%2").arg(source).arg(line.line);
    };
    if (words.empty()) {
        QSet<QString> seen;
        for (const DesiredLine &line : state.lines) {
            std::optional<ServiceTarget> target = FindServiceByLabel(inventory, line.service);
            if (!target)
                throw UsageError(
                    QStringLiteral("%1: %2 names no service %3")
                        .arg(where(line), Quoted(line.service), inventory.searchedIn()));
            // Two labels of one service: its address in two letter cases.
            if (seen.contains(ServiceIdentity(*target)))
                throw UsageError(QStringLiteral("%1: %2 is a service named before")
                                     .arg(where(line), Quoted(line.service)));
            seen.insert(ServiceIdentity(*target));
            targets.push_back({std::move(*target), line.rules});
        }
        routed.skippedNotes = state.skippedNotes;
        return routed;
    }

    std::vector<ServiceTarget> selected = SelectServices(inventory, words);
    QHash<QString, std::size_t> indexOfLabel;
    for (std::size_t i = 0; i < selected.size(); ++i)
        indexOfLabel.insert(selected[i].label(), i);
    std::vector<std::shared_ptr<const RulesFile>> rulesOf(selected.size());
    for (const DesiredLine &line : state.lines) {
        const auto index = indexOfLabel.constFind(line.service);
        if (index == indexOfLabel.cend()) {
            ++routed.notSelected;
            continue;
        }
        rulesOf[*index] = line.rules;
    }
    QSet<QString> skipped;
    for (qsizetype i = 0; i < qsizetype(state.skipped.size()); ++i) {
        const DesiredLine &line = state.skipped[static_cast<std::size_t>(i)];
        if (!indexOfLabel.contains(line.service)) {
            ++routed.notSelected;
            continue;
        }
        skipped.insert(line.service);
        routed.skippedNotes.append(state.skippedNotes.value(i));
    }
    for (std::size_t i = 0; i < selected.size(); ++i) {
        if (rulesOf[i]) {
            targets.push_back({std::move(selected[i]), std::move(rulesOf[i])});
            continue;
        }
        if (!skipped.contains(selected[i].label()))
            throw UsageError(QStringLiteral("%1 is selected, and %2 has no line for it")
                                 .arg(selected[i].label(), source));
    }
    if (targets.empty())
        throw UsageError(QStringLiteral("%1: no rules for the services selected: their lines had "
                                        "failed")
                             .arg(source));
    return routed;
}

QString NotSelectedNote(const QString &source, std::size_t count)
{
    if (count == 0)
        return {};
    return count == 1
               ? QStringLiteral("%1: 1 line for a service not selected is skipped").arg(source)
               : QStringLiteral("%1: %2 lines for services not selected are skipped")
                     .arg(source)
                     .arg(count);
}
