// varnok date: each date operation on the command line, its dates read
// strictly and its results printed in the form given.
#include <gtest/gtest.h>

#include "cli_test_support.hpp"

namespace varnok::test {
namespace {

// Each date operation on dates read strictly (mm-dd-yyyy or yyyy-mm-dd, a
// real day from 1900 to 9999), printed in the form given; the library's
// lenient readings, results outside the range and day counts that are not
// decimal are refused. A usage error's first line is matched in part: the
// parser words the rest.
TEST(VarnokArguments, DateCommandsReadDatesStrictlyAndRefuseWhatTheyCannotAnswer) {
  struct Case {
    std::vector<const char*> arguments;
    int code;
    std::string out;
    std::string error;
  };
  const std::string not_a_number = "' is not a number of days";
  const Case cases[] = {
      // Answers, in the form given; diff of mixed forms is a number.
      {{"add", "12-25-2008", "7"}, 0, "01-01-2009\n", ""},
      {{"add", "2008-12-25", "7"}, 0, "2009-01-01\n", ""},
      {{"add", "03-01-2008", "-1"}, 0, "02-29-2008\n", ""},
      {{"add", "12-25-2008", "+7"}, 0, "01-01-2009\n", ""},
      {{"add", "12-25-2008", "007"}, 0, "01-01-2009\n", ""},
      {{"add", "01-01-1900", "2958463"}, 0, "12-31-9999\n", ""},
      {{"add", "9999-12-31", "-2958463"}, 0, "1900-01-01\n", ""},
      {{"diff", "2009-01-01", "12-25-2008"}, 0, "7\n", ""},
      {{"diff", "12-25-2008", "2009-01-01"}, 0, "-7\n", ""},
      {{"diff", "9999-12-31", "01-01-1900"}, 0, "2958463\n", ""},
      {{"weekday", "2024-02-29"}, 0, "Thursday\n", ""},
      {{"weekday", "12-25-2008"}, 0, "Thursday\n", ""},
      {{"weekday", "1900-01-01"}, 0, "Monday\n", ""},
      {{"format", "12-25-2008", "dddd, mmmm d, yyyy"}, 0, "Thursday, December 25, 2008\n", ""},
      {{"format", "2008-09-02", "DDD MMM yy|m/d"}, 0, "Tues Sept 08|9/2\n", ""},
      {{"format", "09-02-2008", "\xC3\x9A\tdd\nyyyy"}, 0, "\xC3\x9A\t02\n2008\n", ""},
      {{"valid", "02-29-2008"}, 0, "yes\n", ""},
      {{"valid", "2008-02-29"}, 0, "yes\n", ""},
      {{"valid", "12-31-9999"}, 0, "yes\n", ""},
      {{"valid", "02-29-1900"}, 1, "no\n", ""},
      {{"valid", "12-31-1899"}, 1, "no\n", ""},
      {{"valid", "2/29/08"}, 1, "no\n", ""},
      {{"valid", "2-29-2008"}, 1, "no\n", ""},
      {{"valid", ""}, 1, "no\n", ""},
      // Not dates: what valid says no to.
      {{"weekday", "garbage"}, 1, "", "varnok: date: 'garbage' is not a date\n"},
      {{"add", "13-45-2008", "1"}, 1, "", "varnok: date: '13-45-2008' is not a date\n"},
      {{"add", "02-30-2008", "1"}, 1, "", "varnok: date: '02-30-2008' is not a date\n"},
      {{"weekday", "02-29-1900"}, 1, "", "varnok: date: '02-29-1900' is not a date\n"},
      {{"add", "3/1/08", "-1"}, 1, "", "varnok: date: '3/1/08' is not a date\n"},
      {{"add", "12-25-08", "1"}, 1, "", "varnok: date: '12-25-08' is not a date\n"},
      {{"add", "2008-12-25 ", "1"}, 1, "", "varnok: date: '2008-12-25 ' is not a date\n"},
      {{"weekday", ""}, 1, "", "varnok: date: '' is not a date\n"},
      {{"format", "1899-12-31", "yyyy"}, 1, "", "varnok: date: '1899-12-31' is not a date\n"},
      {{"diff", "x", "a\x1B[2Jb"},
       1,
       "",
       "varnok: date: 'x' is not a date\nvarnok: date: 'a\\x1B[2Jb' is not a date\n"},
      // Results outside 01-01-1900 to 12-31-9999.
      {{"add", "12-31-9999", "1"},
       1,
       "",
       "varnok: date: 12-31-9999 plus 1 day is outside 01-01-1900 to 12-31-9999\n"},
      {{"add", "9999-12-31", "1"},
       1,
       "",
       "varnok: date: 9999-12-31 plus 1 day is outside 1900-01-01 to 9999-12-31\n"},
      {{"add", "01-01-1900", "-1"},
       1,
       "",
       "varnok: date: 01-01-1900 minus 1 day is outside 01-01-1900 to 12-31-9999\n"},
      {{"add", "12-25-2008", "2147483647"},
       1,
       "",
       "varnok: date: 12-25-2008 plus 2147483647 days is outside 01-01-1900 to 12-31-9999\n"},
      {{"add", "12-25-2008", "-2147483648"},
       1,
       "",
       "varnok: date: 12-25-2008 minus 2147483648 days is outside 01-01-1900 to 12-31-9999\n"},
      // Day counts that are not decimal digits after an optional sign, in 32 bits.
      {{"add", "12-25-2008", "0x10"}, 2, "", "'0x10" + not_a_number},
      {{"add", "12-25-2008", "1e3"}, 2, "", "'1e3" + not_a_number},
      {{"add", "12-25-2008", " 7"}, 2, "", "' 7" + not_a_number},
      {{"add", "12-25-2008", "7 "}, 2, "", "'7 " + not_a_number},
      {{"add", "12-25-2008", "+"}, 2, "", "'+" + not_a_number},
      {{"add", "12-25-2008", "-"}, 2, "", "'-" + not_a_number},
      {{"add", "12-25-2008", "+-7"}, 2, "", "'+-7" + not_a_number},
      {{"add", "12-25-2008", ""}, 2, "", "''" + not_a_number.substr(1)},
      {{"add", "12-25-2008", "2147483648"}, 2, "", "'2147483648" + not_a_number},
      {{"add", "12-25-2008", "-2147483649"}, 2, "", "'-2147483649" + not_a_number},
  };
  for (const Case& test : cases) {
    std::vector<const char*> line = {"varnok", "date"};
    line.insert(line.end(), test.arguments.begin(), test.arguments.end());
    std::string shown;
    for (const char* argument : test.arguments) shown += std::string(" '") + argument + "'";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int code = cli::varnok_main(static_cast<int>(line.size()), line.data());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, test.code) << shown;
    EXPECT_EQ(out, test.out) << shown;
    if (test.code == cli::kUsageError) {
      EXPECT_NE(error.substr(0, error.find('\n')).find(test.error), std::string::npos)
          << shown << ": " << error;
    } else {
      EXPECT_EQ(error, test.error) << shown;
    }
  }
}

}  // namespace
}  // namespace varnok::test
