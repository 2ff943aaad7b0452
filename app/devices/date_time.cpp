// The clock texts of the preferences, kept in step with the RTC and the
// system clock.
#include "app/devices/date_time.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/devices/rtc.h"
#include "app/pref.h"
#include "board/board.h"
#include "core/pref_record.h"
#include "core/safe_file.h"

namespace {

const char *const kPrefFile = "/dv/config/DvConfigs.bin";

void print_star_line() { puts("**************************************************"); }

struct ClockFields {
    int year, month, day, hour, minute, second;
};

// Reads a clock text in the order of the date format; all six fields must be
// there. `used` gets the characters they took.
bool parse_clock_text(const char *text, int format, ClockFields &f, int *used = nullptr)
{
    int a, b, c, n = 0;
    if (!text || sscanf(text, "%d/%d/%d-%d:%d:%d%n", &a, &b, &c, &f.hour, &f.minute, &f.second, &n) != 6)
        return false;
    if (used)
        *used = n;
    switch (format) {
    case DATE_FMT_DMY:
        f.day = a, f.month = b, f.year = c;
        break;
    case DATE_FMT_MDY:
        f.month = a, f.day = b, f.year = c;
        break;
    default:
        f.year = a, f.month = b, f.day = c;
        break;
    }
    return true;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_days(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

// A day of the calendar and a time of that day, whatever the year.
bool on_the_calendar(const ClockFields &f)
{
    return f.month >= 1 && f.month <= 12 && f.hour >= 0 && f.hour <= 23 && f.minute >= 0 && f.minute <= 59 &&
           f.second >= 0 && f.second <= 59 && f.day >= 1 && f.day <= month_days(f.year, f.month);
}

bool valid_clock(const ClockFields &f) { return f.year >= 1970 && f.year <= 9999 && on_the_calendar(f); }

struct tm fields_tm(const ClockFields &f)
{
    struct tm tm = {};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    return tm;
}

// The fields as local time, -1 when the system clock cannot hold them.
time_t local_seconds(const ClockFields &f)
{
    struct tm tm = fields_tm(f);
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// RTC <- the fields, then the system clock <- RTC. A chip that took the
// fields but cannot be read back holds them all the same: the system clock
// takes the fields themselves, and the failed read is told as what it is,
// not as the chip refusing them. -1 when the chip refused them, or the
// system clock could not take them either (told).
int set_rtc_and_clock(const ClockFields &f)
{
    char text[64];
    snprintf(text, sizeof text, "%04d/%d/%d/%d/%d/%d", f.year, f.month, f.day, f.hour, f.minute, f.second);
    if (duRtc_set_time(text, (int)strlen(text)) != 0)
        return -1;
    usleep(100 * 1000);
    if (duRtc_get_time() == 0)
        return 0;
    const struct timeval tv = {local_seconds(f), 0};
    const bool system = tv.tv_sec != (time_t)-1 && bd_settimeofday(&tv) == 0;
    printf("======the clock chip took %04d/%02d/%02d-%02d:%02d:%02d but could not be read back (said above): %s\n",
           f.year, f.month, f.day, f.hour, f.minute, f.second,
           system ? "the system clock is set to the same time" : "the system clock could not be set to it");
    return system ? 0 : -1;
}

void print_clock(time_t now)
{
    struct tm tm;
    bd_localtime(&now, &tm);
    printf(" %04d-%02d-%02d %02d:%02d:%02d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
           tm.tm_sec);
}

} // namespace

int compareTime(const char *text, time_t now, int format)
{
    ClockFields f;
    // Text that can't be read counts as earlier: the caller then rewrites it from the clock.
    if (!parse_clock_text(text, format, f))
        return 1;
    if (f.year < 1901)
        f.year = 1900;
    time_t t = local_seconds(f);
    if (t == now)
        return 0;
    return t < now ? 1 : -1;
}

namespace {

// A field held to the digits its place in the clock text has: a year past
// 9999, or a broken-down time out of its ranges, would not fit the 19
// characters and would cut the text short.
unsigned field(int value, unsigned most) { return value < 0 ? 0u : std::min((unsigned)value, most); }

} // namespace

void clock_text(const struct tm &t, int format, char (&out)[CLOCK_TEXT_SIZE])
{
    const unsigned y = field(t.tm_year + 1900, 9999), m = field(t.tm_mon + 1, 99), d = field(t.tm_mday, 99);
    const unsigned hh = field(t.tm_hour, 99), mm = field(t.tm_min, 99), ss = field(t.tm_sec, 99);
    switch (format) {
    case DATE_FMT_DMY:
        snprintf(out, sizeof out, "%02u/%02u/%04u-%02u:%02u:%02u", d, m, y, hh, mm, ss);
        break;
    case DATE_FMT_MDY:
        snprintf(out, sizeof out, "%02u/%02u/%04u-%02u:%02u:%02u", m, d, y, hh, mm, ss);
        break;
    default:
        snprintf(out, sizeof out, "%04u/%02u/%02u-%02u:%02u:%02u", y, m, d, hh, mm, ss);
        break;
    }
}

int repeatTime(const struct tm *t, int format)
{
    if (!t || !app_pref_user)
        return -1;
    memset(app_pref_user->Datetime, 0, sizeof app_pref_user->Datetime);
    clock_text(*t, format, app_pref_user->Datetime);
    return 0;
}

namespace {

// A record's text as the console shows it: a record from outside may hold
// any byte, and what is no printable ASCII is shown by its number.
std::string shown_text(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", c);
        out += c >= 0x20 && c < 0x7f ? std::string(1, (char)c) : hex;
    }
    return out;
}

// The record's clock text written from the chip's clock, which is kept.
void clock_text_from_chip(time_t now, int format)
{
    struct tm tm;
    bd_localtime(&now, &tm);
    repeatTime(&tm, format);
}

// The start's check of the clock against the record's clock text: a chip
// behind the text is set to it (it lost its time), unless `chip_kept`. A
// text that is no date the chip can take in the record's own format (saved
// in another format's order, or from outside) never reaches the chip.
int start_clock(bool chip_kept)
{
    if (!app_pref_user)
        return -1;
    duRtc_get_time();
    time_t now = bd_time(nullptr);
    const int format = app_pref_user->Dateformat;
    const std::string text(app_pref_user->Datetime, strnlen(app_pref_user->Datetime, sizeof app_pref_user->Datetime));
    const std::string fault = clock_text_fault(text.c_str(), format);
    const int cmp = fault.empty() ? compareTime(text.c_str(), now, format) : 1;
    if (!fault.empty()) {
        printf("======the preferences' clock text [%s] is no date the clock can take (%s): the clock chip's time is "
               "kept and written in its place\n",
               shown_text(text).c_str(), fault.c_str());
        clock_text_from_chip(now, format);
    } else if (cmp == 0) {
        puts("------system/rtc time and config time match");
    } else if (cmp < 0 && !chip_kept) {
        puts("------system time < config time");
        ClockFields f;
        if (parse_clock_text(text.c_str(), format, f) && set_rtc_and_clock(f) != 0)
            printf("======the clock could not be set to %s, the last one saved (said above): it runs on behind\n",
                   text.c_str());
    } else {
        if (cmp < 0)
            puts("------system time < config time: the clock a computer gave is kept");
        clock_text_from_chip(now, format);
    }
    puts("******************date time***********************");
    print_clock(bd_time(nullptr));
    print_star_line();
    return 0;
}

} // namespace

int start_clock_keeping_chip(void) { return start_clock(true); }

int setDefaultTime(const char *which)
{
    if (!app_pref_user || !which)
        return -1;
    if (strcmp(which, "start") == 0)
        return start_clock(false);
    if (strcmp(which, "end") == 0) {
        if (!app_pref_flash_writable())
            return -1;
        time_t now = bd_time(nullptr);
        struct tm tm;
        bd_localtime(&now, &tm);
        repeatTime(&tm, app_pref_user->Dateformat);
        // A new file put in place of the old: a cut leaves one of them whole.
        bool opened = false;
        if (!safe_file_write_all(kPrefFile, app_pref_user, DV_SYSTEM_PARAM_SIZE, &opened)) {
            puts(opened ? "==fwrite g_dv_system_param error" : "======fopen config file failed in setDefaultTime");
            return -1;
        }
        bd_sync();
        puts("------leave setDefaultTime end");
        return 0;
    }
    puts("======unknown setDefaultTime");
    return -1;
}

std::string clock_text_fault(const char *text, int format)
{
    static const char *const kOrder[] = {"yyyy/mm/dd-hh:mm:ss", "dd/mm/yyyy-hh:mm:ss", "mm/dd/yyyy-hh:mm:ss"};
    const std::string order = kOrder[format == DATE_FMT_DMY || format == DATE_FMT_MDY ? format : DATE_FMT_YMD];
    ClockFields f;
    int used = 0;
    if (!parse_clock_text(text, format, f, &used) || text[used] != '\0')
        return "not a date and time in the order " + order;
    if (!on_the_calendar(f))
        return "no such day or time in the order " + order;
    if (f.year < (int)RTC_YEAR_FIRST)
        return "a year before " + std::to_string(RTC_YEAR_FIRST);
    if (f.year > (int)RTC_YEAR_LAST)
        return "a year past " + std::to_string(RTC_YEAR_LAST) + ", the clock's last";
    // A system clock of 32 bits ends in 2038.
    if (local_seconds(f) == (time_t)-1)
        return "a time the system clock cannot hold";
    return "";
}

int Set_Date_Time(const char *text, int format)
{
    ClockFields f;
    if (!parse_clock_text(text, format, f) || !valid_clock(f)) {
        puts("date time format fail");
        return -1;
    }
    if (set_rtc_and_clock(f) != 0)
        return -1;
    puts("****************set date time**********************");
    time_t now = bd_time(nullptr);
    struct tm tm;
    bd_localtime(&now, &tm);
    printf("%04d-%02d-%02d %02d:%02d:%02d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
           tm.tm_sec);
    print_star_line();
    return 0;
}

bool chip_clock_seconds(time_t *seconds)
{
    rtc_time_rec t;
    if (rtc_read_time(&t) != 0)
        return false;
    struct tm tm = rtc_fields_tm(t);
    *seconds = timegm(&tm);
    return true;
}

bool clock_text_seconds(const std::string &text, time_t *seconds)
{
    ClockFields f;
    int used = 0;
    if (!parse_clock_text(text.c_str(), DATE_FMT_YMD, f, &used) || text[(size_t)used] != '\0' || !on_the_calendar(f))
        return false;
    struct tm tm = fields_tm(f);
    *seconds = timegm(&tm);
    return true;
}

std::string clock_text_of_seconds(time_t seconds)
{
    struct tm tm = {};
    gmtime_r(&seconds, &tm);
    char text[CLOCK_TEXT_SIZE];
    clock_text(tm, DATE_FMT_YMD, text);
    return text;
}
