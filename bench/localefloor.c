/* The floor of every tool's start: what each must do before its first line.
   The locale's character type is taken from the environment and its
   codeset asked (the tools show CP437 text as UTF-8 or ASCII by it), then
   one line goes out. Nothing more: no other category, no text domain.

   usage: localefloor   (prints "localefloor CODESET") */
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>

int main(void) {
  setlocale(LC_CTYPE, "");
  const char *cs = nl_langinfo(CODESET);
  printf("localefloor %s\n", cs ? cs : "?");
  return 0;
}
