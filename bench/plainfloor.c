/* The start of a program that takes no locale: one line out, nothing more.
   Beside localefloor.c it shows what taking the locale's character type
   costs a start, which a peer that shows no text by the locale does not pay.

   usage: plainfloor   (prints "plainfloor") */
#include <stdio.h>

int main(void) {
  puts("plainfloor");
  return 0;
}
