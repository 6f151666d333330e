/* A module that ends the run itself: exit() in main or in an exported
 * function runs its exit functions and ends hlmrun with the status; and a
 * check procedure (CHECK in the definition file) that hlmrun --check calls. */
#include <stdio.h>
#include <stdlib.h>

int exits_placeholder(void) { return 0; } /* keeps can_unload off code offset 0, which means "none" */

int can_unload(void) {
    printf("exits: asked whether it may be unloaded\n");
    return 7;
}

int leave(int status) {
    printf("exits: leaving with %d\n", status);
    exit(status);
}

static void goodbye(void) { printf("exits: exit function\n"); }

int main(int argc, char** argv) {
    atexit(goodbye);
    if (argc > 1) {
        printf("exits: exit in main\n");
        exit(atoi(argv[1]));
    }
    return 0;
}
