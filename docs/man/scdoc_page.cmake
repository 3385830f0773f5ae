# Writes one manual page: scdoc's troff, compressed with gzip -9n, which stores neither the
# file's name nor a time, so that the same page always gives the same bytes.
#   cmake -DSCDOC=scdoc -DGZIP=gzip -DDATE_EPOCH=<seconds> -DSOURCE=x.1.scd -DOUTPUT=x.1.gz
#         -P scdoc_page.cmake
# scdoc takes the page's date from SOURCE_DATE_EPOCH.
set(ENV{SOURCE_DATE_EPOCH} "${DATE_EPOCH}")
execute_process(
    COMMAND "${SCDOC}"
    INPUT_FILE "${SOURCE}"
    OUTPUT_VARIABLE troff
    COMMAND_ERROR_IS_FATAL ANY)
# A page with a table opens with the line that has man run it through tbl, which scdoc does not
# write: without it groff 1.23 (Debian 13) warns that the table is not rendered.
if(troff MATCHES "\n\\.TS\n")
    string(PREPEND troff "'\\\" t\n")
endif()
file(WRITE "${OUTPUT}.troff" "${troff}")
execute_process(
    COMMAND "${GZIP}" -9n
    INPUT_FILE "${OUTPUT}.troff"
    OUTPUT_FILE "${OUTPUT}.tmp"
    COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${OUTPUT}.troff")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
