#pragma once

#include "common/bytes.h"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// A hidden text value of the main window with a change notification. Setting a text that
// differs from the current one, byte for byte, runs the change handler before setText returns;
// setting the same text again does nothing. The handler is attached only once the window is
// built, so building never runs it. A failure in the handler propagates out of setText, ending
// the handler that set the text as well. A text longer than the holder's capacity is refused
// with CapacityExceededText (failure_texts.h).
class TextHolder
{
public:
    explicit TextHolder(Bytes initial, std::size_t capacity = 0)
        : m_text(std::move(initial)), m_capacity(capacity)
    {
    }

    const Bytes &text() const { return m_text; }
    void setText(Bytes text);
    void setChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }
    // Largest text the holder takes; 0 means no limit.
    std::size_t capacity() const { return m_capacity; }

private:
    Bytes m_text;
    std::size_t m_capacity;
    std::function<void()> m_onChange;
};

// A hidden list of lines, each kept whole. Nothing reads it back but tests.
class LineList
{
public:
    explicit LineList(std::vector<Bytes> initial) : m_lines(std::move(initial)) {}
    void append(Bytes line) { m_lines.push_back(std::move(line)); }
    std::size_t count() const { return m_lines.size(); }
    const Bytes &line(std::size_t index) const { return m_lines.at(index); }
    const std::vector<Bytes> &lines() const { return m_lines; }

private:
    std::vector<Bytes> m_lines;
};
