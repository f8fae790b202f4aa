/* The floor of every tool's start: what each must do before its first line.
   The locale is taken from the environment and its codeset asked (the tools
   show CP437 text as UTF-8 or ASCII by it), then one line goes out. Given a
   text domain and its directory, the domain is bound and chosen as well, as
   a program whose messages have a catalogue must.

   usage: localefloor [DOMAIN DIR]   (prints "localefloor CODESET") */
#include <langinfo.h>
#include <libintl.h>
#include <locale.h>
#include <stdio.h>

int main(int argc, char **argv) {
  setlocale(LC_ALL, "");
  const char *cs = nl_langinfo(CODESET);
  if (argc == 3) {
    bindtextdomain(argv[1], argv[2]);
    textdomain(argv[1]);
  }
  printf("localefloor %s\n", cs ? cs : "?");
  return 0;
}
