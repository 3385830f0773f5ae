#pragma once

// Checkers of the two text formats a metrics scraper reads, each written from its published
// grammar, for the metrics fuzzer: the Prometheus text exposition format (version 0.0.4, what
// node_exporter's textfile collector reads) and OpenMetrics 1.0's text format (its ABNF). Each
// returns the first fault it finds in a text, with the line, or nothing. They check what the
// grammar says and the rules the formats' texts add to it: one group a metric, its HELP and TYPE
// before its samples and once each, the sample names each type allows, label names once in a
// sample, a series once, UTF-8 throughout.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace exposition {

using Fault = std::optional<std::string>;

// Valid UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
inline bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t c = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07u;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u)
                return false;
            c = (c << 6) | (next & 0x3Fu);
        }
        if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

inline bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// [a-zA-Z_:][a-zA-Z0-9_:]*
inline bool IsMetricName(std::string_view name)
{
    if (name.empty() || IsDigit(name.front()))
        return false;
    for (const char c : name) {
        if (!IsAlpha(c) && !IsDigit(c) && c != '_' && c != ':')
            return false;
    }
    return true;
}

// [a-zA-Z_][a-zA-Z0-9_]*
inline bool IsLabelName(std::string_view name)
{
    if (name.empty() || IsDigit(name.front()))
        return false;
    for (const char c : name) {
        if (!IsAlpha(c) && !IsDigit(c) && c != '_')
            return false;
    }
    return true;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A decimal number: [sign] digits [. [digits]] [e [sign] digits], or [sign] . digits [e ...].
inline bool IsDecimal(std::string_view text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t whole = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++whole;
    }
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++fraction;
        }
    }
    if (whole == 0 && fraction == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponent = 0;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++exponent;
        }
        if (exponent == 0)
            return false;
    }
    return i == text.size();
}

// A sample's value, as both formats write one: a decimal number, an infinity with or without a
// sign, or NaN without one, in any letter case.
inline bool IsSampleValue(std::string_view text)
{
    if (IsDecimal(text))
        return true;
    std::string_view magnitude = text;
    if (!magnitude.empty() && (magnitude.front() == '+' || magnitude.front() == '-'))
        magnitude.remove_prefix(1);
    return EqualsIgnoringCase(magnitude, "inf") || EqualsIgnoringCase(magnitude, "infinity") ||
           EqualsIgnoringCase(text, "nan");
}

// What a family of each type may name its samples, after the family's own name: OpenMetrics
// adds _created, and names a counter's samples _total.
inline bool SampleBelongs(std::string_view family, std::string_view type, std::string_view sample,
                          bool openMetrics)
{
    if (sample.size() < family.size() || sample.substr(0, family.size()) != family)
        return false;
    const std::string_view suffix = sample.substr(family.size());
    const bool created = openMetrics && suffix == "_created";
    if (type == "summary")
        return suffix.empty() || suffix == "_sum" || suffix == "_count" || created;
    if (type == "histogram")
        return suffix == "_bucket" || suffix == "_sum" || suffix == "_count" || created;
    if (!openMetrics)
        return suffix.empty();
    if (type == "gaugehistogram")
        return suffix == "_bucket" || suffix == "_gsum" || suffix == "_gcount";
    if (type == "counter")
        return suffix == "_total" || created;
    if (type == "info")
        return suffix == "_info";
    return suffix.empty();
}

inline std::string At(std::size_t line, const std::string &what)
{
    return "line " + std::to_string(line) + ": " + what;
}

