// Binding the executable's own imports when it was loaded as a library.
//
// This file runs before any import works: it calls no imported function until
// it has found them itself, and no C runtime function at all. It is compiled
// with -fno-tree-loop-distribute-patterns (see CMakeLists.txt) so that the
// compiler does not turn its loops into calls to memset or memcpy.
//
// Several threads of the loading program may make their first DATEMATH call at
// the same moment: one of them binds, the others wait for it (see `state`
// below), so no thread calls through a slot that is still being filled.
#include "win32/module_imports.hpp"

#include <windows.h>
// windows.h first: winternl.h needs its types.
#include <winternl.h>

#include <atomic>
#include <cstdint>

// The start of this executable's image, wherever it was loaded: the linker's
// symbol for its DOS header. Declared as bytes of unknown count: the headers
// and tables read through it lie beyond the DOS header.
extern "C" const unsigned char __ImageBase[];

namespace varnok::datemath {
namespace {

using LoadLibraryAFunction = HMODULE(WINAPI*)(LPCSTR);
using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using VirtualProtectFunction = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD, PDWORD);

const IMAGE_NT_HEADERS* headers_of(const unsigned char* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Whether the file name at the end of `path` is `name` (ASCII, any case).
bool path_names(const UNICODE_STRING& path, const char* name) {
  std::size_t name_length = 0;
  while (name[name_length] != '\0') ++name_length;
  const std::size_t path_length = path.Length / sizeof(WCHAR);
  if (path.Buffer == nullptr || path_length < name_length) return false;
  const std::size_t start = path_length - name_length;
  if (start > 0 && path.Buffer[start - 1] != L'\\' && path.Buffer[start - 1] != L'/') return false;
  for (std::size_t i = 0; i < name_length; ++i) {
    const WCHAR c = path.Buffer[start + i];
    if (c > 0x7F || lower(static_cast<char>(c)) != lower(name[i])) return false;
  }
  return true;
}

// The process's list of loaded modules, read from its environment block.
const LIST_ENTRY* module_list() {
  const PEB* peb;
#if defined(_WIN64)
  __asm__("movq %%gs:0x60, %0" : "=r"(peb));
#else
  __asm__("movl %%fs:0x30, %0" : "=r"(peb));
#endif
  return &peb->Ldr->InMemoryOrderModuleList;
}

const LDR_DATA_TABLE_ENTRY* module_entry(const LIST_ENTRY* link) {
  return CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
}

// A loaded module by file name.
const unsigned char* loaded_module(const char* name) {
  const LIST_ENTRY* head = module_list();
  for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    if (path_names(module_entry(link)->FullDllName, name)) {
      return static_cast<const unsigned char*>(module_entry(link)->DllBase);
    }
  }
  return nullptr;
}

// The address of an exported function, following forwarders ("MODULE.Name").
const void* exported(const unsigned char* base, const char* name, int forwards_left) {
  if (base == nullptr) return nullptr;
  const IMAGE_DATA_DIRECTORY& directory =
      headers_of(base)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (!same_text(reinterpret_cast<const char*>(base + names[i]), name)) continue;
    const DWORD address = functions[ordinals[i]];
    if (address < directory.VirtualAddress ||
        address >= directory.VirtualAddress + directory.Size) {
      return base + address;
    }
    // A forwarder: "MODULE.Name", where MODULE is a loaded DLL's name
    // without ".dll".
    if (forwards_left == 0) return nullptr;
    const char* forward = reinterpret_cast<const char*>(base + address);
    const char* dot = forward;
    while (*dot != '\0' && *dot != '.') ++dot;
    if (*dot != '.' || dot[1] == '#') return nullptr;
    char module[MAX_PATH];
    std::size_t length = 0;
    for (const char* c = forward; c < dot && length + 5 < sizeof module; ++c) module[length++] = *c;
    for (const char* c = ".dll"; *c != '\0'; ++c) module[length++] = *c;
    module[length] = '\0';
    return exported(loaded_module(module), dot + 1, forwards_left - 1);
  }
  return nullptr;
}

// The binder's state. Constant-initialised: an executable loaded as a library
// runs no constructor. One thread claims kUnbound -> kBinding with a
// compare-exchange and binds; every other caller waits while it reads
// kBinding. kBound and kFailed are final.
enum BindState : std::int32_t { kUnbound, kBinding, kBound, kFailed };
constinit std::atomic<std::int32_t> state{kUnbound};

