// The rule editor: a received configuration applied to the rule controls, and the Apply, Start
// and Stop commands. Its state is the enabled flags, the ticks, Edit6 and the message in Edit5.
#include "app/tform1.h"

#include "common/cp1252.h"
#include "common/failure.h"
#include "common/text_helpers.h"
#include "common/timers.h"
#include "connection/protocol.h"
#include "rules/config_codec.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <variant>

namespace {

QCheckBox *RuleBox(const TForm1 &form, std::size_t field)
{
    return form.CheckBox(static_cast<int>(field) + TForm1::kFirstCheckBox);
}

// The disabled controls still hold what the administrator left in them, so they are read
// like enabled ones.
RuleState ReadRuleControls(const TForm1 &form)
{
    RuleState state;
    for (std::size_t i = 0; i < kRuleFlagCount; ++i)
        state.flags[i] = RuleBox(form, i)->isChecked();
    state.freeText = toBytes(form.Edit6->text());
    return state;
}

void WriteRuleControls(TForm1 &form, const RuleState &state, bool freeTextApplied)
{
    for (std::size_t i = 0; i < kRuleFlagCount; ++i)
        RuleBox(form, i)->setChecked(state.flags[i]);
    // Only when the apply got that far: Edit6 may hold characters the code page lacks, and
    // writing back what was read would replace them.
    if (freeTextApplied)
        form.Edit6->setText(toQString(state.freeText));
}

void ShowRunningState(TForm1 &form, std::int32_t running)
{
    if (running == 1)
        form.ApplyEnabledSet(enabled_sets::kRunning);
    else if (running == 0)
        form.ApplyEnabledSet(enabled_sets::kStopped);
}

} // namespace

void TForm1::Edit5Change(QObject *)
{
    const Bytes message = Edit5.text();
    if (message.empty())
        return;
    ApplyEnabledSet(enabled_sets::kEditing);
    RuleState state = ReadRuleControls(*this);
    const ApplyOutcome outcome = ApplyFields(DecodeConfiguration(message), state);
    WriteRuleControls(*this, state, FreeTextApplied(outcome));
    if (const auto *failed = std::get_if<FailedField>(&outcome))
        throw Failure(NotAWholeNumberText(failed->text));
    ShowRunningState(*this, std::get<std::int32_t>(outcome));
}

void TForm1::Button2Click(QObject *)
{
    // Emptied first, so that the service's answer is applied even when it is identical to the
    // configuration held before.
    Edit5.setText({});
    ApplyEnabledSet(enabled_sets::kWaiting);
    SendText(BuildSaveMessage(ReadRuleControls(*this)));
    armTimer(Timer2);
}

void TForm1::Button3Click(QObject *)
{
    ApplyEnabledSet(enabled_sets::kWaiting);
    SendText(wire::kStartCommand);
    armTimer(Timer2);
}

void TForm1::Button4Click(QObject *)
{
    ApplyEnabledSet(enabled_sets::kWaiting);
    SendText(wire::kStopCommand);
    armTimer(Timer2);
}
