// The varnok program's parts that are no one command: how a message quotes a
// name, the argument parsing and its exit codes, help, and the progress line.
#include <gtest/gtest.h>

#include "cli_test_support.hpp"
#include "memory_files.hpp"

namespace varnok::test {
namespace {

// Each case pairs a raw name with the text cli::shown must give for it. Control bytes such as ESC,
// NUL, CR, LF and DEL, C1 controls even when validly UTF-8 encoded (0xC2 0x9B), and bytes that are
// not valid UTF-8 become \xHH in upper-case hex, while valid UTF-8 such as "é" and "€" passes
// through. "..." is added only when something was cut: 80 x's stay as they are, and 81 give 80 x's
// and "...".
TEST(VarnokMessages, NamesFromOutsideShowControlsEscapedAndAreCutAt80Characters) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"news.qrn", "news.qrn"},
      {"a\x1B[2Jb", "a\\x1B[2Jb"},
      {std::string("n\0l\r\n\x7F", 6), "n\\x00l\\x0D\\x0A\\x7F"},
      {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 kept
      {"\xC2\x9B"
       "31m",
       "\\xC2\\x9B31m"},        // a C1 control
      {"Caf\xE9", "Caf\\xE9"},  // not UTF-8
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(81, 'x'), std::string(80, 'x') + "..."},
      {std::string(300, '\x1B'),
       [] {
         // 300 ESC bytes are shown as 80 of them escaped, four characters each, then "...": 323
         // characters in all. So the limit counts characters of the name, not of the escaped text,
         // and escaping can make the shown text longer than 80.
         std::string escaped;
         for (int k = 0; k < 80; ++k) escaped += "\\x1B";
         return escaped + "...";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::shown(c.text), c.shown) << c.text;
}

// Runs varnok_main as the program would be run, with "varnok" put in front as argv[0], and returns
// only its exit code. Both streams are captured so that help and error text stay out of the test's
// output. Reading each one back ends its capture, which must happen before the next run starts
// another.
int run(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "varnok");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // The vector holds pointers to string literals, so data() can serve as argv for the whole call.
  const int code = cli::varnok_main(static_cast<int>(arguments.size()), arguments.data());
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return code;
}

// Exit code 2 marks a usage error. The cases cover a missing or unknown command, bad or empty
// column lists, a two-digit year, a since after its until, and a negative limit. They also cover
// clashes between -o, --out-dir, --format, --encoding, --nul and --lossless, an output named like
// its input, and a zero job count. The rest are empty names, standard input named twice, and date
// subcommands whose arguments are missing, not a number, or as large as 3000000000.
TEST(VarnokArguments, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<const char*>> usage_errors = {
      {},
      {"frobnicate"},
      {"convert", "a.qrn", "--columns", "date,when"},
      {"convert", "a.qrn", "--columns", ""},
      {"convert", "a.qrn", "--format", "legacy", "--columns", "date"},
      {"convert", "a.qrn", "--since", "12-25-08"},
      {"convert", "a.qrn", "--since", "2008-01-02", "--until", "2008-01-01"},
      {"convert", "a.qrn", "--limit", "-1"},
      {"convert", "a.qrn", "b.qrn", "-o", "a.qrn"},
      {"convert", "a.qrn", "-o", "x.csv", "--out-dir", "d"},
      {"convert", "a.qrn", "--format", "xml"},
      {"convert", "a.qrn", "--encoding", "utf16"},
      {"convert", "a.qrn", "--format", "jsonl", "--encoding", "raw"},
      {"convert", "a.qrn", "--format", "jsonl", "--nul", "drop"},
      {"convert", "a.qrn", "--format", "legacy", "--nul", "keep"},
      {"convert", "a.qrn", "--nul", "zero"},
      {"convert", "a.qrn", "--format", "legacy", "--encoding", "utf8"},
      {"convert", "a.qrn", "--format", "jsonl", "--lossless", "--encoding", "utf8"},
      {"convert", "a.qrn", "--lossless"},
      {"convert", "a.qrn", "--format", "legacy", "--lossless"},
      {"convert", "-", "-", "--out-dir", "d"},
      {"convert", "x/a.qrn", "y/a.qrn", "--out-dir", "d"},
      {"convert", "a.qrn", "-j", "0"},
      {"convert", "a.qrn", "-o", "a.qrn"},
      {"convert", "a.qrn", "-o", ""},
      {"convert", "a.qrn", "--out-dir", ""},
      {"convert", ""},
      {"convert", "--hlep", "a.qrn"},
      {"check", ""},
      {"check", "-", "-"},
      {"build", "in.csv"},
      {"build", "in.csv", "-o", "in.csv"},
      {"build", "in.csv", "-o", ""},
      {"build", "in.csv", "-o", "x.qrn", "--format", "legacy"},
      {"build", "", "-o", "x.qrn"},
      {"date"},
      {"date", "add", "12-25-2008"},
      {"date", "add", "12-25-2008", "seven"},
      {"date", "add", "12-25-2008", "3000000000"},
      {"date", "diff", "12-25-2008"},
  };
  for (const auto& arguments : usage_errors) {
    std::string shown;
    // Joins the arguments, each followed by a space, so that a failure names its case; the empty
    // case shows as an empty string.
    for (const char* argument : arguments) shown += std::string(argument) + " ";
    EXPECT_EQ(run(arguments), 2) << shown;
  }
  // Help and version requests exit 0, so the loop above does not pass merely because every run
  // returns 2.
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(run({"convert", "--help"}), 0);
  EXPECT_EQ(run({"date", "add", "--help"}), 0);
}

