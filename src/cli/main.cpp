// varnok: the news archive's command line (see cli/varnok.hpp and varnok.1).
#include "cli/varnok.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
  // Before anything is opened: a closed descriptor 0-2 would be the first file's.
  if (!varnok::platform::open_missing_standard_streams()) return 1;
  // Before any thread starts (the progress line, convert's helpers).
  varnok::platform::watch_stop_signals();
  return varnok::cli::varnok_main(argc, argv);
}
