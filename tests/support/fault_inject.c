/* Fault injection for the programs' tests, loaded with LD_PRELOAD: makes one
 * chosen write-like call on a regular file fail the way a full disk, a device
 * error or a file size limit does, or counts such calls.
 *
 * The calls counted are write, pwrite, writev and ftruncate on a regular file,
 * close of a regular file that was written or truncated through that
 * descriptor (only then can a close report lost data), and rename, renameat
 * and renameat2 of a regular file. Calls are numbered from 1 in the order
 * they are made.
 *
 *   HLM_FAULT_CALL=N     the call that fails
 *   HLM_FAULT_KIND=K     how it fails:
 *       enospc  errno ENOSPC, nothing done (close: the descriptor is released,
 *               as the host always does)
 *       eio     errno EIO, the same way
 *       efbig   SIGXFSZ raised, then errno EFBIG, as past a file size limit
 *       short   a write takes only part of its bytes (rounded down to half,
 *               at least one) and reports that count; the disk is then full:
 *               every later write-like call fails with ENOSPC. Other calls
 *               fail with ENOSPC.
 *   HLM_FAULT_COUNT=F    at exit, writes to file F the number of counted
 *               calls on the first line, then one line per call: its number,
 *               the call and the file's name.
 *
 * The variables are read when the library is loaded and then removed from
 * the environment, so programs the tested one starts run unaffected. The
 * tested program must therefore be started directly: a wrapper such as env,
 * sh or timeout would take them for itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

enum Kind { KIND_NONE, KIND_ENOSPC, KIND_EIO, KIND_EFBIG, KIND_SHORT };

static long failCall; /* 0: never fail */
static enum Kind kind = KIND_NONE;
static char countPath[4096];
static long calls;
static int diskFull; /* set after a short write */

/* The first calls described, for the count file. */
#define TRACE_LINES 4096
static char* trace[TRACE_LINES];

