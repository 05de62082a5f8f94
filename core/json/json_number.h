// How the JSON readers take a number: whole numbers that fit 64 bits stay
// whole, every other number is the correctly rounded nearest double.
#pragma once

#include "core/value.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace kestrum::json {

// Internal to each reader that includes it, like the reader's own helpers:
// the compiler then sees every call and inlines the hot ones.
namespace {

// Whether the token is one JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view token)
{
    size_t pos = 0;
    const auto digits = [&token, &pos]() {
        const size_t start = pos;
        while (pos < token.size() && token[pos] >= '0' && token[pos] <= '9')
            ++pos;
        return pos - start;
    };
    if (pos < token.size() && token[pos] == '-')
        ++pos;
    if (pos < token.size() && token[pos] == '0')
        ++pos;
    else if (digits() == 0)
        return false;
    if (pos < token.size() && token[pos] == '.') {
        ++pos;
        if (digits() == 0)
            return false;
    }
    if (pos < token.size() && (token[pos] == 'e' || token[pos] == 'E')) {
        ++pos;
        if (pos < token.size() && (token[pos] == '+' || token[pos] == '-'))
            ++pos;
        if (digits() == 0)
            return false;
    }
    return pos == token.size();
}

// A valid number token that from_chars finds out of range: true when it is
// beyond the largest double (its nearest double would be an infinity),
// false when it is below the smallest one (its nearest double is a zero).
bool beyondDoubleRange(std::string_view token)
{
    const size_t exponentAt = token.find_first_of("eE");
    const std::string_view mantissa = token.substr(0, exponentAt);
    long long exponent = 0;
    if (exponentAt != std::string_view::npos) {
        std::string_view text = token.substr(exponentAt + 1);
        const bool exponentNegative = !text.empty() && text.front() == '-';
        if (!text.empty() && (text.front() == '-' || text.front() == '+'))
            text.remove_prefix(1);
        for (const char c : text) {
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        }
        if (exponentNegative)
            exponent = -exponent;
    }
    // The power of ten of the first digit that is not zero.
    long long leading = 0;
    bool found = false;
    long long beforePoint = 0;
    bool afterPoint = false;
    long long zerosAfterPoint = 0;
    for (const char c : mantissa) {
        if (c == '-')
            continue;
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (!found && c == '0') {
            if (afterPoint)
                ++zerosAfterPoint;
            continue;
        }
        if (!found) {
            found = true;
            if (afterPoint)
                leading = -(zerosAfterPoint + 1);
        }
        if (found && !afterPoint)
            ++beforePoint;
    }
    if (found && beforePoint > 0)
        leading = beforePoint - 1;
    return found && leading + exponent > 0;
}

// Whether the digits before the token's exponent are few enough for
// simdjson's own reading of a floating number, which is exact up to 19 of
// them (leading zeros counted) and misreads longer ones: get_double() gives
// numbers far off for some below 1 with 20 or more digits.
bool simdjsonReadsExactly(std::string_view token)
{
    int digits = 0;
    for (const char c : token) {
        if (c == 'e' || c == 'E')
            break;
        if (c >= '0' && c <= '9' && ++digits > 19)
            return false;
    }
    return true;
}

// A JSON number as a strict reader takes it: a whole number that fits 64
// bits stays whole, every other number is the correctly rounded nearest
// double (a whole number of any length included). simdjson's get_number()
// reads some long floating numbers as 0 and get_double() misreads long
// ones, so only short floating numbers go through get_double(); every
// other token, and whatever simdjson refuses, is read from the token
// itself with from_chars, which rounds exactly.
// A number beyond the double range (1e400) is refused like a syntax error:
// read as an infinity, it would be written back as null and the stored
// number lost without a word. One below the range (1e-400) is the zero it
// rounds to.
std::optional<Value> numberValue(simdjson::ondemand::value &source)
{
    std::string_view token = source.raw_json_token();
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n'
                              || token.back() == '\r'))
        token.remove_suffix(1);
    const bool wholeForm = token.find_first_of(".eE") == std::string_view::npos;
    if (wholeForm) {
        int64_t whole = 0;
        if (!source.get_int64().get(whole))
            return Value(qint64(whole));
    } else if (simdjsonReadsExactly(token)) {
        double number = 0;
        if (!source.get_double().get(number) && std::isfinite(number))
            return Value(number);
    }
    if (!isJsonNumber(token))
        return std::nullopt;
    double number = 0;
    const char *end = token.data() + token.size();
    const auto [stop, error] = std::from_chars(token.data(), end, number);
    if (error == std::errc::result_out_of_range) {
        if (beyondDoubleRange(token))
            return std::nullopt;
        return Value(token.front() == '-' ? -0.0 : 0.0);
    }
    if (error != std::errc() || stop != end || !std::isfinite(number))
        return std::nullopt;
    return Value(number);
}

} // namespace

} // namespace kestrum::json
