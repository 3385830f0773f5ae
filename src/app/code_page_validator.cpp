/*
 * Checks that text fits the code page before any rule sees its bytes.
 */
#include "app/code_page_validator.h"

#include "common/cp1252.h"

QValidator::State CodePageValidator::validate(QString &input, int &) const
{
    if (!FitsCodePage(input))
        return Invalid;
    if (m_rule && !m_rule(toBytes(input)))
        return Invalid;
    return Acceptable;
}
