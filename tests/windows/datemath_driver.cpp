// An outside program that uses VarnokGameNews.exe as a library: it loads the
// executable with LoadLibraryA, looks up DATEMATH by name and by ordinal 1, and
// calls both on a table of cases. On i386 every call goes through the stdcall
// convention by hand and checks that DATEMATH removed its 8 bytes of arguments.
//
// Then the first calls: round after round it loads the executable afresh (its
// imports unbound, as the check before each round shows), lets several threads
// make their first DATEMATH calls at the same moment, and frees it again. Two
// more rounds load it with one import broken in memory (a DLL name, a function
// name): every call must then give the null string, and none may crash.
//
//   varnok_datemath_driver [EXECUTABLE [ROUNDS]]
//       EXECUTABLE  default: VARNOK_EXECUTABLE
//       ROUNDS      rounds of first calls at once, default 100
//
// Prints one line per check and closes with "N passed, N failed"; the exit code
// is 0 only when nothing failed.
#include <windows.h>
// windows.h first: oleauto.h needs its types.
#include <oleauto.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
  (ok ? passed : failed)++;
  std::printf("%s %s\n", ok ? "ok    " : "FAILED", what.c_str());
}

// The export as the outside program sees it: an OLE automation string and a
// 32-bit day count in, a new OLE automation string out; the callee cleans up.
using DateMath = BSTR(WINAPI*)(BSTR date, std::int32_t days);

#if defined(__i386__)
// Set and read only by the call below; addressed absolutely, not through ESP.
volatile std::uint32_t esp_before_call = 0;
volatile std::uint32_t esp_after_call = 0;

// Pushes the two arguments, calls, and records ESP before the pushes and after
// the return; ESP is then put back whatever the callee did.
BSTR call_checking_stack(DateMath function, BSTR date, std::int32_t days, std::int32_t& imbalance) {
  BSTR result;
  std::uint32_t scratch_ecx = 0;
  std::uint32_t scratch_edx = 0;
  __asm__ __volatile__(
      "movl %%esp, %[before]\n\t"
      "pushl %[days]\n\t"
      "pushl %[date]\n\t"
      "call *%[function]\n\t"
      "movl %%esp, %[after]\n\t"
      "movl %[before], %%esp\n\t"
      : "=a"(result), [before] "=m"(esp_before_call), [after] "=m"(esp_after_call),
        "+c"(scratch_ecx), "+d"(scratch_edx)
      : [function] "r"(function), [date] "r"(date), [days] "r"(days)
      : "memory", "cc");
  imbalance = static_cast<std::int32_t>(esp_after_call - esp_before_call);
  return result;
}

// A function with the C convention, which leaves its arguments on the stack:
// the measurement above must see the 8 bytes.
BSTR __cdecl leaves_its_arguments(BSTR date, std::int32_t) {
  return date;
}

void check_the_stack_measurement() {
  std::int32_t imbalance = 0;
  const auto function = reinterpret_cast<DateMath>(reinterpret_cast<void*>(&leaves_its_arguments));
  call_checking_stack(function, nullptr, 0, imbalance);
  check(imbalance == -8, "the stack check sees a callee that leaves 8 bytes (moved by " +
                             std::to_string(imbalance) + ")");
}
#endif

BSTR call(DateMath function, BSTR date, std::int32_t days, const std::string& what) {
#if defined(__i386__)
  std::int32_t imbalance = 0;
  BSTR result = call_checking_stack(function, date, days, imbalance);
  if (imbalance != 0) {
    check(false, what + ": ESP moved by " + std::to_string(imbalance) +
                     " bytes over the call (stdcall callee must remove its 8 bytes)");
  }
  return result;
#else
  (void)what;
  return function(date, days);
#endif
}

std::string date_text(const SYSTEMTIME& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u-%02u-%04u", time.wMonth, time.wDay, time.wYear);
  return text;
}

struct Case {
  const char* name;
  const char* date;      // null: the null pointer
  std::uint32_t length;  // bytes of `date`, NUL bytes included
  std::int32_t days;
  const char* expected;  // null: today's date
};

