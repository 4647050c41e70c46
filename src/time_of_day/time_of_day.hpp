// Times of day as text: reading 24-hour and 12-hour time texts, writing them,
// seconds of the day and back, and the seconds between two times across
// midnight.
//
// A time text is read from fixed places: the hour from the start of the text,
// the minute from characters 4 and 5, the second from character 7 to the end
// (only when the text is longer than 6 characters; otherwise the second is 0).
// Each field is read as a number and rounded to the nearest integer, halves to
// the even one; a field without digits reads 0. Nothing is range-checked:
// minute 75 or hour -3 pass through as read, and every routine computes with
// them.
//
// Morning and afternoon marks: SPLITTIME looks for them anywhere in the text.
// An afternoon mark ("p" or "P") turns an hour below 12 into hour + 12;
// otherwise a morning mark ("a" or "A") turns hour 12 into 0. The texts that
// MAKETIME12 writes hold only digits, "-", ":" and the mark as their last
// character, so reading one of them with SPLITTIME gives back the time it
// stands for (for hours 0 to 23, minutes and seconds 0 to 59: exactly the
// hour, minute and second that were written). Looser forms read right only
// when their fields stand at those fixed places, with a two-digit hour:
// "07:30 PM" is 19:30:00 and "12:15a" is 00:15:00, but "7:30 PM" is 19:00:00
// (characters 4 and 5 are "0 ", the second is read from "M").
//
// Texts passed by reference are the caller's variables: an empty time text
// that reaches SPLITTIME (also through TIMETOSECONDS and TIMEDIFF) is filled
// with the current local time, hh:mm:ss. A caller that wants its empty text to
// stay empty passes a copy.
#pragma once

#include <cstdint>
#include <string>

namespace varnok {

// Reads hour, minute and second from `time` (see above); an empty `time` is
// first replaced by the current time text.
void SPLITTIME(std::string& time, std::int32_t& hour, std::int32_t& minute, std::int32_t& second);

// Writes the 12-hour time text of the time into `text`: two characters each
// of hour, minute and second, then "a" for hours below 12 and "p" for 12 and
// above (hour 12 is written 12, hours above 12 lose 12), nine characters in
// all, such as 01:30:00p. Hour 0 is written 00 with "a". A number outside 0 to
// 99 keeps its last two digits, a number from -9 to -1 is written "-" and its
// digit.
void MAKETIME12(std::int32_t hour, std::int32_t minute, std::int32_t second, std::string& text);

// Writes the 24-hour time text hh:mm:ss into `text`, each field at least two
// digits, longer numbers whole (100:00:00), negative ones with "-" before the
// padded digits (-05).
void MAKETIME24(std::int32_t hour, std::int32_t minute, std::int32_t second, std::string& text);

// The current local time as a 12-hour time text: 00:30:05 gives 12:30:05a,
// 12:30:15 gives 12:30:15p, 13:00:00 gives 01:00:00p.
std::string NOWTIME12();

// 3600 x hour + 60 x minute + second of `time`, in 32-bit two's-complement
// arithmetic: a result beyond the 32-bit range wraps around.
std::int32_t TIMETOSECONDS(std::string& time);

// The 24-hour time text of a number of seconds. Nothing wraps at a day (86400
// gives 24:00:00); a negative number gives negative fields (-61 gives
// 00:-01:-01).
std::string SECONDSTOTIME(std::int32_t seconds);

// Seconds from the first time to the second. When the first is the later one,
// the second is taken to lie on the next day, so two times of one day give 0
// to 86399. The texts are read in order, first then second; an empty one is
// filled with the current time. Sums beyond the 32-bit range wrap around.
std::int32_t TIMEDIFF(std::string& first, std::string& second);

}  // namespace varnok
