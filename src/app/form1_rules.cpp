// The rule editor: a received configuration applied to the rule controls, and the Apply, Start
// and Stop commands. Its state is the enabled flags, the ticks, Edit6 and the message in Edit5.
#include "app/tform1.h"

#include "common/failure.h"
#include "common/failure_texts.h"
#include "common/timers.h"
#include "connection/protocol.h"
#include "rules/config_codec.h"
#include "rules/rule_controls.h"

#include <variant>

namespace {

// The rule controls of the window, as the codec's fields order them.
RuleControls RuleControlsOf(const TForm1 &form)
{
    RuleControls controls;
    for (std::size_t i = 0; i < kRuleFlagCount; ++i)
        controls.boxes[i] = form.CheckBox(static_cast<int>(i) + TForm1::kFirstCheckBox);
    controls.freeText = form.Edit6;
    return controls;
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
    const RuleControls controls = RuleControlsOf(*this);
    RuleState state = ReadRuleControls(controls);
    const ApplyOutcome outcome = ApplyFields(DecodeConfiguration(message), state);
    WriteRuleControls(controls, state, FreeTextApplied(outcome));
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
    SendText(BuildSaveMessage(ReadRuleControls(RuleControlsOf(*this))));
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
