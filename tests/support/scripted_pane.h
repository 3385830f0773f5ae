#pragma once

// gv-scripted-pane (tests/support/scripted_pane.cpp): a program that plays the advertisement
// pane's, saying on its line, or without one on its standard output, what the test wants, and
// one that holds a window of its own for tests. Its steps, separated by blanks, come from the
// environment variable below:
//   own         makes a window of its own, named "gv-scripted-pane <n>" (1, 2, ...), mapped
//               off the screen, with the token the client sent on the line, and reports it;
//   bare        the same, without the token;
//   forged      the same, with a token that differs from the client's in one digit;
//   window=<n>  reports window n, whoever's it is.
// The reports go in one write. It ends when its line, or its standard input, closes.
inline constexpr char kScriptedPaneSteps[] = "GV_SCRIPTED_PANE_STEPS";
