/* Shifts date texts with the exported DATEMATH: prints "DATE DAYS -> RESULT"
 * for each pair of arguments. */
#include <VarnokGameNews.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  int i;
  for (i = 1; i + 1 < argc; i += 2) {
    BSTR date = SysAllocStringByteLen(argv[i], (unsigned int)strlen(argv[i]));
    BSTR result = DATEMATH(date, (int32_t)strtol(argv[i + 1], NULL, 10)); /* takes `date` over */
    if (result == NULL) return 1;
    printf("%s %s -> %.*s\n", argv[i], argv[i + 1], (int)SysStringByteLen(result),
           (const char*)result);
    SysFreeString(result);
  }
  /* A null string is the empty text: today. */
  {
    BSTR today = DATEMATH(NULL, 0);
    if (today == NULL) return 1;
    printf("today -> %.*s\n", (int)SysStringByteLen(today), (const char*)today);
    SysFreeString(today);
  }
  return 0;
}
