# Run by cpack on each package it has made (CPACK_POST_BUILD_SCRIPTS).
#
# A .deb is an ar archive of three members. CPack gives each member's header the mode of the
# temporary file it was written from, which the umask of the build decided (0664 under umask
# 002); dpkg-deb always writes 100644. Setting that mode in each header is all that is needed to
# make the package the same bytes whatever the umask: the headers' other fields (owner 0,
# SOURCE_DATE_EPOCH as time) are fixed already.
set(ar_magic "!<arch>\n")
set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
file(WRITE "${mode_file}" "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    file(READ "${package}" magic LIMIT 8)
    if(NOT magic STREQUAL ar_magic)
        message(FATAL_ERROR "${package} is not an ar archive")
    endif()
    file(SIZE "${package}" package_size)
    # Each member: a 60-byte header (name 16, time 12, owner 6, group 6, mode 8, size 10,
    # "`\n"), then its data, padded to an even length.
    set(header 8)
    while(header LESS package_size)
        file(READ "${package}" fields OFFSET ${header} LIMIT 60)
        string(SUBSTRING "${fields}" 48 10 member_size)
        string(STRIP "${member_size}" member_size)
        if(NOT member_size MATCHES "^[0-9]+$")
            message(FATAL_ERROR "${package}: no ar member header at byte ${header}")
        endif()
        math(EXPR mode_at "${header} + 40")
        execute_process(
            COMMAND dd "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
            INPUT_FILE "${mode_file}"
            COMMAND_ERROR_IS_FATAL ANY)
        math(EXPR header "${header} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
endforeach()
