#include "rules/rule_controls.h"

#include "common/cp1252.h"

#include <QCheckBox>
#include <QLineEdit>

RuleState ReadRuleControls(const RuleControls &controls)
{
    RuleState state;
    for (std::size_t i = 0; i < kRuleFlagCount; ++i)
        state.flags[i] = controls.boxes[i]->isChecked();
    state.freeText = toBytes(controls.freeText->text());
    return state;
}

void WriteRuleControls(const RuleControls &controls, const RuleState &state, bool freeTextApplied)
{
    for (std::size_t i = 0; i < kRuleFlagCount; ++i)
        controls.boxes[i]->setChecked(state.flags[i]);
    // Only when the apply got that far: the text read from the box would otherwise be written
    // back over it, and the box keeps what the administrator typed when the apply failed early.
    if (freeTextApplied)
        controls.freeText->setText(toQString(state.freeText));
}