constexpr Case kCases[] = {
    {"a leap day ahead", "02-28-2008", 10, 1, "02-29-2008"},
    {"a leap day back", "03-01-2008", 10, -1, "02-29-2008"},
    {"into the next year", "12-31-2008", 10, 1, "01-01-2009"},
    {"slashes", "12/25/2008", 10, 7, "01-01-2009"},
    {"one-digit fields and a short year", "1-1-8", 5, -1, "12-31-2007"},
    {"a month and a day", "01-31-2008", 10, 30, "03-01-2008"},
    {"a day past the month's end runs on", "02-30-2008", 10, 0, "03-01-2008"},
    {"month 0 counts as January", "00-15-2008", 10, 0, "01-15-2008"},
    {"month 13", "13-01-2008", 10, 0, "01-02-2009"},
    {"a year before 1900 counts as day 0", "01-01-1850", 10, 5, "01-05-1900"},
    {"day 0", "12-31-1899", 10, 0, "12-31-1899"},
    {"below day 0", "01-01-1900", 10, -2, "01--1-1900"},
    {"the last four-digit year", "01-01-1900", 10, 2958463, "12-31-9999"},
    {"a zero byte ends the year", "03-01-2008\0garbage", 18, 0, "03-01-2008"},
    {"letters", "Jan-5-2008", 10, 0, "01-05-2008"},
    {"the empty text is today", "", 0, 0, nullptr},
    {"the null pointer is today", nullptr, 0, 0, nullptr},
};

void run_cases(DateMath function, const std::string& lookup) {
  for (const Case& c : kCases) {
    const std::string what = lookup + ": " + c.name;
    SYSTEMTIME before;
    GetLocalTime(&before);
    // DATEMATH takes the argument over and frees it; the driver never touches
    // it again.
    BSTR argument = c.date == nullptr ? nullptr : SysAllocStringByteLen(c.date, c.length);
    if (c.date != nullptr && argument == nullptr) {
      check(false, what + ": SysAllocStringByteLen failed");
      continue;
    }
    BSTR result = call(function, argument, c.days, what);
    SYSTEMTIME after;
    GetLocalTime(&after);
    if (result == nullptr) {
      check(false, what + ": null result");
      continue;
    }
    const std::string got(reinterpret_cast<const char*>(result), SysStringByteLen(result));
    SysFreeString(result);
    if (c.expected != nullptr) {
      check(got == c.expected, what + ": got \"" + got + "\", expected \"" + c.expected + "\"");
    } else {
      // Midnight may pass between the two readings.
      const bool today = got == date_text(before) || got == date_text(after);
      check(today, what + ": got \"" + got + "\", expected today, \"" + date_text(after) + "\"");
    }
  }
}

bool directory_is_empty(const std::string& directory) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    const std::string name = entry.cFileName;
    if (name != "." && name != "..") {
      empty = false;
      std::printf("       found %s\n", name.c_str());
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return empty;
}

// ------------------------------------------------------------ first calls at once

// The executable's import descriptors, in the image loaded at `module`.
const IMAGE_IMPORT_DESCRIPTOR* import_descriptors(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  return reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
}

// Whether no import table of the loaded image is bound yet: every address
// table still holds the lookup table's copy. Then the next DATEMATH call is
// really the first.
bool imports_unbound(HMODULE module) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const IMAGE_IMPORT_DESCRIPTOR* import = import_descriptors(module);
  if (import == nullptr) return false;
  for (; import->Name != 0; ++import) {
    const auto* lookup =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    const auto* addresses = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; lookup->u1.AddressOfData != 0; ++lookup, ++addresses) {
      if (addresses->u1.Function != lookup->u1.AddressOfData) return false;
    }
  }
  return true;
}

// Overwrites the first byte of a text inside the loaded image.
bool spoil(char* text) {
  DWORD protection = 0;
  if (!VirtualProtect(text, 1, PAGE_READWRITE, &protection)) return false;
  text[0] = '!';
  DWORD ignored = 0;
  VirtualProtect(text, 1, protection, &ignored);
  return true;
}

// Makes the last DLL that the loaded image imports from impossible to load.
bool spoil_a_dll_name(HMODULE module) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  const IMAGE_IMPORT_DESCRIPTOR* import = import_descriptors(module);
  if (import == nullptr || import->Name == 0) return false;
  while (import[1].Name != 0) ++import;
  return spoil(reinterpret_cast<char*>(base + import->Name));
}