// kernel32's SwitchToThread, published by the binding thread as soon as it has
// found it, so that waiting threads give up their time slice instead of only
// spinning. Waiters never look it up themselves: the binding thread's
// LoadLibraryA calls may be changing the module list that the lookup walks.
using SwitchToThreadFunction = BOOL(WINAPI*)();
constinit std::atomic<SwitchToThreadFunction> switch_to_thread{nullptr};

template <typename Function>
Function kernel32_function(const unsigned char* kernel32, const char* name) {
  // Four forwarders at most: kernel32 forwards many functions to kernelbase.
  return reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(exported(kernel32, name, 4)));
}

// Puts each name in `lookup` (up to its zero entry) bound in `module` into
// `addresses`. False when a name is missing or the table cannot be written;
// the table's protection is put back in either case.
bool bind_table(const unsigned char* base, const IMAGE_THUNK_DATA* lookup,
                IMAGE_THUNK_DATA* addresses, HMODULE module,
                GetProcAddressFunction get_proc_address, VirtualProtectFunction virtual_protect) {
  std::size_t count = 0;
  while (lookup[count].u1.AddressOfData != 0) ++count;
  DWORD protection = 0;
  if (!virtual_protect(addresses, count * sizeof *addresses, PAGE_READWRITE, &protection)) {
    return false;
  }
  bool all_found = true;
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = lookup[i].u1.Ordinal;
    const char* symbol =
        IMAGE_SNAP_BY_ORDINAL(entry)
            ? MAKEINTRESOURCEA(IMAGE_ORDINAL(entry))
            : reinterpret_cast<const char*>(
                  reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup[i].u1.AddressOfData)
                      ->Name);
    const FARPROC function = get_proc_address(module, symbol);
    if (function == nullptr) {
      all_found = false;
      break;
    }
    addresses[i].u1.Function = reinterpret_cast<std::uintptr_t>(function);
  }
  DWORD ignored = 0;
  const bool restored =
      virtual_protect(addresses, count * sizeof *addresses, protection, &ignored) != 0;
  return all_found && restored;
}

// Binds every import of the module at `base` that is still unbound. True only
// when every import table ends up bound.
bool bind_all(const unsigned char* base) {
  const unsigned char* kernel32 = loaded_module("kernel32.dll");
  const auto load_library = kernel32_function<LoadLibraryAFunction>(kernel32, "LoadLibraryA");
  const auto get_proc_address =
      kernel32_function<GetProcAddressFunction>(kernel32, "GetProcAddress");
  const auto virtual_protect =
      kernel32_function<VirtualProtectFunction>(kernel32, "VirtualProtect");
  switch_to_thread.store(kernel32_function<SwitchToThreadFunction>(kernel32, "SwitchToThread"),
                         std::memory_order_release);
  if (load_library == nullptr || get_proc_address == nullptr || virtual_protect == nullptr) {
    return false;
  }

  const IMAGE_DATA_DIRECTORY& directory =
      headers_of(base)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return true;  // nothing imported
  for (auto* import =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       import->Name != 0; ++import) {
    // The lookup table keeps the names; the address table starts as its copy
    // and holds addresses once bound. Without a lookup table (the linker
    // always writes one) the names are lost once bound, so whether the table
    // is bound cannot be told: not counted as bound.
    if (import->OriginalFirstThunk == 0) return false;
    const auto* lookup =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    auto* addresses =
        reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<unsigned char*>(base) + import->FirstThunk);
    // Bound by the system loader: the process started the executable itself.
    if (addresses->u1.Function != lookup->u1.AddressOfData) continue;

    const HMODULE module = load_library(reinterpret_cast<const char*>(base + import->Name));
    if (module == nullptr) return false;
    if (!bind_table(base, lookup, addresses, module, get_proc_address, virtual_protect)) {
      return false;
    }
  }
  return true;
}

// A moment for the binding thread to go on.
void wait_a_moment() {
  __builtin_ia32_pause();
  if (const SwitchToThreadFunction yield = switch_to_thread.load(std::memory_order_acquire)) {
    yield();
  }
}

}  // namespace

bool bind_own_imports() noexcept {
  std::int32_t seen = state.load(std::memory_order_acquire);
  if (seen == kUnbound &&
      state.compare_exchange_strong(seen, kBinding, std::memory_order_acquire)) {
    const bool bound = bind_all(__ImageBase);
    // Release: a thread that reads kBound sees every address written above.
    state.store(bound ? kBound : kFailed, std::memory_order_release);
    return bound;
  }
  // Claimed by another thread (the failed exchange put the state it found
  // into `seen`), or settled already.
  while (seen == kBinding) {
    wait_a_moment();
    seen = state.load(std::memory_order_acquire);
  }
  return seen == kBound;
}

}  // namespace varnok::datemath
