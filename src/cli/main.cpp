// varnok: the news archive's command line (see cli/varnok.hpp and varnok.1).
#include "cli/varnok.hpp"
#include "platform/platform.hpp"

#ifdef _WIN32
// mingw-w64's C runtime expands the wildcards of the command line before
// main (cmd.exe leaves them to each program): archives\*.qrn names every
// archive there, as a Windows user expects; a quoted one ("*.qrn") and one
// that matches nothing stay as they are.
extern "C" {
int _dowildcard = -1;
}
#endif

int main(int argc, char** argv) {
  // Before anything is opened: a closed descriptor 0-2 would be the first file's.
  if (!varnok::platform::open_missing_standard_streams()) return 1;
  // Before any thread starts (the progress line, convert's helpers).
  varnok::platform::watch_stop_signals();
  return varnok::cli::varnok_main(argc, argv);
}
