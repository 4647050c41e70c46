// Writes news archives for examples and benchmarks:
//   varnok_make_archive sample FILE                the small sample archive
//   varnok_make_archive realistic SIZE SEED FILE   about SIZE bytes of news
//   varnok_make_archive largest FILE               65,535 entries of 65,535 bytes
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "archive_builder.hpp"

namespace {

// The largest archive there can be (about 4 GiB), written entry by entry.
bool write_largest(const char* path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string text(65535, 'x');
  for (std::size_t at = 80; at + 1 < text.size(); at += 81) text.replace(at, 2, "\r\n");
  out << varnok::test::le16(65535);
  for (std::uint32_t entry = 0; entry < 65535; ++entry) {
    out << varnok::test::le16(static_cast<std::uint16_t>(36526 + entry % 9000))
        << varnok::test::le16(0) << varnok::test::le16(65535) << text;
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "sample" && argc == 3) {
    varnok::test::write_file(argv[2], varnok::test::sample_archive());
    return 0;
  }
  if (mode == "realistic" && argc == 5) {
    const auto size = std::strtoull(argv[2], nullptr, 10);
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    varnok::test::write_file(argv[4], varnok::test::realistic_archive(size, seed));
    return 0;
  }
  if (mode == "largest" && argc == 3) return write_largest(argv[2]) ? 0 : 1;
  std::cerr << "usage: varnok_make_archive sample FILE | realistic SIZE SEED FILE | largest FILE\n";
  return 2;
}
