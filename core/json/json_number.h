// How the JSON readers take a number: whole numbers that fit 64 bits stay
// whole, every other number is the correctly rounded nearest double.
#pragma once

#include "core/value.h"

#include <simdjson.h>

#include <optional>

namespace kestrum::json {

// A JSON number as a strict reader takes it: a whole number that fits 64
// bits stays whole, every other number is the correctly rounded nearest
// double (a whole number of any length included). simdjson's get_number()
// reads some long floating numbers as 0 and get_double() misreads long
// ones, so only short floating numbers go through get_double(); every
// other token, and whatever simdjson refuses, is read from the token
// itself with from_chars, which rounds exactly.
std::optional<Value> numberValue(simdjson::ondemand::value &source);

} // namespace kestrum::json