// Like run, but keeps what was printed: the exit code, standard output as it is, and standard
// error passed through as_captured, all in one Converted.
Converted run_capturing(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "varnok");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int code = cli::varnok_main(static_cast<int>(arguments.size()), arguments.data());
  const std::string output = testing::internal::GetCapturedStdout();
  return {code, output, as_captured(testing::internal::GetCapturedStderr())};
}

// The help command must print exactly what the named command's --help prints, exit 0 and write
// nothing to standard error. "help -h" counts as help's own help, and -V as --version.
TEST(VarnokArguments, HelpCommandPrintsWhatTheCommandsHelpOptionPrints) {
  const std::pair<std::vector<const char*>, std::vector<const char*>> same[] = {
      {{"help"}, {"--help"}},
      {{"help", "convert"}, {"convert", "--help"}},
      {{"help", "check"}, {"check", "--help"}},
      {{"help", "build"}, {"build", "--help"}},
      {{"help", "date"}, {"date", "--help"}},
      {{"help", "date", "format"}, {"date", "format", "--help"}},
      {{"help", "help"}, {"help", "--help"}},
      {{"help", "-h"}, {"help", "--help"}},
      {{"-V"}, {"--version"}},
  };
  for (const auto& [asked, option] : same) {
    const Converted by_command = run_capturing(asked);
    const Converted by_option = run_capturing(option);
    // Labels a case by the word after "help", or by the lone argument when there is none: {"help",
    // "date", "format"} gives "date", and {"-V"} gives "-V".
    const std::string shown = std::string(asked.size() > 1 ? asked[1] : asked[0]);
    EXPECT_EQ(by_command.exit_code, 0) << shown;
    EXPECT_EQ(by_command.errors, "") << shown;
    EXPECT_EQ(by_command.output, by_option.output) << shown;
  }
  // Each text is its command's own, not the program's.
  EXPECT_NE(run_capturing({"help", "date", "format"}).output.find("Usage: varnok date format "),
            std::string::npos);
  EXPECT_NE(run_capturing({"help", "help"}).output.find("Usage: varnok help "), std::string::npos);
  // rfind from position 0 can only match at the start, so this checks that the version text begins
  // with "varnok ".
  EXPECT_EQ(run_capturing({"-V"}).output.rfind("varnok ", 0), 0u);

  // help refuses an unknown topic or any extra argument with exit 2 and nothing on standard
  // output. An option such as --json is taken as a topic name. The hint points at the deepest
  // command recognised: "help date when" suggests "varnok date --help", and "help date add x"
  // suggests "varnok date add --help".
  const struct {
    std::vector<const char*> arguments;
    std::string errors;
  } refused[] = {
      {{"help", "nonsense"}, "varnok: unknown command 'nonsense'\nTry 'varnok --help'\n"},
      {{"help", "--json"}, "varnok: unknown command '--json'\nTry 'varnok --help'\n"},
      {{"help", "date", "when"}, "varnok: unknown command 'when'\nTry 'varnok date --help'\n"},
      {{"help", "check", "a.qrn"},
       "varnok: unexpected argument 'a.qrn'\nTry 'varnok check --help'\n"},
      {{"help", "date", "add", "x"},
       "varnok: unexpected argument 'x'\nTry 'varnok date add --help'\n"},
  };
  for (const auto& c : refused) {
    const Converted run = run_capturing(c.arguments);
    EXPECT_EQ(run.exit_code, 2) << c.errors;
    EXPECT_EQ(run.output, "") << c.errors;
    EXPECT_EQ(run.errors, c.errors);
  }
}

// The first line on standard error of a run.
std::string first_error_line(std::vector<const char*> arguments, int& code) {
  // The exit code comes back through the reference parameter, while standard output is read and
  // thrown away.
  arguments.insert(arguments.begin(), "varnok");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  code = cli::varnok_main(static_cast<int>(arguments.size()), arguments.data());
  testing::internal::GetCapturedStdout();
  const std::string printed = testing::internal::GetCapturedStderr();
  // Cuts at the first CR or LF, so comparisons hold whichever line end the platform writes. When
  // nothing was printed, find_first_of gives npos and the result is the empty string, which the
  // tests below take as a run without complaint.
  return printed.substr(0, printed.find_first_of("\r\n"));
}

