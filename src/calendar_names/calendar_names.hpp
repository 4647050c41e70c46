// English month and weekday names, month numbers from names, and dates
// written by a mask.
//
// Month numbers run from 1 (January) to 12; weekday numbers from 1 (Sunday)
// to 7 (Saturday).
//
// The names come in two families:
// - The list lookups MONTHNAME, MONTHABBREV, DAYNAME and DAYABBREV write a
//   list entry into the caller's `out` when the number is in range and leave
//   `out` exactly as it was otherwise. Their short lists keep four-letter
//   entries: "June", "July", "Sept", "Tues", "Thur".
// - The value-returning forms MONTHTONAME, MONTHTOABBREV, WEEKDAYTONAME,
//   WEEKDAYTOABBREV and WEEKDAYTOINITIAL return the name. Their short forms
//   are always the first three characters of the full name ("Jun", "Sep",
//   "Tue", "Thu"), and each has its own answer for numbers out of range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnok {

// The two-digit month number "01" to "12" of a month name or its
// three-letter form, in any case ("SEPTEMBER", "sep", "May"); the empty text
// for anything else. Nothing is trimmed: " may", "may." and "sept" give the
// empty text.
std::string MONTHNUMBER(std::string_view name);

// List lookups: write the name into `out` for a number in range (months 1 to
// 12, weekdays 1 to 7); leave `out` untouched otherwise.
void MONTHNAME(std::int32_t month, std::string& out);
void MONTHABBREV(std::int32_t month, std::string& out);
void DAYNAME(std::int32_t weekday, std::string& out);
void DAYABBREV(std::int32_t weekday, std::string& out);

// The full month name; the empty text outside 1 to 12.
std::string MONTHTONAME(std::int32_t month);
// The first three characters of MONTHTONAME; the empty text outside 1 to 12.
std::string MONTHTOABBREV(std::int32_t month);
// "Sunday" to "Friday" for 1 to 6; "Saturday" for every other number.
std::string WEEKDAYTONAME(std::int32_t weekday);
// The first three characters of WEEKDAYTONAME: "Sat" outside 1 to 6.
std::string WEEKDAYTOABBREV(std::int32_t weekday);
// "Su", "M", "Tu", "W", "Th", "F", "Sa" for 1 to 7; the empty text otherwise.
std::string WEEKDAYTOINITIAL(std::int32_t weekday);

// Writes the full weekday name of the date into `out`, whether or not the
// date is valid (a date before 1900 counts as serial day 0, a Sunday). The
// caller's date text is normalised on the way: an empty text becomes today's
// date text and every "/" becomes "-".
void WEEKDAYNAME(std::string& date, std::string& out);

// The date written by the mask. The mask is lower-cased first (A to Z and
// seven code page 437 capitals), so placeholders are found in any case; runs
// of letters are consumed from the left in the longest pieces:
//   yyyy  the year, four digits at least     yy    its last two digits
//   mmmm  the full month name                mmm   the short list name
//   mm    the month, two digits              m     the month, no leading zero
//   dddd  the full weekday name              ddd   the short list name
//   dd    the day, two digits                d     the day, no leading zero
// Every other byte is copied (lower-cased), a single y included, except the
// bytes 0x01 to 0x0A: they stand for the ten placeholders above in that order
// (0x01 the four-digit year, ..., 0x09 a tab as the two-digit day, 0x0A a line
// feed as the day). Inserted names keep their capitals and are never read as
// placeholders.
// A date that is not valid (empty, month or day out of range, year before
// 1900) is returned as its text with every "/" turned into "-"; the mask is
// then not used. The caller's texts are never changed.
std::string FORMATDATE(std::string_view date, std::string_view mask);

}  // namespace varnok
