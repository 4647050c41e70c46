// Binding the executable's own imports when another program loaded it.
#pragma once

namespace varnok::datemath {

// Makes the module that holds this code callable when another program has
// loaded it without running its start-up. A program that loads
// VarnokGameNews.exe with LoadLibraryA to call DATEMATH gets the image mapped
// and relocated, but the imports of an executable are left unbound (Wine never
// binds them); this binds them, using no C runtime function and no import of
// its own. Returns true when every import is bound, false when one could not
// be: a DLL that does not load, a function it does not export, or an address
// table whose protection cannot be changed. Then nothing that uses an import
// may run.
//
// The first call decides, once for the module: it binds, and threads that
// call meanwhile wait until it is done, then give its answer. Later calls
// give the same answer at the cost of one atomic read. In a process that
// started the executable normally the system loader has bound everything
// already, and the answer is true.
//
//   if (!bind_own_imports()) return nullptr;   // before the first import
bool bind_own_imports() noexcept;

}  // namespace varnok::datemath
