// Windows only: the imports of the executable when another program has loaded
// it as a library.
#pragma once

namespace varnok::platform {

// Binds the import address table of the module that holds this code, unless
// the system loader has bound it already.
//
// A program that loads VarnokGameNews.exe with LoadLibraryA to call DATEMATH
// gets the image mapped and relocated, but the loader does not resolve the
// imports of an executable (Wine never does), and the executable's own
// start-up does not run. Every call into KERNEL32, msvcrt or OLEAUT32 would
// then jump to the name of the function instead of its code. This finds
// LoadLibraryA and GetProcAddress through the process's list of loaded
// modules, which needs no import, and fills the table with them.
//
// Uses no C runtime function and no import of its own; calling it again, or
// in a process that started the executable normally, changes nothing.
void bind_own_imports() noexcept;

}  // namespace varnok::platform
