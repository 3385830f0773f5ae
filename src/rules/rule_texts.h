#pragma once

// The protocol texts of the rule editor, exactly as the service reads and writes them.
inline constexpr char kConfigMarker[] = "#CONFIG:";
inline constexpr char kSaveMarker[] = "#CONFIGSAV:";
inline constexpr char kStartCommand[] = "#CMD:START";
inline constexpr char kStopCommand[] = "#CMD:STOP";
inline constexpr char kFieldSeparator[] = "#";
