// The converter on in-memory files, as the fuzz target runs it: the memory
// files must behave like the system's where the run can tell, and the report
// model the fuzz target checks against must agree with real runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "memory_files.hpp"
#include "news_export/news_export.hpp"
#include "report_model.hpp"

namespace varnok::test {
namespace {

// One case: name labels the failure trace, bytes are the archive fed alike to the memory files,
// the disk run and the model.
struct Archive {
  const char* name;
  std::string bytes;
};

// Edge cases besides the sample: "a header cut short" is count 1, day 39083 and the zero field,
// then only one of the two length bytes.
std::vector<Archive> archives() {
  const std::string one_entry = build_archive({{39083, "abc"}});
  return {
      {"the sample", sample_archive()},
      {"a realistic archive larger than the reader's buffer", realistic_archive(700 * 1024, 7)},
      {"empty", ""},
      {"a count past the end", build_archive(3, {{39083, "abc"}})},
      {"a text cut short", cut(one_entry, one_entry.size() - 1)},
      {"a header cut short", le16(1) + le16(39083) + le16(0) + "\x02"},
      {"line breaks", build_archive({{2, "\r\n"}, {0, "\r\r\n\n\r"}, {65535, "a\r"}})},
  };
}

// Each archive runs three ways (memory files, the binary on disk, the model), and all three
// reports must match byte for byte.
TEST(ConvertInMemory, MemoryDiskAndModelGiveTheSameReport) {
  for (const Archive& archive : archives()) {
    SCOPED_TRACE(archive.name);
    MemoryFiles memory;
    memory.contents[kArchiveName] = archive.bytes;
    // The memory run starts over an earlier report while the disk run has none, so equal reports
    // show the earlier one is wholly replaced.
    memory.contents[kReportName] = "earlier report";
    std::string error;
    EXPECT_EQ(CONVERTNEWS(memory, error), 0);
    EXPECT_EQ(error, "");
    // Zero open handles after the run means the converter closed each file it opened.
    EXPECT_EQ(memory.open_count(), 0u);
    EXPECT_TRUE(memory.contents[kArchiveName] == archive.bytes) << "the archive was changed";

    ScratchDirectory directory;
    write_file(directory / kArchiveName, archive.bytes);
    ASSERT_EQ(run_converter(directory.path()).exit_code, 0);
    const std::string on_disk = read_file(directory / kReportName);

    const std::string& in_memory = memory.contents[kReportName];
    EXPECT_TRUE(in_memory == on_disk) << "memory and disk differ";
    EXPECT_TRUE(model_report(archive.bytes) == on_disk) << "the model and the converter differ";
    // The model supplies the expected line count; an empty string means the report's structure has
    // no problem.
    EXPECT_EQ(report_structure_problem(on_disk, model_line_count(archive.bytes)), "");
  }
}

// Holding the report open here must make the converter's open fail just as a file held by another
// process does.
TEST(ConvertInMemory, MemoryFilesAreOpenedExclusively) {
  MemoryFiles memory;
  std::string reason;
  const platform::FileHandle held =
      memory.open(kReportName, platform::OpenMode::kReadWrite, reason);
  ASSERT_NE(held, platform::kInvalidFile);
  memory.contents[kReportName] = "earlier report";

  std::string error;
  EXPECT_EQ(CONVERTNEWS(memory, error), 1);
  EXPECT_EQ(
      error,
      "VarnokGameNews: VarnokGameNews.csv: cannot open: the file is in use by another process");
  EXPECT_EQ(memory.contents[kReportName], "earlier report");
  // The empty archive shows the archive is opened, and created, before the report open fails.
  EXPECT_EQ(memory.contents[kArchiveName], "") << "a missing archive is created empty";
  EXPECT_EQ(memory.open_count(), 1u) << "only the file held here stays open";
}

// A read-only handle refuses writes and reads to the end; a read-write handle overwrites from
// offset 0, and reading resumes after the written bytes.
TEST(ConvertInMemory, MemoryFilesKeepToTheOpenMode) {
  MemoryFiles memory;
  memory.contents["file"] = "abc";
  std::string reason;
  const platform::FileHandle read_only = memory.open("file", platform::OpenMode::kReadOnly, reason);
  EXPECT_FALSE(memory.write(read_only, "x", 1, reason));
  char buffer[8];
  EXPECT_EQ(memory.read(read_only, buffer, sizeof buffer, reason), 3);
  EXPECT_EQ(memory.read(read_only, buffer, sizeof buffer, reason), 0) << "the end of the file";
  EXPECT_TRUE(memory.close(read_only, reason));
  EXPECT_FALSE(memory.close(read_only, reason)) << "closed twice";

  const platform::FileHandle read_write =
      memory.open("file", platform::OpenMode::kReadWrite, reason);
  EXPECT_TRUE(memory.write(read_write, "xy", 2, reason));
  EXPECT_EQ(memory.contents["file"], "xyc");
  EXPECT_EQ(memory.read(read_write, buffer, sizeof buffer, reason), 1);
  EXPECT_EQ(buffer[0], 'c');
  EXPECT_TRUE(memory.close(read_write, reason));
}

}  // namespace
}  // namespace varnok::test
