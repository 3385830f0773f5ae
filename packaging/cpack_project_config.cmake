# Read by cpack when it builds the package.

if(NOT CPACK_GV_RELEASE)
    message(FATAL_ERROR "The package is built for one Debian release, named in /etc/os-release; "
        "this system names none.")
endif()

# Every time stamp in the package (its members, the archives' headers) is SOURCE_DATE_EPOCH:
# when not given, the time of the last commit, or outside a git checkout the date of the
# changelog's newest entry. Two builds of one commit then give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git -C "${CPACK_GV_SOURCE_DIR}" log -1 --format=%ct
        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT epoch MATCHES "^[0-9]+$")
        execute_process(
            COMMAND dpkg-parsechangelog -l "${CPACK_GV_SOURCE_DIR}/packaging/changelog" -STimestamp
            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