// Makes the last function imported by name impossible to find, so that the
// binder gets far before it fails.
bool spoil_a_function_name(HMODULE module) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  char* last = nullptr;
  const IMAGE_IMPORT_DESCRIPTOR* import = import_descriptors(module);
  if (import == nullptr) return false;
  for (; import->Name != 0; ++import) {
    for (const auto* lookup =
             reinterpret_cast<const IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
         lookup->u1.AddressOfData != 0; ++lookup) {
      if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) continue;
      last = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData)->Name;
    }
  }
  return last != nullptr && spoil(last);
}

constexpr int kRaceThreads = 6;

// The cases with a fixed answer.
constexpr int kFixedCases = sizeof kCases / sizeof kCases[0] - 2;

struct Race {
  DateMath function = nullptr;
  bool expect_null = false;  // the binder is bound to fail
  volatile LONG ready = 0;   // threads waiting for the start
  volatile LONG go = 0;      // the start
  volatile LONG wrong = 0;   // calls whose result was not the one expected
};

// One thread: waits for the start with the others, then calls DATEMATH on the
// fixed cases, its first call on a case of its own.
DWORD WINAPI race_thread(void* parameter) {
  Race& race = *static_cast<Race*>(parameter);
  const LONG index = InterlockedIncrement(&race.ready) - 1;
  BSTR first =
      SysAllocStringByteLen(kCases[index % kFixedCases].date, kCases[index % kFixedCases].length);
  while (race.go == 0) YieldProcessor();
  for (int i = 0; i < kFixedCases; ++i) {
    const Case& c = kCases[(index + i) % kFixedCases];
    BSTR argument = i == 0 ? first : SysAllocStringByteLen(c.date, c.length);
    BSTR result = race.function(argument, c.days);
    bool right;
    if (race.expect_null) {
      // The argument was not taken over.
      right = result == nullptr;
      SysFreeString(argument);
    } else {
      right = result != nullptr && std::string(reinterpret_cast<const char*>(result),
                                               SysStringByteLen(result)) == c.expected;
    }
    SysFreeString(result);
    if (!right) InterlockedIncrement(&race.wrong);
  }
  return 0;
}

// Starts the threads on `function` together and waits for them. Returns the
// number of calls that went wrong.
LONG race_first_calls(DateMath function, bool expect_null) {
  Race race;
  race.function = function;
  race.expect_null = expect_null;
  // The threads start one at a time, each waiting at the start line before
  // the next is made: what must happen at once is the first calls, not the
  // threads' start-up (which 32-bit Wine run through qemu-i386 does not
  // survive when several threads start together).
  HANDLE threads[kRaceThreads];
  int started = 0;
  for (; started < kRaceThreads; ++started) {
    threads[started] = CreateThread(nullptr, 0, race_thread, &race, 0, nullptr);
    if (threads[started] == nullptr) break;
    while (race.ready < started + 1) Sleep(1);
  }
  InterlockedExchange(&race.go, 1);
  WaitForMultipleObjects(static_cast<DWORD>(started), threads, TRUE, INFINITE);
  for (int i = 0; i < started; ++i) CloseHandle(threads[i]);
  return started == kRaceThreads ? race.wrong : race.wrong + 1;
}

enum class Spoiled { nothing, dll_name, function_name };

// One fresh load of the executable, the threads' first calls, and the unload.
// Adds a line to the report only when something is wrong.
bool run_round(const char* path, Spoiled spoiled, const std::string& what) {
  const HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    check(false, what + ": LoadLibraryA failed, error " + std::to_string(GetLastError()));
    return false;
  }
  bool ok = true;
  if (!imports_unbound(module)) {
    check(false, what + ": the freshly loaded executable has bound imports already");
    ok = false;
  }
  const bool spoiled_ok = spoiled == Spoiled::nothing    ? true
                          : spoiled == Spoiled::dll_name ? spoil_a_dll_name(module)
                                                         : spoil_a_function_name(module);
  if (!spoiled_ok) {
    check(false, what + ": could not break the import in memory");
    ok = false;
  }
  const auto function =
      reinterpret_cast<DateMath>(reinterpret_cast<void*>(GetProcAddress(module, "DATEMATH")));
  if (function == nullptr) {
    check(false, what + ": DATEMATH not found");
    ok = false;
  } else if (ok) {
    const LONG wrong = race_first_calls(function, spoiled != Spoiled::nothing);
    if (wrong != 0) {
      check(false, what + ": " + std::to_string(wrong) + " calls of " +
                       std::to_string(kRaceThreads) + " threads went wrong");
      ok = false;
    }
  }
  FreeLibrary(module);
  if (GetModuleHandleA(path) != nullptr) {
    check(false, what + ": still loaded after FreeLibrary, so the next round is no first call");
    ok = false;
  }
  return ok;
}

