/*
 * Tests the month and weekday name helpers in two families. The list forms write into the caller's
 * string and leave it untouched for an out-of-range number, while the value forms return the name.
 * MONTHNUMBER is tested as the inverse: it matches full and three-letter month names with case
 * ignored and gives two-digit text. The clock tests build on FixedClockTest so that an empty date
 * means a fixed today. The FORMATDATE tests cover mask placeholders, one-byte markers,
 * lower-casing of other letters and the hyphenated return of invalid dates.
 */
#include "calendar_names/calendar_names.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "fixed_clock.hpp"
#include "platform/clock.hpp"

namespace varnok {
namespace {

using namespace std::string_literals;

// The int32 extremes are used below to check that out-of-range numbers give the same results at
// both ends.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// ---------------------------------------------------------------- the two families

TEST(MonthNames, ListLookupsAndValueFormsSideBySide) {
  struct Row {
    std::int32_t month;
    const char* full;
    const char* list_short;  // MONTHABBREV
    const char* three;       // MONTHTOABBREV
    const char* number;      // MONTHNUMBER of the full name and of the three letters
  };
  // The list forms and the three-letter value forms differ only for June, July and September,
  // where the list keeps four letters.
  const Row rows[] = {
      {1, "January", "Jan", "Jan", "01"},    {2, "February", "Feb", "Feb", "02"},
      {3, "March", "Mar", "Mar", "03"},      {4, "April", "Apr", "Apr", "04"},
      {5, "May", "May", "May", "05"},        {6, "June", "June", "Jun", "06"},
      {7, "July", "July", "Jul", "07"},      {8, "August", "Aug", "Aug", "08"},
      {9, "September", "Sept", "Sep", "09"}, {10, "October", "Oct", "Oct", "10"},
      {11, "November", "Nov", "Nov", "11"},  {12, "December", "Dec", "Dec", "12"},
  };
  for (const Row& r : rows) {
    std::string full = "previous";
    std::string list_short = "previous";
    MONTHNAME(r.month, full);
    MONTHABBREV(r.month, list_short);
    EXPECT_EQ(full, r.full);
    EXPECT_EQ(list_short, r.list_short);
    EXPECT_EQ(MONTHTONAME(r.month), r.full);
    EXPECT_EQ(MONTHTOABBREV(r.month), r.three);
    EXPECT_EQ(MONTHNUMBER(r.full), r.number);
    EXPECT_EQ(MONTHNUMBER(r.three), r.number);
  }
  // The short list's "Sept" is no accepted word; "June" and "July" are.
  EXPECT_EQ(MONTHNUMBER("Sept"), "");
  EXPECT_EQ(MONTHNUMBER("June"), "06");
  EXPECT_EQ(MONTHNUMBER("July"), "07");
}

TEST(WeekdayNames, ListLookupsAndValueFormsSideBySide) {
  struct Row {
    std::int32_t weekday;
    const char* full;
    const char* list_short;  // DAYABBREV
    const char* three;       // WEEKDAYTOABBREV
    const char* initial;
  };
  // Weekday 1 is Sunday. The list forms differ from three letters for Tuesday and Thursday, and
  // the initials take a second letter for the two S days and the two T days.
  const Row rows[] = {
      {1, "Sunday", "Sun", "Sun", "Su"},    {2, "Monday", "Mon", "Mon", "M"},
      {3, "Tuesday", "Tues", "Tue", "Tu"},  {4, "Wednesday", "Wed", "Wed", "W"},
      {5, "Thursday", "Thur", "Thu", "Th"}, {6, "Friday", "Fri", "Fri", "F"},
      {7, "Saturday", "Sat", "Sat", "Sa"},
  };
  for (const Row& r : rows) {
    std::string full = "previous";
    std::string list_short = "previous";
    DAYNAME(r.weekday, full);
    DAYABBREV(r.weekday, list_short);
    EXPECT_EQ(full, r.full);
    EXPECT_EQ(list_short, r.list_short);
    EXPECT_EQ(WEEKDAYTONAME(r.weekday), r.full);
    EXPECT_EQ(WEEKDAYTOABBREV(r.weekday), r.three);
    EXPECT_EQ(WEEKDAYTOINITIAL(r.weekday), r.initial);
  }
}

TEST(Names, OutOfRangeNumbersFollowEachFamilysRule) {
  // List forms leave the caller's text as it was. Value forms give empty for months, but for
  // weekdays the name and the three-letter form fall back to Saturday, and only the initial is
  // empty.
  for (const std::int32_t month : {0, 13, -1, 100, kMin, kMax}) {
    std::string full = "April";
    std::string list_short = "Sept";
    MONTHNAME(month, full);
    MONTHABBREV(month, list_short);
    EXPECT_EQ(full, "April") << "left as it was for " << month;
    EXPECT_EQ(list_short, "Sept") << month;
    EXPECT_EQ(MONTHTONAME(month), "") << month;
    EXPECT_EQ(MONTHTOABBREV(month), "") << month;
  }
  for (const std::int32_t weekday : {0, 8, -1, 100, kMin, kMax}) {
    std::string full = "Tuesday";
    std::string list_short = "Thur";
    DAYNAME(weekday, full);
    DAYABBREV(weekday, list_short);
    EXPECT_EQ(full, "Tuesday") << weekday;
    EXPECT_EQ(list_short, "Thur") << weekday;
    EXPECT_EQ(WEEKDAYTONAME(weekday), "Saturday") << weekday;
    EXPECT_EQ(WEEKDAYTOABBREV(weekday), "Sat") << weekday;
    EXPECT_EQ(WEEKDAYTOINITIAL(weekday), "") << weekday;
  }
}

TEST(MonthNumber, IgnoresCaseAndNothingElse) {
  struct Case {
    std::string name;
    const char* number;
  };
  // Only an exact full or three-letter name matches, and case is the only freedom. Surrounding
  // spaces, punctuation, partial or doubled names, digits, embedded NUL bytes and a non-ASCII byte
  // all give empty.
  const Case cases[] = {
      {"SEPTEMBER", "09"},
      {"September", "09"},
      {"september", "09"},
      {"sEP", "09"},
      {"MAY", "05"},
      {"may", "05"},
      {"mAy", "05"},
      {"DEC", "12"},
      {"jan", "01"},
      {"Sept", ""},
      {"", ""},
      {" may", ""},
      {"may ", ""},
      {"may.", ""},
      {"janu", ""},
      {"ja", ""},
      {"01", ""},
      {"1", ""},
      {"jan\0"s, ""},
      {"\0jan"s, ""},
      {"m\x8E"
       "y",
       ""},
      {"Mai", ""},
      {"Januar", ""},
      {"januaryjanuary", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MONTHNUMBER(c.name), c.number) << c.name;
  }
}

// ---------------------------------------------------------------- clock-dependent

// Today is Friday 03-07-2008.
class NamesClockTest : public test::FixedClockTest {
 protected:
  // The base SetUp runs first, so its clock source and reading count are in place before this
  // fixture gives its own date.
  void SetUp() override {
    FixedClockTest::SetUp();
    set_clock(platform::LocalTime{2008, 3, 7, 13, 45, 7});
  }
};

TEST_F(NamesClockTest, WeekdayNameNamesTheDateAndNormalisesTheCallersText) {
  struct Case {
    const char* date;
    const char* normalised;
    const char* name;
  };
  // An empty date becomes today's text, and slashes become hyphens in the caller's string. Dates
  // are not judged: 02-30-2008 counts on to 03-01-2008, and anything before 1900 names serial day
  // 0.
  const Case cases[] = {
      {"1/1/1900", "1-1-1900", "Monday"},
      {"1-7-1900", "1-7-1900", "Sunday"},
      {"", "03-07-2008", "Friday"},  // today
      {"3/7/08", "3-7-08", "Friday"},
      {"2/29/2000", "2-29-2000", "Tuesday"},
      {"02-30-2008", "02-30-2008", "Saturday"},  // not judged: runs on to 03-01-2008
      {"12/31/1899", "12-31-1899", "Sunday"},    // before 1900: serial day 0
      {"1-1-1850", "1-1-1850", "Sunday"},
      {"no date", "no date", "Friday"},  // month 0, day 0, year 2000: 12-31-1999
  };
  for (const Case& c : cases) {
    std::string date = c.date;
    std::string name = "previous";
    // WEEKDAYNAME writes back both the name and the normalised date, so both outputs are checked.
    WEEKDAYNAME(date, name);
    EXPECT_EQ(name, c.name) << c.date;
    EXPECT_EQ(date, c.normalised) << c.date;
  }
}

TEST_F(NamesClockTest, FormatDateOfAnEmptyDateIsEmptyNotToday) {
  // Unlike WEEKDAYNAME, an empty date is not replaced by today, and the result is empty.
  EXPECT_EQ(FORMATDATE("", "mm/dd/yyyy"), "");
}

// ---------------------------------------------------------------- FORMATDATE

struct MaskCase {
  const char* date;
  std::string mask;
  std::string result;
};

TEST(FormatDate, WritesValidDatesByTheMask) {
  // Placeholders match with case ignored: yyyy, yy, mmmm, mmm, mm, m, dddd, ddd, dd and d. The
  // three-letter pieces use the list forms (June, Sept, Tues, Thur). Every other letter is
  // lower-cased, which is why the D of Date is read as d and gives 5.
  const MaskCase cases[] = {
      {"3/5/2007", "mm/dd/yyyy", "03/05/2007"},
      {"3/5/2007", "dddd, mmmm d, yyyy", "Monday, March 5, 2007"},
      {"3/5/2007", "ddd mmm yy", "Mon Mar 07"},
      {"3/5/2007", "m-d-yy", "3-5-07"},
      {"3/5/2007", "YYYY-MM-DD", "2007-03-05"},
      {"3/5/2007", "MMMM D", "March 5"},
      {"3/5/2007", "Date: mm/dd", "5ate: 03/05"},
      {"3/5/2007", "On dddd", "on Monday"},
      {"3/5/07", "yyyy", "2007"},
      {"3/5/85", "yyyy", "1985"},
      {"6/5/2007", "mmm ddd", "June Tues"},
      {"9/6/2007", "ddd, d mmm yyyy", "Thur, 6 Sept 2007"},
      {"12/26/2007", "dddd d mmmm", "Wednesday 26 December"},
      {"2/29/2000", "dddd", "Tuesday"},
      // the longest pieces first, from the left
      {"3/5/2007", "y", "y"},
      {"3/5/2007", "yyy", "07y"},
      {"3/5/2007", "yyyyy", "2007y"},
      {"3/5/2007", "yyyyyy", "200707"},
      {"3/5/2007", "mmmmm", "March3"},
      {"3/5/2007", "ddddd", "Monday5"},
      {"3/5/2007", "Hello World", "hello worl5"},
      // marker bytes standing in the mask, other control bytes copied
      {"3/5/2007", "\t", "05"},
      {"3/5/2007", "\n", "5"},
      {"3/5/2007", "\x01", "2007"},
      {"3/5/2007", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", "200707MarchMar033MondayMon055"},
      {"3/5/2007", "\r\x0B\x0C\x1F", "\r\x0B\x0C\x1F"},
      {"3/5/2007", "m\0d"s,
       "3\0"
       "5"s},
      // lower-casing: A to Z and seven code page 437 capitals, nothing else
      {"3/5/2007", "\x80\x8E\x8F\x90\x99\x9A\xA5", "\x87\x84\x86\x82\x94\x81\xA4"},
      {"3/5/2007", "@[`{\xC7\xFF\x81", "@[`{\xC7\xFF\x81"},
      // dates in other forms
      {"03-05-2007", "mm/dd/yyyy", "03/05/2007"},
      {"1/1/1900", "dddd yyyy", "Monday 1900"},
      {"1/1/-1", "yyyy", "2000"},  // "-" separates: an empty year field, 2000
      {"12/31/9999", "dddd yyyy yy", "Friday 9999 99"},
      {"1/1/10000", "dddd yyyy yy", "Saturday 10000 00"},
      {"1x-1y-2008z", "mmm d", "Jan 1"},
      {" 3 / 5 / 2007x", "d", "5"},
      // empty and placeholder-free masks
      {"3/5/2007", "", ""},
      {"3/5/2007", "--- ,.;", "--- ,.;"},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(FORMATDATE(c.date, c.mask), c.result) << c.date << " by \"" << c.mask << '"';
  }
}

TEST(FormatDate, ConsumesEveryRunOfLettersInTheLongestPiecesFromTheLeft) {
  // For each letter: the value of four of it, and of a rest of three, two or
  // one letters after the fours (a single y is no placeholder).
  struct Letter {
    char letter;
    const char* four;
    const char* rest[4];
  };
  const Letter letters[] = {
      {'y', "2007", {"", "y", "07", "07y"}},
      {'m', "March", {"", "3", "03", "Mar"}},
      {'d', "Monday", {"", "5", "05", "Mon"}},
  };
  for (const Letter& l : letters) {
    // Runs of 1 to 13 letters cover every remainder at least three times. For a run of six y, the
    // expected text is one 2007 plus a rest of 07, giving <200707>.
    for (std::size_t run = 1; run <= 13; ++run) {
      std::string expected = "<";
      for (std::size_t i = 0; i < run / 4; ++i) expected += l.four;
      expected += l.rest[run % 4];
      expected += ">";
      const std::string lower(run, l.letter);
      // Upper case is made by shifting each letter, so the same expected text also checks
      // case-insensitive matching.
      const std::string upper(run, static_cast<char>(l.letter - 'a' + 'A'));
      EXPECT_EQ(FORMATDATE("3/5/2007", "<" + lower + ">"), expected) << lower;
      EXPECT_EQ(FORMATDATE("3/5/2007", "<" + upper + ">"), expected) << upper;
    }
  }
}

TEST(FormatDate, ReturnsAnInvalidDateWithHyphensAndIgnoresTheMask) {
  // An invalid or unreadable date comes back with its slashes turned into hyphens, and the mask
  // goes unused. The cases include 1900's missing leap day, a day before 1900 and a year wider
  // than 32 bits.
  const MaskCase cases[] = {
      {"13/01/2000", "mm/dd/yyyy", "13-01-2000"},
      {"2/29/1900", "mm/dd/yyyy", "2-29-1900"},
      {"02-30-2007", "mm/dd/yyyy", "02-30-2007"},
      {"12/31/1899", "yyyy", "12-31-1899"},
      {"0/1/2000", "d", "0-1-2000"},
      {"4/31/2008", "d", "4-31-2008"},
      {"", "mm/dd/yyyy", ""},
      {"hello/world", "d", "hello-world"},
      {"//", "\x01", "--"},
      {"1/1/99999999999", "yyyy", "1-1-99999999999"},  // a year beyond 32 bits
      {"Mar/5/2007", "d", "Mar-5-2007"},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(FORMATDATE(c.date, c.mask), c.result) << c.date;
  }
}

TEST(FormatDate, LongMasksOfPlaceholdersAndOfMarkersOnly) {
  // The first mask repeats a whole phrase up to 100,000 bytes. The second uses only the ten marker
  // bytes in turn, where byte k gives values[k - 1], in the same order as yyyy through d.
  constexpr std::size_t kLength = 100000;

  const std::string piece = "dddd, mmmm d, yyyy | ";
  const std::string value = "Monday, March 5, 2007 | ";
  std::string mask;
  std::string expected;
  // Only whole pieces are added, so the mask ends on a piece boundary and the expected text stays
  // aligned with it.
  while (mask.size() + piece.size() <= kLength) {
    mask += piece;
    expected += value;
  }
  EXPECT_EQ(FORMATDATE("3/5/2007", mask), expected);

  const std::string values[] = {"2007", "07",     "March", "Mar", "03",
                                "3",    "Monday", "Mon",   "05",  "5"};
  std::string markers;
  std::string marker_values;
  for (std::size_t i = 0; i < kLength; ++i) {
    // The expression 1 + i % 10 cycles through markers 1 to 10, in step with values[i % 10].
    markers += static_cast<char>(1 + i % 10);
    marker_values += values[i % 10];
  }
  EXPECT_EQ(FORMATDATE("3/5/2007", markers), marker_values);
}

}  // namespace
}  // namespace varnok