// Every error line starts with "varnok: " and names the option or operand at fault. The cases show
// a suggestion only for a near miss like --hlep, and controls in an option escaped as cli::shown
// escapes them. Since and until are compared across both date formats. A format is inferred from
// the output's extension in any letter case (.NDJSON as jsonl, .tab as tsv). A hex count is
// refused for --jobs, and each empty name is reported under the option or operand it was given
// for.
TEST(VarnokArguments, UsageErrorsNameTheProblemInLowerCase) {
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"convert", "--hlep"}, "varnok: unknown option '--hlep' (did you mean '--help'?)"},
      {{"convert", "a.qrn", "--bogus"}, "varnok: unknown option '--bogus'"},
      {{"convert", "--\x1B[2J"}, "varnok: unknown option '--\\x1B[2J'"},
      {{"build", "x.csv", "y.csv", "-o", "z"}, "varnok: unexpected argument 'y.csv'"},
      {{"convert", "a.qrn", "--columns", "date,date"}, "varnok: --columns: 'date' is named twice"},
      {{"convert", "a.qrn", "--since", "2007-02-30"},
       "varnok: --since: '2007-02-30' is no such date"},
      {{"convert", "a.qrn", "--until", "12/25/2008"},
       "varnok: --until: '12/25/2008' is not a date (yyyy-mm-dd or mm-dd-yyyy)"},
      {{"convert", "a.qrn", "--since", "2009-01-01", "--until", "12-31-2008"},
       "varnok: --since 2009-01-01 is later than --until 12-31-2008"},
      {{"convert", "a.qrn", "--since", "2100-01-02", "--until", "2100-01-01"},
       "varnok: --since 2100-01-02 is later than --until 2100-01-01"},
      {{"build", "x.csv"}, "varnok: missing --output"},
      {{"convert", "a.qrn", "-o"}, "varnok: --output needs a value"},
      {{"convert", "a.qrn", "-o", "x", "--out-dir", "d"},
       "varnok: --output and --out-dir cannot be used together"},
      {{"convert", "a.qrn", "--format", "xml"},
       "varnok: --format: 'xml' is not one of csv, jsonl, legacy, parquet"},
      {{"convert", "a.qrn", "--format", "parquet", "--bom"},
       "varnok: --line-end, --no-header and --bom cannot be used with --format parquet: it has "
       "no lines"},
      {{"convert", "a.qrn", "--format", "parquet", "--delimiter", ";"},
       "varnok: --delimiter needs --format csv (and no --tsv)"},
      {{"convert", "a.qrn", "--compression", "none"},
       "varnok: --compression needs --format parquet"},
      {{"convert", "a.qrn", "--format", "jsonl", "-o", "out.parquet"},
       "varnok: --format jsonl contradicts the output's name 'out.parquet' (parquet)"},
      {{"convert", "a.qrn", "--format", "csv", "-o", "out.NDJSON"},
       "varnok: --format csv contradicts the output's name 'out.NDJSON' (jsonl)"},
      {{"convert", "a.qrn", "--format", "parquet", "-o", "out.csv"},
       "varnok: --format parquet contradicts the output's name 'out.csv' (csv)"},
      {{"convert", "a.qrn", "--format", "legacy", "-o", "out.tab"},
       "varnok: --format legacy contradicts the output's name 'out.tab' (tsv)"},
      {{"convert", "a.qrn", "-o", "out.tsv", "--delimiter", ";"},
       "varnok: --delimiter cannot be used with a TSV output ('out.tsv')"},
      {{"convert", "a.qrn", "-o", "out.parquet", "--bom"},
       "varnok: --line-end, --no-header and --bom cannot be used with --format parquet: it has "
       "no lines"},
      {{"convert", "a.qrn", "-j", "0"}, "varnok: --jobs: '0' is not a whole number from 1 to 1024"},
      {{"convert", "a.qrn", "-j", "0x10"},
       "varnok: --jobs: '0x10' is not a whole number from 1 to 1024"},
      {{"convert", "a.qrn", "-o", ""}, "varnok: --output: the name is empty"},
      {{"convert", "a.qrn", "--out-dir", ""}, "varnok: --out-dir: the name is empty"},
      {{"convert", ""}, "varnok: ARCHIVE: the name is empty"},
      {{"check", "a.qrn", ""}, "varnok: ARCHIVE: the name is empty"},
      {{"build", "", "-o", "x.qrn"}, "varnok: INPUT: the name is empty"},
      {{"build", "x.csv", "-o", ""}, "varnok: --output: the name is empty"},
      {{"check", "-", "a.qrn", "-"}, "varnok: standard input (-) can be read once"},
      {{"frobnicate"}, "varnok: unknown command 'frobnicate'"},
      {{}, "varnok: no command given"},
  };
  // Only the first line is compared, so hint lines printed after it do not matter; each case must
  // also exit with 2.
  for (const auto& [arguments, expected] : cases) {
    int code = -1;
    EXPECT_EQ(first_error_line(arguments, code), expected);
    EXPECT_EQ(code, 2) << expected;
  }
}