static ssize_t (*realWrite)(int, const void*, size_t);
static ssize_t (*realPwrite)(int, const void*, size_t, off_t);
static ssize_t (*realPwrite64)(int, const void*, size_t, off_t);
static ssize_t (*realWritev)(int, const struct iovec*, int);
static int (*realClose)(int);
static int (*realFtruncate)(int, off_t);
static int (*realFtruncate64)(int, off_t);
static int (*realRename)(const char*, const char*);
static int (*realRenameat)(int, const char*, int, const char*);
static int (*realRenameat2)(int, const char*, int, const char*, unsigned);

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static void writeCounts(void) {
    if (countPath[0] == '\0') return;
    int fd = open(countPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    char line[4200];
    int length = snprintf(line, sizeof line, "%ld\n", calls);
    realWrite(fd, line, (size_t)length);
    for (long i = 0; i < calls && i < TRACE_LINES; ++i) {
        if (trace[i] == NULL) continue;
        length = snprintf(line, sizeof line, "%ld %s\n", i + 1, trace[i]);
        realWrite(fd, line, (size_t)length);
    }
    realClose(fd);
}

__attribute__((constructor)) static void setUp(void) {
    realWrite = next("write");
    realPwrite = next("pwrite");
    realPwrite64 = next("pwrite64");
    realWritev = next("writev");
    realClose = next("close");
    realFtruncate = next("ftruncate");
    realFtruncate64 = next("ftruncate64");
    realRename = next("rename");
    realRenameat = next("renameat");
    realRenameat2 = next("renameat2");
    const char* call = getenv("HLM_FAULT_CALL");
    const char* how = getenv("HLM_FAULT_KIND");
    const char* count = getenv("HLM_FAULT_COUNT");
    if (call != NULL) failCall = strtol(call, NULL, 10);
    if (how != NULL) {
        if (strcmp(how, "enospc") == 0)
            kind = KIND_ENOSPC;
        else if (strcmp(how, "eio") == 0)
            kind = KIND_EIO;
        else if (strcmp(how, "efbig") == 0)
            kind = KIND_EFBIG;
        else if (strcmp(how, "short") == 0)
            kind = KIND_SHORT;
    }
    if (failCall > 0 && kind == KIND_NONE) kind = KIND_ENOSPC;
    if (count != NULL && strlen(count) < sizeof countPath) {
        strcpy(countPath, count);
        atexit(writeCounts);
    }
    unsetenv("HLM_FAULT_CALL");
    unsetenv("HLM_FAULT_KIND");
    unsetenv("HLM_FAULT_COUNT");
}

static int isRegularFd(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

/* Descriptors written or truncated since they were opened. */
#define TRACKED_FDS 4096
static unsigned char changedFd[TRACKED_FDS];

static void markChanged(int fd) {
    if (fd >= 0 && fd < TRACKED_FDS) changedFd[fd] = 1;
}

/* Takes the mark off: the descriptor is being closed. */
static int wasChanged(int fd) {
    if (fd < 0 || fd >= TRACKED_FDS || !changedFd[fd]) return 0;
    changedFd[fd] = 0;
    return 1;
}

static int isRegularPath(int directory, const char* path) {
    struct stat info;
    return fstatat(directory, path, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

/* Counts a call and records it (the call and the file's name) for the count
 * file; the decision on the call follows in counted(). */
static void remember(const char* call, const char* name) {
    ++calls;
    if (calls > TRACE_LINES || countPath[0] == '\0') return;
    size_t length = strlen(call) + strlen(name) + 2;
    char* line = malloc(length);
    if (line == NULL) return;
    snprintf(line, length, "%s %s", call, name);
    trace[calls - 1] = line;
}

static void rememberFd(const char* call, int fd) {
    char name[4096] = "";
    if (calls < TRACE_LINES && countPath[0] != '\0') {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t length = readlink(link, name, sizeof name - 1);
        name[length > 0 ? length : 0] = '\0';
    }
    remember(call, name);
}

/* What a counted call does: run, fail (errno set), or run short. */
enum Outcome { RUN, FAIL, SHORT };

/* Counts a call; `writesData` is 1 for the writes, which alone can be short
 * and which a full disk refuses. */
static enum Outcome counted(int writesData) {
    if (diskFull && writesData) {
        errno = ENOSPC;
        return FAIL;
    }
    if (calls != failCall) return RUN;
    switch (kind) {
    case KIND_EIO: errno = EIO; return FAIL;
    case KIND_EFBIG:
        raise(SIGXFSZ);
        errno = EFBIG;
        return FAIL;
    case KIND_SHORT:
        if (writesData) return SHORT;
        errno = ENOSPC;
        return FAIL;
    default: errno = ENOSPC; return FAIL;
    }
}

/* A short write takes half the bytes, at least one; the disk is then full. */
static size_t shortCount(size_t count) {
    diskFull = 1;
    return count > 1 ? count / 2 : count;
}

ssize_t write(int fd, const void* buffer, size_t count) {
    if (!isRegularFd(fd)) return realWrite(fd, buffer, count);
    markChanged(fd);
    rememberFd("write", fd);
    switch (counted(1)) {
    case FAIL: return -1;
    case SHORT: return realWrite(fd, buffer, shortCount(count));
    default: return realWrite(fd, buffer, count);
    }
}

static ssize_t anyPwrite(ssize_t (*real)(int, const void*, size_t, off_t), const char* call, int fd, const void* buffer,
                         size_t count, off_t offset) {
    if (!isRegularFd(fd)) return real(fd, buffer, count, offset);
    markChanged(fd);
    rememberFd(call, fd);
    switch (counted(1)) {
    case FAIL: return -1;
    case SHORT: return real(fd, buffer, shortCount(count), offset);
    default: return real(fd, buffer, count, offset);
    }
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    return anyPwrite(realPwrite, "pwrite", fd, buffer, count, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
    return anyPwrite(realPwrite64, "pwrite", fd, buffer, count, offset);
}

ssize_t writev(int fd, const struct iovec* parts, int partCount) {
    if (!isRegularFd(fd)) return realWritev(fd, parts, partCount);
    markChanged(fd);
    rememberFd("writev", fd);
    switch (counted(1)) {
    case FAIL: return -1;
    case SHORT: {
        /* Only the first part, shortened. */
        if (partCount < 1) return realWritev(fd, parts, partCount);
        return realWrite(fd, parts[0].iov_base, shortCount(parts[0].iov_len));
    }
    default: return realWritev(fd, parts, partCount);
    }
}

int close(int fd) {
    if (!wasChanged(fd) || !isRegularFd(fd)) return realClose(fd);
    rememberFd("close", fd);
    if (counted(0) == FAIL) {
        int saved = errno;
        realClose(fd); /* the host releases the descriptor whatever it reports */
        errno = saved;
        return -1;
    }
    return realClose(fd);
}

static int anyFtruncate(int (*real)(int, off_t), int fd, off_t length) {
    if (!isRegularFd(fd)) return real(fd, length);
    markChanged(fd);
    rememberFd("ftruncate", fd);
    if (counted(0) == FAIL) return -1;
    return real(fd, length);
}

int ftruncate(int fd, off_t length) { return anyFtruncate(realFtruncate, fd, length); }
int ftruncate64(int fd, off_t length) { return anyFtruncate(realFtruncate64, fd, length); }

int rename(const char* from, const char* to) {
    if (!isRegularPath(AT_FDCWD, from)) return realRename(from, to);
    remember("rename", to);
    if (counted(0) == FAIL) return -1;
    return realRename(from, to);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
    if (!isRegularPath(fromDirectory, from)) return realRenameat(fromDirectory, from, toDirectory, to);
    remember("rename", to);
    if (counted(0) == FAIL) return -1;
    return realRenameat(fromDirectory, from, toDirectory, to);
}

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned flags) {
    if (!isRegularPath(fromDirectory, from)) return realRenameat2(fromDirectory, from, toDirectory, to, flags);
    remember("rename", to);
    if (counted(0) == FAIL) return -1;
    return realRenameat2(fromDirectory, from, toDirectory, to, flags);
}
