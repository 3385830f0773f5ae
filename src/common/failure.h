#pragma once

#include "common/bytes.h"

#include <exception>
#include <utility>

// A failure that ends the running handler. It unwinds to the guard at the handler's boundary
// (app/error_guard.h), never through Qt's event dispatch. The description is in Windows-1252.
class Failure : public std::exception
{
public:
    explicit Failure(Bytes description) : m_description(std::move(description)) {}
    const Bytes &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_description.c_str(); }

private:
    Bytes m_description;
};
