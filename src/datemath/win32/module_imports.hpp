// Binding the executable's own imports when another program loaded it.
#pragma once

namespace varnok::datemath {

// Makes the module that holds this code callable when another program has
// loaded it without running its start-up. A program that loads
// VarnokGameNews.exe with LoadLibraryA to call DATEMATH gets the image mapped
// and relocated, but the imports of an executable are left unbound (Wine never
// binds them); this binds them, using no C runtime function and no import of
// its own. Calling it again, or in a process that started the executable
// normally, changes nothing.
void bind_own_imports() noexcept;

}  // namespace varnok::datemath
