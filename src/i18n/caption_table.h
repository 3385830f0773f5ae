#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

// Which language entry captions which control of the main window, in the order the captions
// are set: 85 captions from 36 entries. Every tab page shows the same ten rule captions
// (entries 16 to 25); entries 48 to 52 name the pages and the five boxes of GroupBox4 alike.
// No other text of the window comes from the language file: not its title, not the
// advertisement group "Pub", not the About box.
struct CaptionSource
{
    int entry;                // the LanguageTable entry
    std::string_view control; // the control's name in the window description
};

inline constexpr CaptionSource kCaptionTable[] = {
    // The two groups.
    {6, "GroupBox1"},
    {14, "GroupBox3"},
    // Tab page 1: its tab, its heading, its ten rule boxes from the top.
    {48, "TabSheet1"},
    {15, "Label6"},
    {16, "CheckBox2"},
    {17, "CheckBox3"},
    {18, "CheckBox4"},
    {19, "CheckBox5"},
    {20, "CheckBox6"},
    {21, "CheckBox7"},
    {22, "CheckBox8"},
    {23, "CheckBox9"},
    {24, "CheckBox10"},
    {25, "CheckBox11"},
    // Tab page 2: its tab, its heading, its ten rule boxes from the top.
    {49, "TabSheet2"},
    {15, "Label7"},
    {16, "CheckBox19"},
    {17, "CheckBox20"},
    {18, "CheckBox21"},
    {19, "CheckBox22"},
    {20, "CheckBox23"},
    {21, "CheckBox24"},
    {22, "CheckBox25"},
    {23, "CheckBox26"},
    {24, "CheckBox27"},
    {25, "CheckBox28"},
    // Tab page 3: its tab, its heading, its ten rule boxes from the top.
    {50, "TabSheet3"},
    {15, "Label9"},
    {16, "CheckBox29"},
    {17, "CheckBox30"},
    {18, "CheckBox31"},
    {19, "CheckBox32"},
    {20, "CheckBox33"},
    {21, "CheckBox34"},
    {22, "CheckBox35"},
    {23, "CheckBox36"},
    {24, "CheckBox37"},
    {25, "CheckBox38"},
    // Tab page 4: its tab, its heading, its ten rule boxes from the top.
    {51, "TabSheet4"},
    {15, "Label10"},
    {16, "CheckBox39"},
    {17, "CheckBox40"},
    {18, "CheckBox41"},
    {19, "CheckBox42"},
    {20, "CheckBox43"},
    {21, "CheckBox44"},
    {22, "CheckBox45"},
    {23, "CheckBox46"},
    {24, "CheckBox47"},
    {25, "CheckBox48"},
    // Tab page 5: its tab, its heading, its ten rule boxes from the top.
    {52, "TabSheet5"},
    {15, "Label11"},
    {16, "CheckBox49"},
    {17, "CheckBox50"},
    {18, "CheckBox51"},
    {19, "CheckBox52"},
    {20, "CheckBox53"},
    {21, "CheckBox54"},
    {22, "CheckBox55"},
    {23, "CheckBox56"},
    {24, "CheckBox57"},
    {25, "CheckBox58"},
    // The other rules, the group of the five page boxes, the login group and the buttons.
    {26, "Label8"},
    {27, "CheckBox12"},
    {55, "GroupBox4"},
    {48, "CheckBox13"},
    {49, "CheckBox14"},
    {50, "CheckBox15"},
    {51, "CheckBox16"},
    {52, "CheckBox17"},
    {56, "CheckBox18"},
    {57, "Label1"},
    {58, "Label2"},
    {59, "Label3"},
    {60, "Button1"},
    {28, "Button2"},
    {63, "Button3"},
    {64, "Button4"},
    {65, "Button5"},
    // Last the menus and their items.
    {0, "Fichier"},
    {1, "Quitter"},
    {2, "Option"},
    {4, "Aide"},
    {5, "propos"},
    {66, "Language"},
};

// A "&" in a caption gives its control an access key (Alt and the letter), which must do one
// thing in the window. One entry names a tab page and, in GroupBox4, the box that stands for
// it: the tab takes the key, and these boxes show their captions without it.
inline constexpr std::string_view kCaptionsWithoutAccessKey[] = {
    "CheckBox13", "CheckBox14", "CheckBox15", "CheckBox16", "CheckBox17",
};

constexpr bool ShowsWithoutAccessKey(std::string_view control)
{
    return std::ranges::find(kCaptionsWithoutAccessKey, control) !=
           std::end(kCaptionsWithoutAccessKey);
}

// The highest entry a caption reads: a complete language file holds at least one more.
inline constexpr int kLastCaptionEntry = 66;