// Reports a thread that crashed (calling through an unbound import, say) and
// ends the process: no window, no debugger.
LONG WINAPI report_crash(EXCEPTION_POINTERS* exception) {
  // One report, even when several threads crash at once.
  static volatile LONG reported = 0;
  if (InterlockedExchange(&reported, 1) != 0) {
    Sleep(INFINITE);
  }
  char line[160];
  const int length = std::snprintf(
      line, sizeof line, "FAILED a thread crashed: exception %08lx at %p\n%d passed, %d failed\n",
      static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode),
      exception->ExceptionRecord->ExceptionAddress, passed, failed + 1);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

void run_races(const char* path, int rounds) {
  SetUnhandledExceptionFilter(report_crash);
  std::fflush(stdout);
  int good = 0;
  for (int round = 1; round <= rounds; ++round) {
    if (run_round(path, Spoiled::nothing, "first calls, round " + std::to_string(round))) ++good;
  }
  check(good == rounds, std::to_string(kRaceThreads) + " threads' first calls at once, " +
                            std::to_string(good) + " of " + std::to_string(rounds) +
                            " fresh loads right");
  check(run_round(path, Spoiled::dll_name, "a DLL that does not load"),
        "a DLL that does not load: every call, the first ones at once, gives null");
  check(run_round(path, Spoiled::function_name, "a function that is not there"),
        "a function that is not there: every call, the first ones at once, gives null");
}

}  // namespace

int main(int argc, char** argv) {
  const char* executable = argc > 1 ? argv[1] : std::getenv("VARNOK_EXECUTABLE");
  if (executable == nullptr) {
    std::fprintf(stderr, "usage: varnok_datemath_driver EXECUTABLE (or set VARNOK_EXECUTABLE)\n");
    return 2;
  }
  char full_path[MAX_PATH];
  if (GetFullPathNameA(executable, MAX_PATH, full_path, nullptr) == 0) {
    std::fprintf(stderr, "cannot resolve %s\n", executable);
    return 2;
  }

  // Work in an empty directory of our own: if loading the executable ran its
  // start-up and main, the converter would create its files there.
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string directory =
      std::string(temp) + "varnok-driver-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(directory.c_str(), nullptr);
  SetCurrentDirectoryA(directory.c_str());

  const HMODULE module = LoadLibraryA(full_path);
  check(module != nullptr, std::string("LoadLibraryA(\"") + full_path + "\"), error " +
                               std::to_string(module == nullptr ? GetLastError() : 0));
  if (module == nullptr) {
    std::printf("%d passed, %d failed\n", passed, failed);
    return 1;
  }

  const auto by_name =
      reinterpret_cast<DateMath>(reinterpret_cast<void*>(GetProcAddress(module, "DATEMATH")));
  const auto by_ordinal = reinterpret_cast<DateMath>(
      reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
  check(by_name != nullptr, "DATEMATH found by name");
  check(by_ordinal != nullptr, "DATEMATH found by ordinal 1");
  check(by_name == by_ordinal, "name and ordinal 1 give the same function");
  check(GetProcAddress(module, "_DATEMATH@8") == nullptr &&
            GetProcAddress(module, "DATEMATH@8") == nullptr,
        "no decorated name is exported");
  check(GetProcAddress(module, MAKEINTRESOURCEA(2)) == nullptr, "no export at ordinal 2");

#if defined(__i386__)
  check_the_stack_measurement();
#endif
  if (by_name != nullptr) run_cases(by_name, "by name");
  if (by_ordinal != nullptr) run_cases(by_ordinal, "by ordinal");

  check(directory_is_empty(directory),
        "loading and calling created no file (the executable's main did not run)");
  FreeLibrary(module);

  const int rounds = argc > 2 ? std::atoi(argv[2]) : 100;
  run_races(full_path, rounds);
  check(directory_is_empty(directory), "the rounds created no file either");

  SetCurrentDirectoryA(temp);
  RemoveDirectoryA(directory.c_str());
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