// The labels of a sample, "{" to "}", from `text` at `i` (just past the "{"): each name once,
// its value quoted with the escapes `escapes` allows after a backslash. `blanks` lets blanks
// and tabs stand between the tokens, and a "," before the "}". Sets `i` past the "}" and
// `labels` to the names and raw values in the order of their names.
inline Fault ReadLabels(std::string_view text, std::size_t &i, std::string_view escapes,
                        bool blanks, std::map<std::string, std::string> &labels)
{
    const auto skipBlanks = [&] {
        while (blanks && i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    skipBlanks();
    if (i < text.size() && text[i] == '}') {
        ++i;
        return std::nullopt;
    }
    for (;;) {
        skipBlanks();
        const std::size_t nameStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ' ' && text[i] != '\t')
            ++i;
        const std::string name(text.substr(nameStart, i - nameStart));
        if (!IsLabelName(name))
            return "a label name that is none: \"" + name + "\"";
        if (name.size() >= 2 && name[0] == '_' && name[1] == '_')
            return "a label name the format keeps for itself: " + name;
        skipBlanks();
        if (i >= text.size() || text[i] != '=')
            return "no \"=\" after the label name " + name;
        ++i;
        skipBlanks();
        if (i >= text.size() || text[i] != '"')
            return "no quoted value for the label " + name;
        ++i;
        std::string value;
        for (;;) {
            if (i >= text.size())
                return "the value of " + name + " is never closed";
            const char c = text[i];
            if (c == '"')
                break;
            if (c == '\n')
                return "a line feed in the value of " + name;
            if (c == '\\') {
                if (i + 1 >= text.size() || escapes.find(text[i + 1]) == std::string_view::npos)
                    return "an escape the format has not in the value of " + name;
                value += text.substr(i, 2);
                i += 2;
                continue;
            }
            value += c;
            ++i;
        }
        ++i;
        if (!labels.emplace(name, value).second)
            return "the label " + name + " twice in a sample";
        skipBlanks();
        if (i < text.size() && text[i] == ',') {
            ++i;
            skipBlanks();
            if (blanks && i < text.size() && text[i] == '}') {
                ++i;
                return std::nullopt;
            }
            continue;
        }
        if (i < text.size() && text[i] == '}') {
            ++i;
            return std::nullopt;
        }
        return "neither \",\" nor \"}\" after the label " + name;
    }
}

// The metrics a text has been through so far: where each family stands, the series seen.
struct Families
{
    struct Family
    {
        std::string type;
        bool help = false;
        bool typed = false;
        bool unit = false;
        bool sampled = false;
    };
    std::map<std::string, Family> byName;
    std::string current; // the family the lines now belong to
    std::set<std::string> series;

    // A HELP, TYPE or UNIT line (`what`) for `name`: before its samples, once, and only for the
    // family at hand or a new one.
    Fault describe(const std::string &name, const std::string &what)
    {
        auto found = byName.find(name);
        if (found != byName.end() && name != current)
            return "the lines of " + name + " are not one group";
        Family &family = byName[name];
        current = name;
        if (family.sampled)
            return what + " of " + name + " after its samples";
        bool &seen = what == "HELP" ? family.help : what == "TYPE" ? family.typed : family.unit;
        if (seen)
            return what + " of " + name + " twice";
        seen = true;
        return std::nullopt;
    }

    // A sample named `sample` with `labels`: of the family at hand, or else the first of a new
    // one of its name, of no type; each series once.
    Fault sample(const std::string &sample, const std::map<std::string, std::string> &labels,
                 bool openMetrics)
    {
        std::string family = current;
        const bool ofCurrent =
            !current.empty() && SampleBelongs(current, byName[current].type, sample, openMetrics);
        if (!ofCurrent) {
            if (byName.count(sample) != 0)
                return "the lines of " + sample + " are not one group";
            family = sample;
            byName[family].type = openMetrics ? "unknown" : "untyped";
            current = family;
        }
        byName[family].sampled = true;
        std::string key = sample + '{';
        for (const auto &[name, value] : labels)
            key += name + "=\"" + value + "\",";
        if (!series.insert(key + '}').second)
            return "the series " + key + "} twice";
        return std::nullopt;
    }
};

inline std::string_view TrimmedFront(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

inline std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// The Prometheus text exposition format, version 0.0.4.
inline Fault PrometheusTextFault(std::string_view text)
{
    if (!IsUtf8(text))
        return "not UTF-8";
    if (!text.empty() && text.back() != '\n')
        return "the last line does not end with a line feed";
    Families families;
    std::size_t number = 0;
    for (const std::string_view whole : Lines(text)) {
        ++number;
        std::string_view line = whole;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty())
            continue;
        if (line.front() == '#') {
            // "#", blanks, HELP or TYPE, blanks, the metric name, blanks, the rest.
            std::vector<std::string_view> words;
            std::string_view rest = line.substr(1);
            while (words.size() < 2) {
                rest = TrimmedFront(rest);
                const std::size_t end = rest.find_first_of(" \t");
                if (rest.empty())
                    break;
                words.push_back(rest.substr(0, end));
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
            }
            rest = TrimmedFront(rest);
            if (words.empty() || (words[0] != "HELP" && words[0] != "TYPE"))
                continue; // a comment
            const std::string what(words[0]);
            if (words.size() < 2 || !IsMetricName(words[1]))
                return At(number, what + " without a metric name");
            const std::string name(words[1]);
            if (what == "HELP") {
                // The docstring escapes a backslash and a line feed, and nothing else.
                for (std::size_t i = 0; i < rest.size(); ++i) {
                    if (rest[i] == '\\') {
                        if (i + 1 >= rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != 'n'))
                            return At(number, "an escape HELP has not: " + std::string(rest));
                        ++i;
                    }
                }
            } else {
                static const std::set<std::string_view> types{"counter", "gauge", "histogram",
                                                              "summary", "untyped"};
                if (types.count(rest) == 0)
                    return At(number, "a type the format has not: " + std::string(rest));
            }
            if (const Fault fault = families.describe(name, what))
                return At(number, *fault);
            if (what == "TYPE")
                families.byName[name].type = std::string(rest);
            continue;
        }
        // metric_name [{labels}] value [timestamp]
        std::size_t i = 0;
        while (i < line.size() && line[i] != '{' && line[i] != ' ' && line[i] != '\t')
            ++i;
        const std::string name(line.substr(0, i));
        if (!IsMetricName(name))
            return At(number, "a metric name that is none: \"" + name + "\"");
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::map<std::string, std::string> labels;
        if (i < line.size() && line[i] == '{') {
            ++i;
            if (const Fault fault = ReadLabels(line, i, "\\\"n", true, labels))
                return At(number, *fault);
        }
        std::vector<std::string_view> rest;
        for (std::string_view left = TrimmedFront(line.substr(i)); !left.empty();) {
            const std::size_t end = left.find_first_of(" \t");
            rest.push_back(left.substr(0, end));
            left =
                end == std::string_view::npos ? std::string_view() : TrimmedFront(left.substr(end));
        }
        if (rest.empty() || rest.size() > 2)
            return At(number, "not a value and an optional timestamp after the name");
        if (!IsSampleValue(rest[0]))
            return At(number, "a value that is no number: " + std::string(rest[0]));
        if (rest.size() == 2) {
            std::string_view stamp = rest[1];
            if (!stamp.empty() && stamp.front() == '-')
                stamp.remove_prefix(1);
            if (stamp.empty() || stamp.size() > 19 ||
                stamp.find_first_not_of("0123456789") != std::string_view::npos)
                return At(number, "a timestamp that is no whole number of milliseconds");
        }
        if (const Fault fault = families.sample(name, labels, false))
            return At(number, *fault);
    }
    return std::nullopt;
}