// An output that resolves to an input file is refused however it is spelled: with "./", as an
// absolute path, through "d/..", or as the name --out-dir derives. That derived name is the
// input's base name with the format's extension, so d/old.csv converted to CSV into d lands on
// itself. The message repeats both names as given, as "./d//old.csv" shows for an out-dir with a
// trailing slash.
TEST(VarnokArguments, AnOutputThatIsAnInputUnderAnotherNameIsRefused) {
  ScratchDirectory directory;
  write_file(directory / "news.qrn", mixed_archive());
  write_file(directory / "x.csv", "date,text\r\n2007-01-01,a\r\n");
  std::filesystem::create_directory(directory / "d");
  // d/old.csv holds an archive despite its name, which is what makes the CSV written for it into d
  // collide with it.
  write_file(directory / "d" / "old.csv", mixed_archive());
  std::filesystem::create_directory(directory / "out");
  // From here on, relative names in the arguments resolve inside the scratch directory, for as
  // long as inside lives.
  const InDirectory inside(directory.path());
  const std::string absolute = (directory / "news.qrn").string();
  const std::string refused_absolute = "varnok: " + absolute +
                                       ": is the same file as the input "
                                       "news.qrn";
  const std::pair<std::vector<const char*>, std::string> cases[] = {
      {{"convert", "news.qrn", "-o", "./news.qrn"},
       "varnok: ./news.qrn: is the same file as the input news.qrn"},
      {{"convert", "news.qrn", "-o", absolute.c_str()}, refused_absolute},
      {{"convert", "./news.qrn", "-o", "d/../news.qrn", "--format", "legacy"},
       "varnok: d/../news.qrn: is the same file as the input ./news.qrn"},
      {{"build", "./x.csv", "-o", "x.csv"}, "varnok: x.csv: is the same file as the input ./x.csv"},
      {{"convert", "d/old.csv", "--out-dir", "d"},
       "varnok: d/old.csv: is the same file as the input d/old.csv"},
      {{"convert", "d/old.csv", "--out-dir", "./d/"},
       "varnok: ./d//old.csv: is the same file as the input d/old.csv"},
  };
  // Maps every regular file under the directory, at any depth, to its file_state. Comparing this
  // map before and after each refused case shows that the set of files and each one's recorded
  // state stayed the same.
  const auto states = [&] {
    std::map<std::string, FileState> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
      if (entry.is_regular_file()) all.emplace(entry.path().string(), file_state(entry.path()));
    }
    return all;
  };
  for (const char* file : {"news.qrn", "x.csv", "d/old.csv"}) backdate(directory / file);
  const auto before = states();
  for (const auto& [arguments, expected] : cases) {
    int code = -1;
    EXPECT_EQ(first_error_line(arguments, code), expected);
    EXPECT_EQ(code, 2) << expected;
    EXPECT_TRUE(states() == before) << expected;
  }
  // Other files are fine, whatever their content or name (--nul replace: the
  // archive's NUL byte would be a warning).
  int code = -1;
  // news.csv shares its stem with news.qrn but is another file, so the run is accepted with an
  // empty first error line and exit 0.
  EXPECT_EQ(first_error_line({"convert", "news.qrn", "-o", "news.csv", "--nul", "replace"}, code),
            "");
  EXPECT_EQ(code, 0);
  // Into out, the same base name gives out/old.csv, a file apart from its input, so the run
  // succeeds.
  EXPECT_EQ(
      first_error_line({"convert", "d/old.csv", "--out-dir", "out", "--nul", "replace"}, code), "");
  EXPECT_EQ(code, 0);
  // ./x.qrn differs from the input x.csv, so build is accepted even with the "./" prefix that made
  // other spellings match.
  EXPECT_EQ(first_error_line({"build", "x.csv", "-o", "./x.qrn"}, code), "");
  EXPECT_EQ(code, 0);
}

// Without --encoding, convert reads the texts and build stores them in
// Windows-1252, the code page the archives are written in: 0xE9 is "é" (in
// cp437 it would be "Θ"), 0x80 the euro sign.
TEST(VarnokArguments, TheDefaultEncodingIsCp1252BothWays) {
  ScratchDirectory directory;
  const std::string text = "Caf\xE9 \x80 \xC5land";
  // Day 39807 is written as 2008-12-25, as the expected CSV shows.
  write_file(directory / "news.qrn", build_archive({{39807, text}}));
  const InDirectory inside(directory.path());
  // E9, 80 and C5 read as Windows-1252 become é, € and Å, written in UTF-8 as C3 A9, E2 82 AC and
  // C3 85. The date goes unquoted and the text quoted, as in every default CSV below.
  const std::string csv = "date,text\r\n2008-12-25,\"Caf\xC3\xA9 \xE2\x82\xAC \xC3\x85land\"\r\n";
  int code = -1;
  EXPECT_EQ(first_error_line({"convert", "news.qrn", "-o", "news.csv"}, code), "");
  ASSERT_EQ(code, 0);
  EXPECT_EQ(read_file(directory / "news.csv"), csv);
  EXPECT_EQ(first_error_line({"build", "news.csv", "-o", "back.qrn"}, code), "");
  ASSERT_EQ(code, 0);
  // Building from that CSV must give back the archive byte for byte, so the UTF-8 text is turned
  // back into the same Windows-1252 bytes.
  EXPECT_EQ(read_file(directory / "back.qrn"), build_archive({{39807, text}}));
}

