// Text and number operations under the calendar, name and time routines.
// Texts are byte strings of any value, 0 included; positions count from 1.
// Read-only inputs are views; every result is a new text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varnok {

// A list of short texts fixed at build time, numbered from 1; constexpr data.
using ConstantList = std::span<const std::string_view>;

// ---------------------------------------------------------------- length and comparison
std::int32_t TEXTLENGTH(std::string_view text) noexcept;
bool SAMETEXT(std::string_view a, std::string_view b) noexcept;

// ---------------------------------------------------------------- sub-texts
std::string MIDTEXT(std::string_view text, std::int32_t start, std::int32_t count);
std::string RIGHTTEXT(std::string_view text, std::int32_t count);
std::string BLANKTEXT(std::int32_t count);
std::string CHARTEXT(std::int32_t code);

// ---------------------------------------------------------------- fields, search, replace
std::string FIELDTEXT(std::string_view text, std::string_view delimiter, std::int32_t field);
std::int32_t FINDANY(std::int32_t start, std::string_view text, std::string_view set) noexcept;
std::string REPLACEALL(std::string_view pattern, std::string_view replacement, std::string_view text);

// ---------------------------------------------------------------- lower-casing
std::string LOWERTEXT(std::string_view text);

// ---------------------------------------------------------------- constant lists
std::string LISTITEM(std::int32_t item, ConstantList list);

// ---------------------------------------------------------------- numbers
long double TEXTVALUE(std::string_view text) noexcept;
std::int32_t ROUNDINT(long double value) noexcept;
std::int32_t FLOORINT(long double value) noexcept;
std::string NUMTEXT(long double value);
std::string NUMPLAIN(long double value);
std::string NUMPICTURE(long double value, std::string_view picture);

// ---------------------------------------------------------------- clock texts
// The local date as mm-dd-yyyy and the local time as hh:mm:ss, each from one
// reading of the clock (platform::local_time, which tests can fix).
std::string TODAYTEXT();
std::string NOWTEXT();

}  // namespace varnok
