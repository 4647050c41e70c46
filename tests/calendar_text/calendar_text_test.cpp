// A date's text: both orders read strictly, the archive's range, the words of
// each problem; the day numbers read back as they are written; the library's
// form.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "calendar_text/calendar_text.hpp"

namespace varnok::calendar_text {
namespace {

// Ten bytes hold YYYY-MM-DD exactly. write_iso_date returns how many bytes it wrote, and that
// count sizes the string.
std::string iso(std::uint16_t day_number) {
  char text[10];
  return std::string(text, write_iso_date(day_number, text));
}

TEST(CalendarText, DayNumbersAndIsoDatesBothWays) {
  // In this numbering, day 0 is 1899-12-30 and 65535, the largest uint16, is 2079-06-04, the last
  // date the archive holds.
  const std::pair<std::uint16_t, const char*> table[] = {
      {0, "1899-12-30"},     {1, "1899-12-31"},     {2, "1900-01-01"},
      {60, "1900-02-28"},    {61, "1900-03-01"},    {36526, "2000-01-01"},
      {36585, "2000-02-29"}, {39083, "2007-01-01"}, {65535, "2079-06-04"},
  };
  for (const auto& [number, date] : table) {
    EXPECT_EQ(iso(number), date) << number;
    std::uint16_t read = 1;
    ASSERT_EQ(read_csv_date(date, read), DateProblem::kNone) << date;
    EXPECT_EQ(read, number) << date;
    // The legacy order reads the same.
    const std::string legacy = std::string(date + 5, 5) + "-" + std::string(date, 4);
    ASSERT_EQ(read_csv_date(legacy, read), DateProblem::kNone) << legacy;
    EXPECT_EQ(read, number) << legacy;
  }
  // Covers each problem kind: dates outside the archive, impossible calendar dates, and any text
  // not in exactly one of the two fixed-width forms.
  const std::pair<const char*, DateProblem> refused[] = {
      {"1899-12-29", DateProblem::kOutsideTheArchive},
      {"2079-06-05", DateProblem::kOutsideTheArchive},
      {"0000-01-01", DateProblem::kOutsideTheArchive},
      {"9999-12-31", DateProblem::kOutsideTheArchive},
      {"1900-02-29", DateProblem::kNoSuchDate},
      {"2001-02-29", DateProblem::kNoSuchDate},
      {"2007-13-01", DateProblem::kNoSuchDate},
      {"2007-00-10", DateProblem::kNoSuchDate},
      {"2007-01-32", DateProblem::kNoSuchDate},
      {"2007-04-31", DateProblem::kNoSuchDate},
      {"2007-1-01", DateProblem::kNotADate},
      {"2007/01/01", DateProblem::kNotADate},
      {"07-01-01", DateProblem::kNotADate},
      {"", DateProblem::kNotADate},
      {"2007-01-01 ", DateProblem::kNotADate},
      {"12-31-1899x", DateProblem::kNotADate},
      {"2007-0x-01", DateProblem::kNotADate},
      {"+7-01-2007", DateProblem::kNotADate},
  };
  for (const auto& [text, problem] : refused) {
    // The value 7 shows that a refused text leaves the output untouched.
    std::uint16_t read = 7;
    EXPECT_EQ(read_csv_date(text, read), problem) << text;
    EXPECT_EQ(read, 7) << text;
  }
}

TEST(CalendarText, TheStrictReaderTellsTheFormAndTheProblem) {
  const struct {
    const char* text;
    DateProblem problem;
    CivilDate date;
    bool iso;
  } kCases[] = {
      {"2008-02-29", DateProblem::kNone, {2008, 2, 29}, true},
      {"02-29-2008", DateProblem::kNone, {2008, 2, 29}, false},
      {"12-31-9999", DateProblem::kNone, {9999, 12, 31}, false},
      {"0000-02-29", DateProblem::kNone, {0, 2, 29}, true},
      {"1900-02-29", DateProblem::kNoSuchDate, {}, false},
      {"02-29-2100", DateProblem::kNoSuchDate, {}, false},
      {"2/9/08", DateProblem::kNotADate, {}, false},
      {"2008-2-9", DateProblem::kNotADate, {}, false},
  };
  for (const auto& each : kCases) {
    // The starting values differ from every expected result, so each output is shown to be
    // written, and iso starts out opposite to the expected form.
    CivilDate date{1, 1, 1};
    bool iso = !each.iso;
    EXPECT_EQ(read_date_text(each.text, date, iso), each.problem) << each.text;
    if (each.problem != DateProblem::kNone) continue;
    EXPECT_EQ(date.year, each.date.year) << each.text;
    EXPECT_EQ(date.month, each.date.month) << each.text;
    EXPECT_EQ(date.day, each.date.day) << each.text;
    EXPECT_EQ(iso, each.iso) << each.text;
  }
  char text[12];
  // Years below 1000 are padded to four digits.
  EXPECT_EQ(std::string(text, write_iso_date(CivilDate{812, 3, 4}, text)), "0812-03-04");
  EXPECT_EQ(date_problem_text(DateProblem::kNoSuchDate, "2007-02-30"),
            "'2007-02-30' is no such date");
  EXPECT_EQ(date_problem_text(DateProblem::kNone, "x"), "");
}

TEST(CalendarText, TheLibraryFormIsMonthFirst) {
  EXPECT_EQ(library_text(CivilDate{2008, 2, 29}), "02-29-2008");
  EXPECT_EQ(library_text(CivilDate{1900, 1, 1}), "01-01-1900");
}

}  // namespace
}  // namespace varnok::calendar_text