// --lossless: every entry with its text exactly and the reserved field; raw
// is allowed with it (the bytes from 0x80 as they are), not without it.
TEST(VarnokArguments, LosslessJsonLinesCarryEveryEntryExactly) {
  ScratchDirectory directory;
  // The first entry sets the reserved field to 9 and holds CR, LF and the byte E9; the second has
  // an empty text and the default reserved value.
  write_file(directory / "news.qrn", build_archive({{39807, "a\r\n\xE9", 9}, {39808, ""}}));
  const InDirectory inside(directory.path());
  int code = -1;
  EXPECT_EQ(first_error_line({"convert", "news.qrn", "--format", "jsonl", "--lossless",
                              "--encoding", "raw", "-o", "news.jsonl"},
                             code),
            "");
  ASSERT_EQ(code, 0);
  // Entries count from 1, and the empty entry is kept. CR and LF are escaped as JSON \r and \n,
  // but with --encoding raw the byte E9 goes into the line unchanged; the second entry's reserved
  // field reads 0.
  EXPECT_EQ(read_file(directory / "news.jsonl"),
            "{\"entry\": 1, \"day\": 39807, \"date\": \"2008-12-25\", \"text\": \"a\\r\\n\xE9\", "
            "\"reserved\": 9}\n"
            "{\"entry\": 2, \"day\": 39808, \"date\": \"2008-12-26\", \"text\": \"\", "
            "\"reserved\": 0}\n");
  // Without --format jsonl, --lossless is a usage error whose message names the formats that
  // accept it.
  EXPECT_EQ(first_error_line({"convert", "news.qrn", "--lossless"}, code),
            "varnok: --lossless needs --format jsonl or parquet");
  EXPECT_EQ(code, 2);
}

// build reads back what convert wrote in each dialect, with the matching
// options: texts that open the output with U+FEFF or with a quote, behind a
// byte order mark or not, come back as they were.
TEST(VarnokArguments, BuildGivesBackWhatConvertWroteInEveryDialect) {
  ScratchDirectory directory;
  const std::vector<std::vector<NewsEntry>> archives = {
      {{39807,
        "\xEF\xBB\xBF"
        "first"},
       {39808, "\xEF\xBB\xBF"},
       {39809, "a;b"}},
      {{39807, "\"q\", x"},
       {39808,
        "\xEF\xBB\xBF"
        "second"}},
  };
  const struct {
    std::vector<const char*> convert;
    std::vector<const char*> build;
  } kDialects[] = {
      {{"--no-header", "--columns", "text,date"}, {"--no-header", "--columns", "text,date"}},
      {{"--no-header", "--columns", "text,date", "--bom"},
       {"--no-header", "--columns", "text,date"}},
      {{"--no-header", "--columns", "text,date", "--quote", "minimal"},
       {"--no-header", "--columns", "text,date"}},
      {{"--no-header", "--columns", "text,date", "--quote", "minimal", "--bom"},
       {"--no-header", "--columns", "text,date"}},
      {{"--no-header", "--columns", "text,day", "--delimiter", ";", "--quote", "minimal",
        "--line-end", "lf"},
       {"--no-header", "--columns", "text,day", "--delimiter", ";"}},
      {{"--no-header", "--columns", "text,date", "--tsv"},
       {"--no-header", "--columns", "text,date", "--tsv"}},
      {{"--no-header", "--columns", "text,date", "--tsv", "--bom"},
       {"--no-header", "--columns", "text,date", "--tsv"}},
      {{"--columns", "text,date", "--tsv", "--bom"}, {"--tsv"}},
      {{"--columns", "text,entry,day", "--quote", "minimal", "--bom"}, {}},
  };
  const InDirectory inside(directory.path());
  for (const auto& entries : archives) {
    write_file(directory / "news.qrn", build_archive(entries));
    for (const char* encoding : {"raw", "utf8"}) {
      for (const auto& dialect : kDialects) {
        std::vector<const char*> convert = {"convert", "news.qrn",   "-o",
                                            "out.txt", "--encoding", encoding};
        convert.insert(convert.end(), dialect.convert.begin(), dialect.convert.end());
        std::vector<const char*> build = {"build",    "out.txt",    "-o",
                                          "back.qrn", "--encoding", encoding};
        build.insert(build.end(), dialect.build.begin(), dialect.build.end());
        // Labels failures by the encoding and the dialect's last convert option; the build checks
        // also print the converted text.
        const std::string what = std::string(encoding) + " " + dialect.convert.back();
        int code = -1;
        EXPECT_EQ(first_error_line(convert, code), "") << what;
        EXPECT_EQ(code, 0) << what;
        EXPECT_EQ(first_error_line(build, code), "")
            << what << ": " << read_file(directory / "out.txt");
        EXPECT_EQ(code, 0) << what;
        // The archive built back must equal the one converted byte for byte, texts led by the byte
        // order mark included.
        EXPECT_EQ(read_file(directory / "back.qrn"), build_archive(entries))
            << what << ": " << read_file(directory / "out.txt");
      }
    }
  }
}

