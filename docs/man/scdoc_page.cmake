# Writes one manual page: scdoc's troff, compressed with gzip -9n, which stores neither the
# file's name nor a time, so that the same page always gives the same bytes.
#   cmake -DSCDOC=scdoc -DGZIP=gzip -DDATE_EPOCH=<seconds> -DSOURCE=x.1.scd -DOUTPUT=x.1.gz
#         -P scdoc_page.cmake
# scdoc takes the page's date from SOURCE_DATE_EPOCH.
set(ENV{SOURCE_DATE_EPOCH} "${DATE_EPOCH}")
execute_process(
    COMMAND "${SCDOC}"
    COMMAND "${GZIP}" -9n
    INPUT_FILE "${SOURCE}"
    OUTPUT_FILE "${OUTPUT}.tmp"
    COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
