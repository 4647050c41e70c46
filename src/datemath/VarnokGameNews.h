/*
 * VarnokGameNews: the exported date arithmetic.
 *
 * DATEMATH adds a number of days to a date text and returns the new date text
 * (ten characters, mm-dd-yyyy). Texts cross the boundary as OLE automation
 * strings: a pointer to 8-bit characters with their byte count in the 32-bit
 * word right before them and a zero terminator after them, as
 * SysAllocStringByteLen makes them.
 *
 *   BSTR date = SysAllocStringByteLen("12/25/2008", 10);
 *   BSTR next = DATEMATH(date, 7);       (date is taken over: do not free it)
 *   printf("%.*s\n", (int)SysStringByteLen(next), (const char*)next);
 *   SysFreeString(next);                 (01-01-2009)
 *
 * On Windows the strings are OLEAUT32's and DATEMATH is a stdcall export of
 * the program. Elsewhere libVarnokGameNews exports DATEMATH together with its
 * own SysAllocStringByteLen, SysFreeString and SysStringByteLen, so the same
 * client code builds unchanged. Define VARNOK_NO_OLE_NAMES before including
 * this header to keep the names BSTR and OLECHAR out of a non-Windows build.
 */
#ifndef VARNOK_GAME_NEWS_H
#define VARNOK_GAME_NEWS_H

#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
/* After windows.h, whose types it uses. */
#include <oleauto.h>
#define VARNOK_STDCALL __stdcall
/* The export table comes from the module definition file. */
#define VARNOK_API
typedef BSTR VarnokString;
#else
#define VARNOK_STDCALL
#define VARNOK_API __attribute__((visibility("default")))
typedef uint16_t VarnokOleChar;
typedef VarnokOleChar* VarnokString;
#if !defined(VARNOK_NO_OLE_NAMES)
typedef VarnokOleChar OLECHAR;
typedef VarnokString BSTR;
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if !defined(_WIN32)
/* A new string of `length` bytes copied from `bytes` (zero bytes when `bytes`
 * is null), followed by a zero terminator; null when memory runs out. */
VARNOK_API VarnokString SysAllocStringByteLen(const char* bytes, unsigned int length);

/* Releases a string made by SysAllocStringByteLen or returned by DATEMATH;
 * null is ignored. */
VARNOK_API void SysFreeString(VarnokString text);

/* The byte count of a string; 0 for null. */
VARNOK_API unsigned int SysStringByteLen(VarnokString text);
#endif

/* The date text `days` days after `date_text` (before it when `days` is
 * negative), as a new ten-character string that the caller releases with
 * SysFreeString. `date_text` is taken over and released in every case; null is
 * the empty text, which means today. Date text is read leniently: "-" or "/"
 * separate month, day and year, fields may have one digit, a year of 0 to 79
 * is 2000 to 2079 and 80 to 99 is 1980 to 1999; a date before 1900 counts as
 * 12-31-1899. Null is returned only when memory runs out, or on Windows when
 * VarnokGameNews.exe, loaded as a library, cannot bind its own imports (a
 * system DLL or one of its functions missing); in that case `date_text` is
 * not released and stays the caller's. Any number of threads may call
 * DATEMATH at once, the first calls included. */
VARNOK_API VarnokString VARNOK_STDCALL DATEMATH(VarnokString date_text, int32_t days);

#ifdef __cplusplus
}
#endif

#endif /* VARNOK_GAME_NEWS_H */
