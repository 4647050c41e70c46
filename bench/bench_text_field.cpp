// The texts of an archive as report fields, in memory: the legacy report's
// field (the flattening of CR LF pairs alone) beside the CSV and JSON field
// writers, on the realistic archive that scripts/bench-varnok converts (news
// in words, CR LF paragraphs, a two-byte word with high bytes now and then).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "archive_builder.hpp"
#include "report/report.hpp"

namespace {

struct Texts {
  std::string archive;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset, length
  std::size_t bytes = 0;
};

// 64 MiB of texts: large enough that long articles come up as often as in
// the 1 GiB archive's share of them.
const Texts& texts() {
  static const Texts all = [] {
    Texts texts;
    texts.archive = varnok::test::realistic_archive(64u << 20, 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(texts.archive.data());
    const std::size_t count = varnok::archive::little_endian(bytes);
    std::size_t at = varnok::archive::kCountSize;
    for (std::size_t entry = 0; entry < count; ++entry) {
      const std::size_t length = varnok::archive::little_endian(bytes + at + 4);
      at += varnok::archive::kHeaderSize;
      texts.spans.emplace_back(at, length);
      texts.bytes += length;
      at += length;
    }
    return texts;
  }();
  return all;
}

template <typename Write>
void run(benchmark::State& state, Write write) {
  const Texts& all = texts();
  std::vector<char> out(varnok::report::kJsonGrowth * varnok::archive::kLargestTextLength +
                        varnok::report::kFieldSlack);
  for (auto _ : state) {
    for (const auto& [offset, length] : all.spans) {
      const auto* text = reinterpret_cast<const unsigned char*>(all.archive.data() + offset);
      benchmark::DoNotOptimize(write(text, length, out.data()));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.bytes));
}

void TextField_Legacy(benchmark::State& state) {
  run(state, [](const unsigned char* text, std::size_t length, char* out) {
    return varnok::report::put_legacy_text(text, length, out);
  });
}
BENCHMARK(TextField_Legacy)->Unit(benchmark::kMillisecond);

// Code page 437, the encoding these runs have always measured.
const varnok::report::EncodingRow& kCp437 =
    varnok::report::encoding_row({false, varnok::CodePage::kCp437});

void TextField_Csv(benchmark::State& state) {
  run(state, [](const unsigned char* text, std::size_t length, char* out) {
    return varnok::report::put_csv_text(text, length, *kCp437.csv, out);
  });
}
BENCHMARK(TextField_Csv)->Unit(benchmark::kMillisecond);

void TextField_Json(benchmark::State& state) {
  run(state, [](const unsigned char* text, std::size_t length, char* out) {
    return varnok::report::put_json_text(text, length, *kCp437.json, out);
  });
}
BENCHMARK(TextField_Json)->Unit(benchmark::kMillisecond);

void TextField_Tsv(benchmark::State& state) {
  run(state, [](const unsigned char* text, std::size_t length, char* out) {
    return varnok::report::put_tsv_text(text, length, *kCp437.tsv, out);
  });
}
BENCHMARK(TextField_Tsv)->Unit(benchmark::kMillisecond);

// The lossless JSON Lines' field: CR LF pairs kept.
void TextField_ExactJson(benchmark::State& state) {
  run(state, [](const unsigned char* text, std::size_t length, char* out) {
    return varnok::report::put_exact_json_text(text, length, *kCp437.json, out);
  });
}
BENCHMARK(TextField_ExactJson)->Unit(benchmark::kMillisecond);

}  // namespace
