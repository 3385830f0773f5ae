#pragma once

#include "rules/config_codec.h"

#include <array>

class QCheckBox;
class QLineEdit;

// The rule controls as the rule editor reads and writes them: the 57 rule check boxes, field i
// in boxes[i] (CheckBox2 to CheckBox58), and the free-text box Edit6. A view of the window's
// own controls: it holds nothing of its own, and needs no window to be tested.
struct RuleControls
{
    std::array<QCheckBox *, kRuleFlagCount> boxes{};
    QLineEdit *freeText = nullptr;
};

// What the controls hold. Disabled controls still hold what the administrator left in them, so
// they are read like enabled ones.
RuleState ReadRuleControls(const RuleControls &controls);

// Ticks and clears the boxes and, when the apply got that far, sets the free text. Setting a
// box to the state it has changes nothing.
void WriteRuleControls(const RuleControls &controls, const RuleState &state, bool freeTextApplied);
