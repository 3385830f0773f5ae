# The sanitizer settings that every test of a GV_SANITIZE=ON build runs with: included from
# tests/CMakeLists.txt, it appends them to GV_TEST_ENV.
#
# - Leak checking is on (the default, stated here so that nobody turns it off by accident),
#   with the minimal suppressions of lsan.supp for libraries that keep memory until exit.
# - new_delete_type_mismatch=0: the web engine, built without sanitizers, frees some of its
#   objects with a sized delete that does not match the size it allocated; ASan reports that
#   from inside the engine as soon as the advertisement pane's program (gorvath-advert-pane,
#   built with the same sanitizers, started by the pane's tests with this environment) shows a
#   page. Our own code would meet this fault only through deleting a derived object by a base
#   pointer without a virtual destructor, which -Wall -Werror already refuses to compile
#   (-Wdelete-non-abstract-non-virtual-dtor).
# - Undefined behaviour stops the test with a stack trace (the build also compiles it with
#   -fno-sanitize-recover, so nothing undefined is ever merely printed).
set(GV_SANITIZER_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR})
list(APPEND GV_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1:new_delete_type_mismatch=0"
    "LSAN_OPTIONS=suppressions=${GV_SANITIZER_SUPPRESSIONS}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
)
