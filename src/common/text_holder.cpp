/*
 * Replaces a held text and then runs its change handler, whose failure leaves the new text stored.
 */
#include "common/text_holder.h"

#include "common/failure.h"
#include "common/failure_texts.h"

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
