// Writes news archives for examples and benchmarks:
//   varnok_make_archive sample FILE            the small sample archive
//   varnok_make_archive realistic SIZE SEED FILE  about SIZE bytes of news
#include <cstdlib>
#include <iostream>
#include <string>

#include "archive_builder.hpp"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "sample" && argc == 3) {
    varnok::test::write_file(argv[2], varnok::test::sample_archive());
    return 0;
  }
  if (mode == "realistic" && argc == 5) {
    varnok::test::write_file(argv[4], varnok::test::realistic_archive(std::strtoull(argv[2], nullptr, 10),
                                                                      static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10))));
    return 0;
  }
  std::cerr << "usage: varnok_make_archive sample FILE | realistic SIZE SEED FILE\n";
  return 2;
}
