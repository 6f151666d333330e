/* hlmrun's own host functions (the C files of runtime/host) called as a module calls
 * them: the scanf wrappers, OutputToScreen and the screen kit on the right
 * and a wrong screen, exit through hlmrun's handler, the transport helpers
 * on a pipe and the serial port calls on a file. Prints each failed check
 * and exits 1 when there was one. A 32-bit host program: gcc -m32. */
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hostlib.h"

int hlmrun_sscanf(const char* text, const char* format, ...);
int hlmrun_vsscanf(const char* text, const char* format, va_list args);
int hlmrun_OutputToScreen(int screen, const char* text);
void hlmrun_exit(int status);
int hlmrun_TranzWaitReadable(int socket, int milliseconds);
int hlmrun_TranzSetBlocking(int socket, int blocking);
int hlmrun_SerialOpen(const char* device, long baud);
int hlmrun_SerialRead(int port, void* buffer, int size);
int hlmrun_SerialWrite(int port, const void* data, int size);
int hlmrun_SerialClose(int port);
int hlmrun_ScreenClear(int screen);
int hlmrun_ScreenSetCursor(int screen, int row, int column);
int hlmrun_ScreenWrite(int screen, const char* text);

static int failures;

#define CHECK(condition)                                           \
    do {                                                           \
        if (!(condition)) {                                        \
            printf("%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                            \
        }                                                          \
    } while (0)

static int viaVsscanf(const char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = hlmrun_vsscanf(text, format, args);
    va_end(args);
    return result;
}

static void checkScanf(void) {
    int number = 0;
    char word[8] = "";
    unsigned hex = 0;
    CHECK(hlmrun_sscanf("42 seven 0x1f", "%d %7s %x", &number, word, &hex) == 3);
    CHECK(number == 42 && strcmp(word, "seven") == 0 && hex == 0x1f);
    /* The standard conversions: %a is a float here, not an allocation. */
    float value = 0;
    CHECK(viaVsscanf("2.5", "%a", &value) == 1 && value == 2.5f);
    CHECK(hlmrun_sscanf("", "%d", &number) == EOF);
}

/* Runs `body` in a child with its standard output in a pipe; returns what it
 * printed and sets *status to its exit status. */
static const char* captured(void (*body)(void), int* status) {
    static char text[256];
    int ends[2];
    if (pipe(ends) != 0) return "";
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        body();
        fflush(stdout);
        _exit(0);
    }
    close(ends[1]);
    size_t length = 0;
    for (ssize_t got; (got = read(ends[0], text + length, sizeof text - 1 - length)) > 0;) length += (size_t)got;
    text[length] = 0;
    close(ends[0]);
    int raw = 0;
    waitpid(child, &raw, 0);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

static void screens(void) {
    printf("%d|", hlmrun_OutputToScreen(hlmrun_ScreenHandle, "text"));
    printf("%d|", hlmrun_OutputToScreen(hlmrun_ScreenHandle + 1, "lost"));
    printf("%d|", hlmrun_ScreenClear(hlmrun_ScreenHandle));
    printf("%d|", hlmrun_ScreenSetCursor(hlmrun_ScreenHandle, 2, 9));
    printf("%d|", hlmrun_ScreenSetCursor(hlmrun_ScreenHandle, -1, 0));
    printf("%d|", hlmrun_ScreenWrite(hlmrun_ScreenHandle + 1, "lost"));
    printf("%d", hlmrun_ScreenWrite(hlmrun_ScreenHandle, "end"));
}

static void onExit(int status) { printf("handler %d;", status); }

/* Buffered output is written, and the handler runs before the process
 * ends with the module's status. */
static void exitsThroughTheHandler(void) {
    hlmrun_exit_handler = onExit;
    printf("buffered;");
    hlmrun_exit(3);
}

static void exitsWithoutAHandler(void) {
    printf("buffered");
    hlmrun_exit(4);
}

static void checkConsole(void) {
    int status = -1;
    CHECK(strcmp(captured(screens, &status), "text0|-1|\033[2J\033[H0|\033[3;10H0|-1|-1|end0") == 0);
    CHECK(strcmp(captured(exitsThroughTheHandler, &status), "buffered;handler 3;") == 0 && status == 3);
    CHECK(strcmp(captured(exitsWithoutAHandler, &status), "buffered") == 0 && status == 4);
}

static void checkTransport(void) {
    int ends[2];
    CHECK(pipe(ends) == 0);
    CHECK(hlmrun_TranzWaitReadable(ends[0], 0) == 0);
    CHECK(write(ends[1], "x", 1) == 1);
    CHECK(hlmrun_TranzWaitReadable(ends[0], -1) == 1);
    CHECK(hlmrun_TranzSetBlocking(ends[0], 0) == 0 && (fcntl(ends[0], F_GETFL) & O_NONBLOCK));
    CHECK(hlmrun_TranzSetBlocking(ends[0], 1) == 0 && !(fcntl(ends[0], F_GETFL) & O_NONBLOCK));
    close(ends[0]);
    close(ends[1]);
    CHECK(hlmrun_TranzSetBlocking(ends[0], 1) == -1);
}

static void checkSerial(void) {
    char path[] = "/tmp/hlm_serial_XXXXXX";
    int file = mkstemp(path);
    CHECK(file >= 0);
    close(file);
    CHECK(hlmrun_SerialOpen(path, 12345) == -1); /* no such speed */
    CHECK(hlmrun_SerialOpen("/nonexistent/port", 9600) == -1);
    int port = hlmrun_SerialOpen(path, 9600); /* not a terminal: a plain byte stream */
    CHECK(port >= 0);
    CHECK(hlmrun_SerialWrite(port, "ping", 4) == 4);
    CHECK(hlmrun_SerialWrite(port, "ping", -1) == -1);
    CHECK(hlmrun_SerialClose(port) == 0);
    port = hlmrun_SerialOpen(path, 115200);
    char buffer[8] = "";
    CHECK(hlmrun_SerialRead(port, buffer, sizeof buffer) == 4 && memcmp(buffer, "ping", 4) == 0);
    CHECK(hlmrun_SerialClose(port) == 0);
    unlink(path);
}

int main(void) {
    checkScanf();
    checkConsole();
    checkTransport();
    checkSerial();
    if (failures) printf("%d failed checks\n", failures);
    return failures ? 1 : 0;
}
