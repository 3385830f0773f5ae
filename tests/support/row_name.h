#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// The name GoogleTest gives a row of a table of cases: the row's own `name`, with every
// character other than a letter or a digit as "_", as a test's name must be.
struct RowName
{
    template <typename Row> std::string operator()(const testing::TestParamInfo<Row> &info) const
    {
        std::string name = info.param.name;
        for (char &c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0)
                c = '_';
        }
        return name;
    }
};
