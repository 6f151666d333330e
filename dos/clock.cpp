// DOS dates and times: a file's date and time words through the host's
// modification time (local time, 2-second steps), and the system clock with
// hundredths of a second.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "dos/internal.h"

namespace dos {
namespace detail {

// Packs local time into the two words, clamping years outside 1980 to 2107, the range of the 7-bit
// year field. For example, 2024-03-15 13:45:31 gives date 0x586F and time 0x6DAF; the odd second
// is lost, so it reads back as 30.
DosDateTime toDosDateTime(time_t hostTime) {
    struct tm local {};
    if (::localtime_r(&hostTime, &local) == nullptr) return DosDateTime{0x21, 0};  // 1980-01-01
    int year = local.tm_year + 1900;
    if (year < 1980) return DosDateTime{(0 << 9) | (1 << 5) | 1, 0};
    if (year > 2107) return DosDateTime{(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
    DosDateTime result;
    result.date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    result.time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return result;
}

// Returns false and leaves hostTime alone when the words are not a real date and time.
bool fromDosDateTime(DosDateTime value, time_t& hostTime) {
    int year = 1980 + (value.date >> 9);
    int month = (value.date >> 5) & 0x0F;
    int day = value.date & 0x1F;
    int hour = value.time >> 11;
    int minute = (value.time >> 5) & 0x3F;
    int second = (value.time & 0x1F) * 2;
    static const int daysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // These checks are needed because mktime would accept April 31 and turn it into May 1.
    // February has 29 in the table, and the leap-year test follows.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth[month - 1]) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return false;
    // The seconds field can hold 30 and 31, which would mean 60 and 62.
    if (hour > 23 || minute > 59 || second > 59) return false;
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    time_t when = ::mktime(&local);
    if (when == static_cast<time_t>(-1)) return false;
    hostTime = when;
    return true;
}

}  // namespace detail

int File::getDateTime(DosDateTime& out) const {
    struct stat info;
    if (fd_ < 0) return BadHandle;
    if (::fstat(fd_, &info) != 0) return detail::mapErrno(errno);
    out = detail::toDosDateTime(info.st_mtim.tv_sec);
    return NoError;
}

int File::setDateTime(DosDateTime value) {
    if (fd_ < 0) return BadHandle;
    time_t when;
    if (!detail::fromDosDateTime(value, when)) return InvalidArgument;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    if (::futimens(fd_, times) != 0) return detail::mapErrno(errno);
    // Reached after the host accepted the time, so a failed call keeps the earlier stamp.
    stamp_ = value;
    stampPending_ = true;
    return NoError;
}

SystemDateTime now() {
    // One clock reading supplies both the seconds and the fraction, so they cannot disagree across
    // a second boundary.
    struct timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    struct tm local {};
    ::localtime_r(&clock.tv_sec, &local);
    SystemDateTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.day = local.tm_mday;
    result.dayOfWeek = local.tm_wday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    result.second = local.tm_sec;
    // A hundredth is 10,000,000 ns, so the result runs from 0 to 99.
    result.hundredths = static_cast<int>(clock.tv_nsec / 10000000L);
    return result;
}

}  // namespace dos
