#pragma once

// Where this build keeps the programs and files that tests run and read. Each test program
// defines those it uses in a small source that CMake writes for it (gv_test_paths in
// tests/CMakeLists.txt) rather than on its compile lines, which then name no folder of the
// build: a fresh clone in another folder finds the tests' objects in the compiler cache.

// The source tree.
extern const char kSourceFolder[];
// Programs of this build.
extern const char kAdvertPaneProgram[];
extern const char kAdvertPaneProgramForUsers[];
extern const char kClientProgram[];
extern const char kCtlProgram[];
extern const char kCtlTestsProgram[];
extern const char kDemoServiceProgram[];
extern const char kQuitChildProgram[];
extern const char kScriptedPaneProgram[];
