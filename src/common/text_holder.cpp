#include "common/text_holder.h"

#include "common/failure.h"

#include <string>

Bytes CapacityExceededText(std::size_t capacity)
{
    return "Le texte d\xE9passe la capacit\xE9 du m\xE9mo (" + std::to_string(capacity) +
           " octets au plus)";
}

void TextHolder::setText(Bytes text)
{
    if (text == m_text)
        return;
    if (m_capacity != 0 && text.size() > m_capacity) {
        throw Failure(CapacityExceededText(m_capacity));
    }
    m_text = std::move(text);
    if (m_onChange)
        m_onChange();
}
