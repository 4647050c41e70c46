// varnok check run in this process: its findings, its table and JSON lines,
// its failures.
#include <gtest/gtest.h>

#include "cli_test_support.hpp"

namespace varnok::test {
namespace {

// Writes the bytes as a.qrn in a fresh scratch directory, runs check there with JSON output, and
// returns exactly what it printed to standard output, with check's result in exit_code. When
// counting is given, check runs on that object, so the caller can read its counters afterwards.
// Otherwise it runs on a local FaultyFiles that is dropped on return.
std::string check_json(const std::string& archive_bytes, int& exit_code,
                       FaultyFiles* counting = nullptr) {
  ScratchDirectory directory;
  write_file(directory / "a.qrn", archive_bytes);
  // Held until return, so the relative name a.qrn resolves inside the scratch directory and the
  // printed archive name is just a.qrn, which the expected JSON needs.
  const InDirectory inside(directory.path());
  CheckOptions options;
  options.archives = {"a.qrn"};
  options.json = true;
  FaultyFiles files;
  // Capture begins only after the file is written, so the returned text holds check's output
  // alone.
  testing::internal::CaptureStdout();
  exit_code = cli::check_command(options, counting != nullptr ? *counting : files);
  return testing::internal::GetCapturedStdout();
}

// check --summary of the archive as a.qrn and b.qrn: a line each.
std::string check_summary(const std::string& archive_bytes, int& exit_code) {
  // Both names hold the same bytes, so each of the two summary lines must carry the same expected
  // summary after its name and a tab.
  ScratchDirectory directory;
  write_file(directory / "a.qrn", archive_bytes);
  write_file(directory / "b.qrn", archive_bytes);
  const InDirectory inside(directory.path());
  CheckOptions options;
  options.archives = {"a.qrn", "b.qrn"};
  options.summary = true;
  testing::internal::CaptureStdout();
  // Unlike the JSON helper, this runs on the real file system rather than on FaultyFiles.
  exit_code = cli::check_command(options, platform::system_files());
  return testing::internal::GetCapturedStdout();
}

// Every case runs twice, once as a JSON line and once as a summary pair, and both runs must give
// the same exit code: 0 when no problem is found, 1 when any problem is.
TEST(VarnokCheck, FindsWhatTheEndOfTheFileCutsShortAndWhatFollowsTheEntries) {
  // Entries at bytes 2, 11 and 17; the archive ends at 27.
  const std::string sound = build_archive({{39083, "abc"}, {2, ""}, {65535, "last"}});
  const std::string head = R"({"archive": "a.qrn", "sound": )";
  const std::string no_notes = R"(, "out_of_order": 0, "day_zero": 0, "notes": []})";
  struct Case {
    std::string bytes;
    int exit_code;
    std::string json;
    std::string summary;  // after the name and a tab
  };
  // The offsets follow a 2-byte count and, for each entry, 6 header bytes and then its text. So
  // abc ends entry 1 at 2 + 6 + 3 = 11, the empty entry 2 ends at 17, and last ends entry 3 at 27.
  // A cut at 26 leaves entry 3 one text byte short. A cut at 13 leaves entry 2 with 2 of its 6
  // header bytes, so 4 are missing, and entry 3's 6 header bytes are gone. A cut at 11 drops 2 × 6
  // = 12 header bytes. A lone byte 2 reads as a count of 2 with one count byte missing. An empty
  // file misses both count bytes, declares 0 entries and so reports none as missing.
  const Case cases[] = {
      {sound, 0,
       head +
           R"(true, "declared": 3, "present": 3, "with_text": 2, "empty": 1, )"
           R"("earliest_date": "2007-01-01", "latest_date": "2079-06-04", "size": 27, )"
           R"("trailing_bytes": 0, "problems": [])" +
           no_notes,
       "sound\t3\t2007-01-01\t2079-06-04"},
      {std::string("\0\0", 2), 0,
       head +
           R"(true, "declared": 0, "present": 0, "with_text": 0, "empty": 0, )"
           R"("earliest_date": null, "latest_date": null, "size": 2, "trailing_bytes": 0, )"
           R"("problems": [])" +
           no_notes,
       "sound\t0\tnone\tnone"},
      {sound + "xy", 1,
       head +
           R"(false, "declared": 3, "present": 3, "with_text": 2, "empty": 1, )"
           R"("earliest_date": "2007-01-01", "latest_date": "2079-06-04", "size": 29, )"
           R"("trailing_bytes": 2, "problems": [{"problem": "trailing_bytes", "bytes": 2, )"
           R"("more": false, "offset": 27}])" +
           no_notes,
       "damaged\t3\t2007-01-01\t2079-06-04"},
      {cut(sound, sound.size() - 1), 1,
       head +
           R"(false, "declared": 3, "present": 2, "with_text": 1, "empty": 1, )"
           R"("earliest_date": "2007-01-01", "latest_date": "2007-01-01", "size": 26, )"
           R"("trailing_bytes": 0, "problems": [{"problem": "text_cut_short", "entry": 3, )"
           R"("missing": 1, "offset": 17}])" +
           no_notes,
       "damaged\t2\t2007-01-01\t2007-01-01"},
      {cut(sound, 2 + 9 + 2), 1,
       head +
           R"(false, "declared": 3, "present": 1, "with_text": 1, "empty": 0, )"
           R"("earliest_date": "2007-01-01", "latest_date": "2007-01-01", "size": 13, )"
           R"("trailing_bytes": 0, "problems": [{"problem": "header_cut_short", "entry": 2, )"
           R"("missing": 4, "offset": 11}, {"problem": "entries_missing", "first": 3, "last": 3, )"
           R"("missing": 6, "offset": 13}])" +
           no_notes,
       "damaged\t1\t2007-01-01\t2007-01-01"},
      {cut(sound, 2 + 9), 1,
       head +
           R"(false, "declared": 3, "present": 1, "with_text": 1, "empty": 0, )"
           R"("earliest_date": "2007-01-01", "latest_date": "2007-01-01", "size": 11, )"
           R"("trailing_bytes": 0, "problems": [{"problem": "entries_missing", "first": 2, )"
           R"("last": 3, "missing": 12, "offset": 11}])" +
           no_notes,
       "damaged\t1\t2007-01-01\t2007-01-01"},
      {std::string("\x02", 1), 1,
       head +
           R"(false, "declared": 2, "present": 0, "with_text": 0, "empty": 0, )"
           R"("earliest_date": null, "latest_date": null, "size": 1, "trailing_bytes": 0, )"
           R"("problems": [{"problem": "count_cut_short", "missing": 1, "offset": 0}, )"
           R"({"problem": "entries_missing", "first": 1, "last": 2, "missing": 12, "offset": 1}])" +
           no_notes,
       "damaged\t0\tnone\tnone"},
      {std::string(), 1,
       head +
           R"(false, "declared": 0, "present": 0, "with_text": 0, "empty": 0, )"
           R"("earliest_date": null, "latest_date": null, "size": 0, "trailing_bytes": 0, )"
           R"("problems": [{"problem": "count_cut_short", "missing": 2, "offset": 0}])" +
           no_notes,
       "damaged\t0\tnone\tnone"},
  };
  // The byte counts of the cases all differ (27, 2, 29, 26, 13, 11, 1 and 0), so the size streamed
  // on a failure names the failing case.
  for (const Case& each : cases) {
    int exit_code = -1;
    EXPECT_EQ(check_json(each.bytes, exit_code), each.json + "\n") << each.bytes.size();
    EXPECT_EQ(exit_code, each.exit_code) << each.bytes.size();
    // A summary line is the name, a tab, the verdict, the number of entries present (not
    // declared), and the earliest and latest dates, or none when there is no date to show.
    EXPECT_EQ(check_summary(each.bytes, exit_code),
              "a.qrn\t" + each.summary + "\nb.qrn\t" + each.summary + "\n")
        << each.bytes.size();
    EXPECT_EQ(exit_code, each.exit_code) << each.bytes.size();
  }
}

// Sets neither json nor summary, so check prints its table. Like the summary helper, it runs on
// the real file system.
std::string check_text(const std::string& archive_bytes, int& exit_code) {
  ScratchDirectory directory;
  write_file(directory / "a.qrn", archive_bytes);
  const InDirectory inside(directory.path());
  CheckOptions options;
  options.archives = {"a.qrn"};
  testing::internal::CaptureStdout();
  exit_code = cli::check_command(options, platform::system_files());
  return testing::internal::GetCapturedStdout();
}

TEST(VarnokCheck, TabulatesEachArchiveThenItsProblemsAndNotesWithTheirOffsets) {
  // Entries at bytes 2, 10 and 16; the archive ends at 23.
  const std::string sound = build_archive({{39083, "ab"}, {39084, ""}, {39090, "x"}});
  // The four rows shared by the sound and trailing-bytes cases. Bytes after the last entry change
  // the size, trailing count and verdict, but not the entries or their dates.
  const std::string table =
      "  with text       2\n"
      "  empty           1\n"
      "  earliest date   2007-01-01\n"
      "  latest date     2007-01-08\n";
  struct Case {
    const char* what;
    std::string bytes;
    int exit_code;
    std::string text;
  };
  // Entries start at 2, 10 (2 + 6 + 2) and 16 (10 + 6 for the empty one), and the archive ends at
  // 16 + 6 + 1 = 23. A cut at 20 leaves entry 3 with 4 of its 6 header bytes, so 2 are missing.
  // Only 2 of the 3 declared entries are then present, and the latest date falls back to entry
  // 1's. The trailing case's problem is placed at byte 23, where the entries end.
  const Case cases[] = {
      {"sound", sound, 0,
       "a.qrn\n  entries         3\n" + table +
           "  size            23 bytes\n"
           "  trailing bytes  0\n"
           "  verdict         sound\n"},
      {"trailing bytes", sound + "xyz", 1,
       "a.qrn\n  entries         3\n" + table +
           "  size            26 bytes\n"
           "  trailing bytes  3\n"
           "  verdict         damaged\n"
           "  problem at byte 23: 3 bytes after the last entry\n"},
      {"a short entry", cut(sound, 20), 1,
       "a.qrn\n"
       "  entries         2 of 3 declared\n"
       "  with text       1\n"
       "  empty           1\n"
       "  earliest date   2007-01-01\n"
       "  latest date     2007-01-01\n"
       "  size            20 bytes\n"
       "  trailing bytes  0\n"
       "  verdict         damaged\n"
       "  problem at byte 16: entry 3: header cut short, 2 bytes missing\n"},
      // Entry 4 is compared with entry 2: the empty entry 3 has no line in a
      // report, so its date does not count.
      {"out of date order",
       build_archive({{39090, "a"}, {39083, "b"}, {39000, ""}, {39080, "c"}, {39081, "d"}}), 0,
       "a.qrn\n"
       "  entries         5\n"
       "  with text       4\n"
       "  empty           1\n"
       "  earliest date   2006-12-29\n"
       "  latest date     2007-01-08\n"
       "  size            36 bytes\n"
       "  trailing bytes  0\n"
       "  verdict         sound\n"
       "  note at byte 9: entry 2: dated 2007-01-01, before entry 1 (2007-01-08)\n"
       "  note at byte 22: entry 4: dated 2006-12-29, before entry 2 (2007-01-01)\n"},
      // Day 0 of an empty entry (3) shows nowhere and is not noted.
      {"day 0", build_archive({{0, "a"}, {2, "b"}, {0, ""}}), 0,
       "a.qrn\n"
       "  entries         3\n"
       "  with text       2\n"
       "  empty           1\n"
       "  earliest date   1899-12-30\n"
       "  latest date     1900-01-01\n"
       "  size            22 bytes\n"
       "  trailing bytes  0\n"
       "  verdict         sound\n"
       "  note at byte 2: entry 1: day number 0 (1899-12-30), which the legacy report writes "
       "as 01--1-1900\n"},
      {"nothing but a count", std::string("\0\0", 2), 0,
       "a.qrn\n"
       "  entries         0\n"
       "  with text       0\n"
       "  empty           0\n"
       "  earliest date   none\n"
       "  latest date     none\n"
       "  size            2 bytes\n"
       "  trailing bytes  0\n"
       "  verdict         sound\n"},
  };
  // A note, unlike a problem, leaves the verdict sound and the exit code 0. In the out-of-order
  // case, entry 5 (day 39081) is later than entry 4 (39080), so it gets no note. The empty entry's
  // day 39000 is also left out of the earliest date, which is entry 4's.
  for (const Case& c : cases) {
    int exit_code = -1;
    EXPECT_EQ(check_text(c.bytes, exit_code), c.text) << c.what;
    EXPECT_EQ(exit_code, c.exit_code) << c.what;
  }
}

TEST(VarnokCheck, NotesTheFirstOfEachKindAndCountsTheRest) {
  // 15 entries newest first, then 13 of day number 0: 15 entries out of
  // order (the first of day 0 among them) and 13 of day 0; kept are the
  // first 10 of each kind.
  std::vector<NewsEntry> entries;
  // Days 40000 down to 39986, each one below the one before, so entries 2 to 15 are out of order:
  // 14 of them.
  for (int k = 0; k < 15; ++k) entries.push_back({static_cast<std::uint16_t>(40000 - k), "x"});
  // Entry 16's day 0 is below 39986, so it is the fifteenth out-of-order entry. Entries 17 to 28
  // equal the day before them, and an equal day is not counted as out of order.
  for (int k = 0; k < 13; ++k) entries.push_back({0, "y"});
  const std::string archive = build_archive(entries);
  int exit_code = -1;
  const std::string json = check_json(archive, exit_code);
  EXPECT_EQ(exit_code, 0);
  // Notes alone never fail the check, so the exit code is 0 with 28 noteworthy entries.
  EXPECT_NE(json.find(R"("out_of_order": 15, "day_zero": 13, "notes": [)"), std::string::npos)
      << json;
  // 10 of each kind, each with its entry's offset (7 bytes per entry).
  std::size_t notes = 0;
  // Each search restarts one byte past the last hit, so every note object is counted once.
  for (std::size_t at = json.find("{\"note\": "); at != std::string::npos;
       at = json.find("{\"note\": ", at + 1)) {
    ++notes;
  }
  EXPECT_EQ(notes, 20u);
  // Entry 2 starts at 2 + 7 = 9, and its previous entry is entry 1, the one directly before it.
  EXPECT_NE(json.find(R"({"note": "out_of_order", "entry": 2, "offset": 9, "day": 39999, )"
                      R"("date": "2009-07-05", "previous_entry": 1, "previous_day": 40000, )"
                      R"("previous_date": "2009-07-06"})"),
            std::string::npos)
      << json;
  // The day-zero notes kept are for entries 16 to 25, and entry 25 starts at 2 + 24 × 7 = 170. The
  // closing brackets show it is the last note of the line.
  EXPECT_NE(json.find(R"({"note": "day_zero", "entry": 25, "offset": 170, "day": 0, )"
                      R"("date": "1899-12-30"}]})"),
            std::string::npos)
      << json;
  const std::string text = check_text(archive, exit_code);
  // Entry 10 starts at 2 + 9 × 7 = 65 and is the ninth out-of-order note kept. Entry 12 would be
  // the eleventh, past the ten kept.
  EXPECT_NE(text.find("\n  note at byte 65: entry 10: dated"), std::string::npos) << text;
  EXPECT_EQ(text.find("entry 12: dated"), std::string::npos) << text;
  // The two count lines end the table: 15 − 10 = 5 and 13 − 10 = 3.
  EXPECT_EQ(text.substr(text.find("\n  note: ") + 1),
            "  note: 5 more entries out of date order\n"
            "  note: 3 more entries with day number 0\n");
}

TEST(VarnokCheck, SeeksPastTheTextsInsteadOfReadingThem) {
  // 40 texts of 60,000 bytes: 2.4 MB of text, read in 4 KiB pieces would be
  // about 600 reads; passing them by seeking takes one read per header.
  std::vector<NewsEntry> entries;
  for (int k = 0; k < 40; ++k)
    entries.push_back({static_cast<std::uint16_t>(40000 + k), std::string(60000, 'x')});
  // Passed in so that its read counter can be read once check returns.
  FaultyFiles files;
  int exit_code = -1;
  const std::string json = check_json(build_archive(entries), exit_code, &files);
  EXPECT_EQ(exit_code, 0) << json;
  // 45 leaves five reads beyond one for each of the 40 headers, for the size check, the count and
  // the end of the file.
  EXPECT_LE(files.reads, 45);
}

TEST(VarnokCheck, AnUnreadableArchiveFailsAndTheOthersAreStillChecked) {
  ScratchDirectory directory;
  write_file(directory / "good.qrn", build_archive({{2, "x"}}));
  CheckOptions options;
  // Absolute names with no InDirectory, and the missing archive named first, so a failure must not
  // stop the archive after it.
  options.archives = {(directory / "missing.qrn").string(), (directory / "good.qrn").string()};
  testing::internal::CaptureStdout();
  EXPECT_EQ(cli::check_command(options, platform::system_files()), 1);
  const std::string printed = testing::internal::GetCapturedStdout();
  // Only the readable archive has its table.
  EXPECT_EQ(printed.find("missing.qrn"), std::string::npos) << printed;
  EXPECT_NE(printed.find("good.qrn\n  entries         1\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\n  verdict         sound\n"), std::string::npos) << printed;
}

TEST(VarnokCheck, AFailureIsTheSameReasonOnStandardErrorAndInTheJsonLine) {
  ScratchDirectory directory;
  write_file(directory / "a.qrn", build_archive({{2, "x"}, {3, "y"}}));
  const InDirectory inside(directory.path());
  // The system's words for a missing file, as the platform gives them.
  std::string missing;
  ASSERT_EQ(platform::open_existing_for_reading("missing.qrn", missing), platform::kInvalidFile);
  const struct {
    const char* what;
    const char* archive;
    std::set<int> failing_reads;
    std::string reason;
  } cases[] = {
      {"the archive cannot be opened", "missing.qrn", {}, missing},
      {"the size check's read fails", "a.qrn", {1}, "injected read failure"},
      {"the read of the count fails", "a.qrn", {3}, "injected read failure"},
  };
  // A fresh FaultyFiles per case, so its read numbering and failure set start over. The case
  // labels tie read 1 to the size check and read 3 to the count.
  for (const auto& c : cases) {
    CheckOptions options;
    options.archives = {c.archive};
    options.json = true;
    FaultyFiles files;
    files.failing_reads = c.failing_reads;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli::check_command(options, files), 1) << c.what;
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::string printed = testing::internal::GetCapturedStdout();
    // One line, whose end the capture may read as "\n" where it was "\r\n".
    EXPECT_EQ(errors.substr(0, errors.find_last_not_of("\r\n") + 1),
              "varnok: "s + c.archive + ": " + c.reason)
        << c.what;
    // The message must still end its line, whichever line end the capture gives back.
    EXPECT_TRUE(!errors.empty() && errors.back() == '\n') << c.what;
    // The JSON line carries the same reason under error, with sound false and no counts.
    EXPECT_EQ(printed, "{\"archive\": \""s + c.archive + "\", \"sound\": false, \"error\": \"" +
                           c.reason + "\"}\n")
        << c.what;
  }
}

// A file name of any bytes is a POSIX notion: Windows names are UTF-16.
#ifndef _WIN32
TEST(VarnokCheck, NamesThatAreNotUtf8StayValidJsonAndExactAndShowEscapedInText) {
  ScratchDirectory directory;
  // The literal is split so that b is not read as part of the \xFF escape. The name holds a byte
  // that is not UTF-8 (0xFF), a C0 control (ESC) and a valid UTF-8 encoding of a C1 control (C2
  // 9B).
  const std::string name =
      "a\xFF"
      "b\x1B\xC2\x9B.qrn";
  write_file(directory / name, build_archive({{2, "x"}}));
  const InDirectory inside(directory.path());
  for (const bool json : {true, false}) {
    CheckOptions options;
    options.archives = {name};
    options.json = json;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cli::check_command(options, platform::system_files()), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (json) {
      EXPECT_EQ(printed.substr(0, printed.find(", \"sound\"")),
                R"({"archive": "a\ufffdb\u001b\u009b.qrn", "archive_hex": "61ff621bc29b2e71726e")");
    } else {
      // In text each byte of the name is escaped on its own, both bytes of the valid C1 sequence
      // included.
      EXPECT_EQ(printed.substr(0, printed.find('\n')), "a\\xFFb\\x1B\\xC2\\x9B.qrn");
    }
  }
  // A missing one's error line too.
  CheckOptions options;
  // 0xE9 followed by '.' is not valid UTF-8, and no file of that name exists.
  options.archives = {"m\xE9.qrn"};
  options.json = true;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = cli::check_command(options, platform::system_files());
  const std::string errors = testing::internal::GetCapturedStderr();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 1);
  // The 19 characters are "varnok: " (8), the name shown as m\xE9.qrn (9) and ": " (2). The
  // system's reason that follows is not compared.
  EXPECT_EQ(errors.substr(0, 19), "varnok: m\\xE9.qrn: ");
  // Even a failed archive's JSON line carries archive_hex beside the replaced name.
  EXPECT_EQ(printed.substr(0, 56), R"({"archive": "m\ufffd.qrn", "archive_hex": "6de92e71726e")");
}
#endif

}  // namespace
}  // namespace varnok::test
