/*
 * Window texts as plain char arrays. The window-building code converts those it uses with
 * fromLatin1, so an accented letter saved as UTF-8 would show as two wrong characters.
 */
#pragma once

// Texts of the window description that no language file replaces.
inline constexpr char kMainWindowCaption[] = "Gorvath Varnholt client version";
inline constexpr char kAdvertGroupCaption[] = "Pub";
inline constexpr char kPageHeadingPlaceholder[] = "Cochez les interdit :";
inline constexpr char kMenuPlaceholder[] = "xxx";
inline constexpr char kHelpMenuPlaceholder[] = "xxxx";

inline constexpr char kAboutCaption[] = "A propos";
inline constexpr char kAboutProductName[] = "Varnholt Gorvath  auto-kick & stats";
inline constexpr char kAboutVersion[] = "Version : 1.2";
inline constexpr char kAboutComments[] = "https://gorvath-varnholt.example.org";
