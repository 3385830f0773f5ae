# Writes OUTPUT, a C++ source whose function FUNCTION returns the bytes of INPUT exactly, so
# that the program carries the file's text without reading it at run time.
#   cmake -DINPUT=... -DOUTPUT=... -DFUNCTION=... -DHEADER=... -P embed_text.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
set(lines "")
set(offset 0)
# 32 bytes a line of the literal, each byte a "\xHH".
while(offset LESS length)
    string(SUBSTRING "${hex}" ${offset} 64 chunk)
    string(REGEX REPLACE "(..)" "\\\\x\\1" chunk "${chunk}")
    string(APPEND lines "    \"${chunk}\"\n")
    math(EXPR offset "${offset} + 64")
endwhile()
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.new
    "// Made by the build from ${name}; not to be edited.\n"
    "#include \"${HEADER}\"\n\n"
    "BytesView ${FUNCTION}()\n{\n"
    "    static constexpr char text[] =\n${lines}        \"\";\n"
    "    return {text, sizeof text - 1};\n}\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
