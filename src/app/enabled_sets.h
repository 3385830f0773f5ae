#pragma once

#include <span>

// The sets of enabled flags that the handlers switch, side by side, each as the window
// description gives it. A set lists its steps in the order they are taken; a control it does
// not list keeps its flag. TForm1::ApplyEnabledSet takes them.

// The controls a set can switch: the five buttons, the free text, and a range of the rule
// check boxes CheckBox<firstBox> to CheckBox<lastBox>, in number order.
enum class Switched
{
    Button1,
    Button2,
    Button3,
    Button4,
    Button5,
    Edit6,
    CheckBoxes,
};

struct EnabledStep
{
    Switched control = Switched::Button1;
    bool enabled = false;
    int firstBox = 0;
    int lastBox = 0;
};

namespace enabled_sets {

using enum Switched;

// The window as its description builds it: only Button1 and the boxes of tab pages 2 to 5.
inline constexpr EnabledStep kDescription[] = {
    {Button1, true},  {Button2, false},           {Button3, false},           {Button4, false},
    {Button5, false}, {CheckBoxes, false, 2, 18}, {CheckBoxes, true, 19, 58}, {Edit6, false},
};

// FormCreate's first step: the boxes of tab pages 2 to 5 wait for a configuration too.
inline constexpr EnabledStep kCreation[] = {
    {CheckBoxes, false, 19, 58},
};

// Edit5Change, for a configuration that arrived; Start and Stop follow the running state.
inline constexpr EnabledStep kEditing[] = {
    {Button1, false}, {Button2, true}, {Button5, true}, {CheckBoxes, true, 2, 58}, {Edit6, true},
};

// Button2Click, Button3Click and Button4Click, before their message goes out.
inline constexpr EnabledStep kWaiting[] = {
    {Button1, false}, {Button2, false},           {Button3, false},
    {Button4, false}, {CheckBoxes, false, 2, 58}, {Edit6, false},
};

// ClientSocket1Disconnect: any end of the connection.
inline constexpr EnabledStep kDisconnect[] = {
    {Button1, true},  {Button2, false},           {Button3, false},
    {Button4, false}, {CheckBoxes, false, 2, 18}, {Edit6, false},
};

// Button5Click, before the connection is closed.
inline constexpr EnabledStep kFull[] = {
    {Button1, true},  {Button2, false},           {Button3, false}, {Button4, false},
    {Button5, false}, {CheckBoxes, false, 2, 58}, {Edit6, false},
};

// The running state of a configuration: 1, running, and 0, stopped.
inline constexpr EnabledStep kRunning[] = {{Button3, false}, {Button4, true}};
inline constexpr EnabledStep kStopped[] = {{Button4, false}, {Button3, true}};

} // namespace enabled_sets
