// varnok: the news archive's command line (see cli/varnok.hpp and varnok.1).
#include "cli/varnok.hpp"

int main(int argc, char** argv) {
  return varnok::cli::varnok_main(argc, argv);
}