// OpenMetrics 1.0, its text format.
inline Fault OpenMetricsFault(std::string_view text)
{
    if (!IsUtf8(text))
        return "not UTF-8";
    // exposition = metricset HASH SP eof [ LF ]
    std::string_view body = text;
    if (body.size() >= 6 && body.substr(body.size() - 6) == "# EOF\n")
        body.remove_suffix(6);
    else if (body.size() >= 5 && body.substr(body.size() - 5) == "# EOF")
        body.remove_suffix(5);
    else
        return "it does not end with \"# EOF\"";
    if (!body.empty() && body.back() != '\n')
        return "\"# EOF\" is not a line of its own";
    Families families;
    std::size_t number = 0;
    for (const std::string_view line : Lines(body)) {
        ++number;
        if (line.empty())
            return At(number, "a blank line");
        if (line.front() == '#') {
            // HASH SP (TYPE / HELP / UNIT) SP metricname SP ... LF
            const std::string_view rest = line.substr(1);
            if (rest.size() < 6 || rest[0] != ' ' || rest[5] != ' ')
                return At(number, "a comment that is no HELP, TYPE or UNIT");
            const std::string what(rest.substr(1, 4));
            if (what != "HELP" && what != "TYPE" && what != "UNIT")
                return At(number, "a comment that is no HELP, TYPE or UNIT");
            const std::string_view after = rest.substr(6);
            const std::size_t space = after.find(' ');
            if (space == std::string_view::npos)
                return At(number, what + " without a space after its metric name");
            const std::string name(after.substr(0, space));
            if (!IsMetricName(name))
                return At(number, what + " of a metric name that is none: \"" + name + "\"");
            const std::string_view value = after.substr(space + 1);
            if (what == "TYPE") {
                static const std::set<std::string_view> types{
                    "counter",  "gauge", "histogram", "gaugehistogram",
                    "stateset", "info",  "summary",   "unknown"};
                if (types.count(value) == 0)
                    return At(number, "a type the format has not: " + std::string(value));
            } else if (what == "HELP") {
                // escaped-string: no raw line feed, double quote or backslash; a backslash
                // before n, a double quote or a backslash.
                for (std::size_t i = 0; i < value.size(); ++i) {
                    if (value[i] == '"')
                        return At(number, "a double quote not escaped in HELP");
                    if (value[i] == '\\') {
                        if (i + 1 >= value.size() ||
                            (value[i + 1] != 'n' && value[i + 1] != '"' && value[i + 1] != '\\'))
                            return At(number, "an escape HELP has not");
                        ++i;
                    }
                }
            } else {
                for (const char c : value) {
                    if (!IsAlpha(c) && !IsDigit(c) && c != '_' && c != ':')
                        return At(number, "a unit that is no metric name's characters");
                }
                const std::string suffix = "_" + std::string(value);
                if (!value.empty() &&
                    (name.size() <= suffix.size() ||
                     name.compare(name.size() - suffix.size(), std::string::npos, suffix) != 0))
                    return At(number, "a family whose name does not end with its unit");
            }
            if (const Fault fault = families.describe(name, what))
                return At(number, *fault);
            if (what == "TYPE")
                families.byName[name].type = std::string(value);
            continue;
        }
        // sample = metricname [labels] SP number [SP timestamp] [exemplar] LF
        std::size_t i = 0;
        while (i < line.size() && line[i] != '{' && line[i] != ' ')
            ++i;
        const std::string name(line.substr(0, i));
        if (!IsMetricName(name))
            return At(number, "a metric name that is none: \"" + name + "\"");
        std::map<std::string, std::string> labels;
        if (i < line.size() && line[i] == '{') {
            ++i;
            if (const Fault fault = ReadLabels(line, i, "\\\"n", false, labels))
                return At(number, *fault);
            for (const auto &[label, value] : labels) {
                if (label.front() == '_')
                    return At(number, "a label name the format keeps for itself: " + label);
            }
        }
        if (i >= line.size() || line[i] != ' ')
            return At(number, "no single space before the value");
        const std::string_view rest = line.substr(i + 1);
        const std::size_t space = rest.find(' ');
        const std::string_view value = rest.substr(0, space);
        if (!IsSampleValue(value))
            return At(number, "a value that is no number: " + std::string(value));
        if (space != std::string_view::npos) {
            const std::string_view after = rest.substr(space + 1);
            const std::size_t exemplar = after.find(" # ");
            const std::string_view stamp = after.substr(0, exemplar);
            if (!IsDecimal(stamp))
                return At(number, "a timestamp that is no number: " + std::string(stamp));
            if (exemplar != std::string_view::npos)
                return At(number, "an exemplar, which only counters and buckets take");
        }
        if (const Fault fault = families.sample(name, labels, true))
            return At(number, *fault);
    }
    return std::nullopt;
}

} // namespace exposition
