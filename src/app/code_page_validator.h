#pragma once

#include "common/bytes.h"

#include <QValidator>

#include <functional>
#include <utility>

// Refuses, as they are typed, pasted or dropped, characters that have no byte in the code page:
// a box whose text goes on the wire would otherwise send "?" in their place without a word. An
// optional further rule sees the text as the bytes that would be sent.
class CodePageValidator : public QValidator
{
public:
    using BytesRule = std::function<bool(BytesView text)>;

    explicit CodePageValidator(QObject *parent, BytesRule rule = {})
        : QValidator(parent), m_rule(std::move(rule))
    {
    }

    State validate(QString &input, int &position) const override;

private:
    BytesRule m_rule;
};
