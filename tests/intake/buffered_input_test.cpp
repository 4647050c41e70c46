// The one buffered input under every reader: a failed read is recorded as
// archive::Stream records one, the first failure kept.
#include <gtest/gtest.h>

#include <string>

#include "faulty_files.hpp"
#include "intake/intake.hpp"
#include "memory_files.hpp"

namespace varnok::intake {
namespace {

TEST(BufferedInput, AFailedReadIsRecordedOnceAndKeepsAnEarlierFailure) {
  test::MemoryFiles memory;
  memory.contents["news.csv"] = "date,text\n";
  test::FaultyFiles files(memory);
  files.failing_reads = {1};
  std::string reason;
  const platform::FileHandle file = files.open("news.csv", platform::OpenMode::kReadOnly, reason);

  BufferedInput fresh(files, file, "news.csv");
  archive::Failure failure;
  fresh.report_to(failure);
  EXPECT_EQ(fresh.get(), kReadFailed);
  EXPECT_EQ(failure.file, "news.csv");
  EXPECT_EQ(failure.kind, archive::Failure::Kind::kRead);
  EXPECT_FALSE(failure.reason.empty());

  // A failure already there stays the one the caller is told.
  files.failing_reads = {2};
  BufferedInput later(files, file, "news.csv");
  archive::Failure earlier{"out.qrn", "no space left", archive::Failure::Kind::kWrite};
  later.report_to(earlier);
  EXPECT_EQ(later.get(), kReadFailed);
  EXPECT_EQ(earlier.file, "out.qrn");
  EXPECT_EQ(earlier.reason, "no space left");
  EXPECT_EQ(earlier.kind, archive::Failure::Kind::kWrite);
  files.close(file, reason);
}

}  // namespace
}  // namespace varnok::intake