// Several archives without --out-dir: one stream, one header, each
// archive's entries in the order named, the archive's name in front; the
// columns, the dates and the limit choose what goes in.
TEST(VarnokArguments, SeveralArchivesMakeOneStream) {
  ScratchDirectory directory;
  // The empty entry of a.qrn on day 39084 never appears in the outputs below, yet it keeps its
  // number: a3 is entry 3.
  write_file(directory / "a.qrn", build_archive({{39083, "a1"}, {39084, ""}, {39085, "a3"}}));
  write_file(directory / "b.qrn", build_archive({{39084, "b1 \"q\""}, {39086, "b2"}}));
  // A name that is not UTF-8: its column is UTF-8 all the same, in every format.
  write_file(directory / "m\xE9.qrn", build_archive({{39083, "m"}}));
  const InDirectory inside(directory.path());
  const struct {
    std::vector<const char*> arguments;
    std::string output;
  } kCases[] = {
      {{"a.qrn", "b.qrn"},
       "archive,date,text\r\n\"a.qrn\",2007-01-01,\"a1\"\r\n\"a.qrn\",2007-01-03,\"a3\"\r\n"
       "\"b.qrn\",2007-01-02,\"b1 \"\"q\"\"\"\r\n\"b.qrn\",2007-01-04,\"b2\"\r\n"},
      {{"b.qrn", "a.qrn", "--columns", "text,entry", "--limit", "3"},
       "text,entry\r\n\"b1 \"\"q\"\"\",1\r\n\"b2\",2\r\n\"a1\",1\r\n"},
      {{"a.qrn", "b.qrn", "--since", "2007-01-02", "--until", "2007-01-03", "--columns",
        "archive,entry"},
       "archive,entry\r\n\"a.qrn\",3\r\n\"b.qrn\",1\r\n"},
      {{"a.qrn", "--limit", "0"}, "date,text\r\n"},
      // Bounds beyond the archive's dates keep everything on that side.
      {{"a.qrn", "--since", "1800-01-01", "--until", "2099-12-31"},
       "date,text\r\n2007-01-01,\"a1\"\r\n2007-01-03,\"a3\"\r\n"},
      {{"a.qrn", "--since", "0000-01-01", "--until", "2007-01-02"},
       "date,text\r\n2007-01-01,\"a1\"\r\n"},
      {{"a.qrn", "--since", "01-02-2007", "--until", "12-31-9999"},
       "date,text\r\n2007-01-03,\"a3\"\r\n"},
      {{"a.qrn", "--since", "2079-06-05"}, "date,text\r\n"},
      {{"a.qrn", "--until", "1899-12-29"}, "date,text\r\n"},
      {{"a.qrn", "--since", "2007-01-03", "--until", "2007-01-03"},
       "date,text\r\n2007-01-03,\"a3\"\r\n"},
      {{"a.qrn", "b.qrn", "--format", "jsonl", "--limit", "1"},
       "{\"archive\": \"a.qrn\", \"entry\": 1, \"day\": 39083, \"date\": \"2007-01-01\", "
       "\"text\": \"a1\"}\n"},
      {{"m\xE9.qrn", "--columns", "archive,text"},
       "archive,text\r\n\"m\xEF\xBF\xBD.qrn\",\"m\"\r\n"},
      {{"m\xE9.qrn", "--columns", "archive,text", "--tsv"},
       "archive\ttext\nm\xEF\xBF\xBD.qrn\tm\n"},
      {{"m\xE9.qrn", "--columns", "archive,text", "--format", "jsonl"},
       "{\"archive\": \"m\\ufffd.qrn\", \"text\": \"m\"}\n"},
      {{"a.qrn", "a.qrn", "--format", "legacy"},
       "Date,Game News Entry\r\n\"01-01-2007\",\"a1\"\r\n\"01-03-2007\",\"a3\"\r\n"
       "\"01-01-2007\",\"a1\"\r\n\"01-03-2007\",\"a3\"\r\n"},
  };
  // Every case writes out.txt, a name that stands for no format, so CSV is used unless --format or
  // --tsv says otherwise; each run replaces what the previous one wrote.
  for (const auto& each : kCases) {
    std::vector<const char*> arguments = {"convert", "-o", "out.txt"};
    arguments.insert(arguments.end(), each.arguments.begin(), each.arguments.end());
    int code = -1;
    EXPECT_EQ(first_error_line(arguments, code), "") << each.output;
    EXPECT_EQ(code, 0) << each.output;
    EXPECT_EQ(read_file(directory / "out.txt"), each.output);
  }
  // A missing archive fails the whole stream, and the output is not written;
  // also where the limit ends the stream before it.
  for (const char* limit : {"", "1", "0"}) {
    std::vector<const char*> arguments = {"convert", "-o", "none.txt", "a.qrn", "missing.qrn"};
    // An empty limit string, tested by its first byte, stands for a run without --limit.
    if (*limit != '\0') arguments.insert(arguments.end(), {"--limit", limit});
    int code = -1;
    // The expected reason comes from platform::missing_file_reason, so it follows the system's own
    // wording for a missing file. The exit code is 1, a failure rather than the usage code 2.
    EXPECT_EQ(first_error_line(arguments, code),
              "varnok: missing.qrn: " + platform::missing_file_reason())
        << limit;
    EXPECT_EQ(code, 1) << limit;
    EXPECT_FALSE(std::filesystem::exists(directory / "none.txt")) << limit;
  }
}

