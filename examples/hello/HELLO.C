/* The example module. Its start procedure, main (called by the kit's
   start-up code in PRELUDE.OBJ), greets through the server's core library
   and registers a farewell that the exit procedure runs when the module is
   unloaded. Another module may call the exported function hello_count.

   Build and run it with the kit's headers (build/include in a build tree):
     gcc -m32 -x c -O2 -ffreestanding -fno-pic -fno-common -fno-stack-protector
         -nostdinc -I build/include -c HELLO.C -o hello.o
     omfconv hello.o HELLO.OBJ
     hlmlinkr hello          (links HELLO.OBJ with PRELUDE.OBJ, imports CORELIB.IMP)
     hlmpack HELLO.HLM HELLO.HLM
     hlmrun HELLO.HLM Ann Bob
*/
#include <stdio.h>
#include <stdlib.h>

static const char greeting[] = "Hello, world";
static int greetings;

static void farewell(void)
{
    printf("Goodbye after %d greeting(s)\n", greetings);
}

int hello_count(void)
{
    return greetings;
}

int main(int argc, char **argv)
{
    int i;

    printf("%s\n", greeting);
    greetings = 1;
    for (i = 1; i < argc; i++) {
        printf("Hello, %s\n", argv[i]);
        greetings++;
    }
    atexit(farewell);
    return 0;
}
