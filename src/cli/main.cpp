// varnok: the news archive's command line (see cli/cli.hpp and varnok.1).
#include "cli/cli.hpp"

int main(int argc, char** argv) {
  return varnok::cli::varnok_main(argc, argv);
}
