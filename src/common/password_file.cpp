#include "common/password_file.h"

Bytes PasswordInFile(BytesView content)
{
    return Bytes(content.substr(0, content.find_first_of("\r\n")));
}