// Without --format the output's name chooses the format, in any case; a
// --format that agrees with it, and --tsv, are taken; a name that stands for
// no format keeps CSV. --out-dir names its files by the format as before.
TEST(VarnokArguments, TheOutputsNameChoosesItsFormat) {
  ScratchDirectory directory;
  write_file(directory / "a.qrn", build_archive({{39083, "a1"}, {39085, "a \"3\""}}));
  const InDirectory inside(directory.path());
  // CSV ends lines with CR LF, quotes the text and doubles inner quotes. TSV ends them with LF and
  // writes the text bare. JSON escapes quotes with backslashes. legacy quotes dates and text but
  // leaves inner quotes as they are.
  const std::string csv = "date,text\r\n2007-01-01,\"a1\"\r\n2007-01-03,\"a \"\"3\"\"\"\r\n";
  const std::string tsv = "date\ttext\n2007-01-01\ta1\n2007-01-03\ta \"3\"\n";
  const std::string jsonl =
      "{\"entry\": 1, \"day\": 39083, \"date\": \"2007-01-01\", \"text\": \"a1\"}\n"
      "{\"entry\": 2, \"day\": 39085, \"date\": \"2007-01-03\", \"text\": \"a \\\"3\\\"\"}\n";
  const std::string legacy =
      "Date,Game News Entry\r\n\"01-01-2007\",\"a1\"\r\n\"01-03-2007\",\"a \"3\"\"\r\n";
  // The extension decides in any letter case: .tsv and .tab give TSV, .jsonl and .ndjson JSON
  // Lines, and .parquet Parquet, while .txt or no extension keep CSV. --format csv with a .tsv
  // name still writes TSV, and --tsv turns a .csv name into TSV. legacy agrees with .csv, and any
  // format is taken with .txt.
  const struct {
    std::vector<const char*> arguments;
    std::string output;  // "PAR1": a Parquet file
  } kCases[] = {
      {{"-o", "x.csv"}, csv},
      {{"-o", "x.txt"}, csv},
      {{"-o", "x"}, csv},
      {{"-o", "x.tsv"}, tsv},
      {{"-o", "x.TAB"}, tsv},
      {{"-o", "x.jsonl"}, jsonl},
      {{"-o", "x.NdJson"}, jsonl},
      {{"-o", "x.parquet"}, "PAR1"},
      {{"-o", "x.PARQUET", "--compression", "none"}, "PAR1"},
      {{"-o", "x.jsonl", "--format", "jsonl"}, jsonl},
      {{"-o", "x.tsv", "--format", "csv"}, tsv},
      {{"-o", "x.csv", "--tsv"}, tsv},
      {{"-o", "x.csv", "--format", "legacy"}, legacy},
      {{"-o", "x.txt", "--format", "jsonl"}, jsonl},
  };
  for (const auto& each : kCases) {
    std::vector<const char*> arguments = {"convert", "a.qrn"};
    arguments.insert(arguments.end(), each.arguments.begin(), each.arguments.end());
    // Every case starts with "-o", so its second argument is the output's name.
    const std::string name = each.arguments[1];
    int code = -1;
    EXPECT_EQ(first_error_line(arguments, code), "") << name;
    EXPECT_EQ(code, 0) << name;
    const std::string written = read_file(directory / name);
    // A Parquet output is checked only for the "PAR1" marker at its start and end, not for its
    // content.
    if (each.output == "PAR1") {
      EXPECT_EQ(written.substr(0, 4), "PAR1") << name;
      EXPECT_EQ(written.substr(written.size() - 4), "PAR1") << name;
    } else {
      EXPECT_EQ(written, each.output) << name;
    }
  }
  // A directory named d.csv does not choose the format: --format jsonl writes a.jsonl inside it,
  // named after the archive.
  int code = -1;
  EXPECT_EQ(first_error_line({"convert", "a.qrn", "--out-dir", "d.csv", "--format", "jsonl"}, code),
            "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_file(directory / "d.csv" / "a.jsonl"), jsonl);
}

// Binary output is refused on a terminal (as zstd refuses one) before
// anything is read: Parquet from convert, an archive from build. Text goes
// there as before, and a file named by -o is written whatever standard
// output is.
TEST(VarnokOutputs, BinaryIsRefusedOnATerminalAndTextIsWritten) {
  const std::string archive = build_archive({{39083, "a1"}});
  const std::string terminal_line =
      "varnok: standard output: is a terminal, and %s is binary (name a file with -o, or pipe "
      "it)\n";
  // Builds the expected refusal by putting the kind of output in place of "%s".
  const auto refused = [&terminal_line](const std::string& what) {
    std::string line = terminal_line;
    line.replace(line.find("%s"), 2, what);
    return line;
  };
  const struct {
    const char* name;
    bool build;
    Format format;
    std::string output;  // "-": standard output
    bool terminal;
    std::string errors;  // "": written, exit 0
  } kCases[] = {
      {"convert parquet to a terminal", false, Format::kParquet, "-", true, refused("Parquet")},
      {"build to a terminal", true, Format::kCsv, "-", true, refused("an archive")},
      {"convert parquet to a pipe", false, Format::kParquet, "-", false, ""},
      {"build to a pipe", true, Format::kCsv, "-", false, ""},
      {"convert csv to a terminal", false, Format::kCsv, "-", true, ""},
      {"convert jsonl to a terminal", false, Format::kJsonLines, "-", true, ""},
      {"convert parquet to a file", false, Format::kParquet, "out", true, ""},
      {"build to a file", true, Format::kCsv, "out", true, ""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // The command functions run on MemoryFiles, whose standard_output_terminal flag stands in for
    // the terminal test, so no real terminal is involved.
    MemoryFiles files;
    files.standard_output_terminal = test.terminal;
    files.contents["news.qrn"] = archive;
    files.contents["news.csv"] = "date,text\r\n2007-01-01,a1\r\n";
    testing::internal::CaptureStderr();
    int code = -1;
    // format is read only on the convert path; build takes news.csv as its input.
    if (test.build) {
      BuildOptions options;
      options.input = "news.csv";
      options.output = test.output;
      code = cli::build_command(options, files);
    } else {
      ConvertOptions options;
      options.archives = {"news.qrn"};
      options.output = test.output;
      options.format = test.format;
      options.quiet = true;
      code = cli::convert_command(options, files);
    }
    // A refusal exits 1, not the usage code 2. Output is checked only for emptiness: nothing is
    // written when refused, and something is written in every other case.
    EXPECT_EQ(as_captured(testing::internal::GetCapturedStderr()), test.errors);
    EXPECT_EQ(code, test.errors.empty() ? 0 : 1);
    const std::string written = test.output == "-" ? files.contents[MemoryFiles::kStandardOutput]
                                                   : files.contents[test.output];
    EXPECT_EQ(written.empty(), !test.errors.empty());
  }
}

// ---------------------------------------------------------------- progress

TEST(VarnokProgress, TheLineFitsTheTerminalOrIsLeftOut) {
  // 13 << 20 is 13 MiB (13,631,488 bytes) of 52 MiB, which is 25% done, at 3.5 MiB a second.
  const std::uint64_t done = 13 << 20;
  const std::uint64_t total = 52 << 20;
  const double rate = 3.5 * (1 << 20);
  // A text of n characters is used only when at least n + 1 columns are available, so one column
  // stays free: the full 45-character line needs 46. As the width shrinks, parts are dropped in
  // order. First goes the "varnok: " prefix (37 characters, needs 38), then the rate (26, needs
  // 27), then the total (14, needs 15). Then the amount goes, which leaves "25%" down to 4 columns
  // and nothing below that.
  const std::pair<std::size_t, std::string> known[] = {
      {200, "varnok: 13.0 MiB of 52.0 MiB (25%), 3.5 MiB/s"},
      {46, "varnok: 13.0 MiB of 52.0 MiB (25%), 3.5 MiB/s"},  // 45 characters and a free column
      {45, "13.0 MiB of 52.0 MiB (25%), 3.5 MiB/s"},
      {38, "13.0 MiB of 52.0 MiB (25%), 3.5 MiB/s"},
      {37, "13.0 MiB of 52.0 MiB (25%)"},
      {27, "13.0 MiB of 52.0 MiB (25%)"},
      {26, "13.0 MiB (25%)"},
      {15, "13.0 MiB (25%)"},
      {14, "25%"},
      {4, "25%"},
      {3, ""},
      {0, ""},
  };
  for (const auto& [columns, line] : known) {
    EXPECT_EQ(cli::progress_text(done, total, rate, columns), line) << columns;
  }
  // An unknown total (a pipe among the archives).
  EXPECT_EQ(cli::progress_text(done, 0, rate, 80), "varnok: 13.0 MiB, 3.5 MiB/s");
  EXPECT_EQ(cli::progress_text(done, 0, rate, 12), "13.0 MiB");
  EXPECT_EQ(cli::progress_text(done, 0, rate, 8), "");
}

// Each progress line starts with CR and is padded with blanks over any longer line before it: 26
// characters, then 15, leave 11 blanks. error_line first returns to the line's start, blanks the
// 15 characters now shown, and returns again. Only then does it write its line with the platform's
// line end. The next progress line then needs no padding, and an empty line with 0 columns clears
// the 15 characters shown.
TEST(VarnokProgress, AnErrorLineClearsTheProgressLineFirst) {
  testing::internal::CaptureStderr();
  cli::show_progress_line("varnok: 1.0 MiB, 9.0 MiB/s", 80);
  cli::show_progress_line("varnok: 2.0 MiB", 80);  // shorter: blanks cover the rest
  cli::error_line("varnok: x.qrn: boom");
  cli::show_progress_line("varnok: 3.0 MiB", 80);
  cli::show_progress_line("", 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            as_captured("\rvarnok: 1.0 MiB, 9.0 MiB/s"
                        "\rvarnok: 2.0 MiB" +
                        std::string(11, ' ') + "\r" + std::string(15, ' ') + "\r" +
                        "varnok: x.qrn: boom" + platform::kLineEnd + "\rvarnok: 3.0 MiB" + "\r" +
                        std::string(15, ' ') + "\r"));
}

}  // namespace
}  // namespace varnok::test
