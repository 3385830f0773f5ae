#pragma once

// The failure texts of the application shell, in the system's language and in Windows-1252.

// A handler that ran out of memory.
inline constexpr char kOutOfMemoryText[] = "M\xE9moire insuffisante";

// Why the preferences file cannot be written on a platform that names no configuration folder.
inline constexpr char kConfigurationFolderUnknown[] = "Le dossier de configuration est inconnu";
