/* hlmrun's own functions of the small libraries: Tranz (waiting on and
 * configuring sockets), Serio (a serial port as a raw byte stream) and
 * ScrKit (the console screen, driven by terminal control sequences). */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

#include "hostlib.h"

/* A negative wait is passed on as poll's -1, which waits without limit; 0 checks and returns at
   once. A hang-up or socket error also makes the entry ready, so 1 does not promise that data is
   there. */
int hlmrun_TranzWaitReadable(int socket, int milliseconds) {
    struct pollfd entry = {socket, POLLIN, 0};
    int ready = poll(&entry, 1, milliseconds < 0 ? -1 : milliseconds);
    if (ready < 0) return -1;
    return ready > 0 ? 1 : 0;
}

int hlmrun_TranzSetBlocking(int socket, int blocking) {
    int flags = fcntl(socket, F_GETFL);
    if (flags < 0) return -1;
    /* The flags are read first so that O_NONBLOCK changes alone and the socket keeps its other
       status flags. */
    flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return fcntl(socket, F_SETFL, flags) < 0 ? -1 : 0;
}

/* Gives 0 for a rate that has no case here; the caller takes that as a refusal. */
static speed_t baudCode(long baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}

int hlmrun_SerialOpen(const char* device, long baud) {
    speed_t speed = baudCode(baud);
    /* Checked before the open, so a refused rate leaves no descriptor behind. */
    if (speed == 0) return -1;
    int port = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port < 0) return -1;
    struct termios settings;
    if (tcgetattr(port, &settings) == 0) {
        cfmakeraw(&settings);
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        if (tcsetattr(port, TCSANOW, &settings) != 0) {
            close(port);
            return -1;
        }
    }
    return port;
}

/* A negative size must be caught before the cast, which would turn -1 into a huge count. The
   result may be less than size. */
int hlmrun_SerialRead(int port, void* buffer, int size) {
    return size < 0 ? -1 : (int)read(port, buffer, (size_t)size);
}

int hlmrun_SerialWrite(int port, const void* data, int size) {
    return size < 0 ? -1 : (int)write(port, data, (size_t)size);
}

int hlmrun_SerialClose(int port) { return close(port); }

int hlmrun_ScreenClear(int screen) {
    if (screen != hlmrun_ScreenHandle) return -1;
    return fputs("\033[2J\033[H", stdout) < 0 ? -1 : 0;
}

/* Rows and columns count from 0 here but from 1 in the control sequence, so (0, 0) is sent as 1;1. */
int hlmrun_ScreenSetCursor(int screen, int row, int column) {
    if (screen != hlmrun_ScreenHandle || row < 0 || column < 0) return -1;
    return printf("\033[%d;%dH", row + 1, column + 1) < 0 ? -1 : 0;
}

int hlmrun_ScreenWrite(int screen, const char* text) {
    if (screen != hlmrun_ScreenHandle) return -1;
    return fputs(text, stdout) < 0 ? -1 : 0;
}
