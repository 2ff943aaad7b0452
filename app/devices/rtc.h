// The real-time clock, and the number readers of its time text.
#pragma once

#include <cstdint>
#include <ctime>

#include "board/rtc_requests.h"

// RTC -> system clock.
int duRtc_get_time(void);
// Reads the RTC's fields alone, the system clock left as it is; 0, or -1
// (told) when it cannot be read.
int rtc_read_time(rtc_time_rec *t);
// The RTC's fields as a calendar time, tm_isdst left 0.
struct tm rtc_fields_tm(const rtc_time_rec &t);
// Sets the RTC from "year/month/date/hour/minute/second".
int duRtc_set_time(const char *text, int len);

int _atoul(const char *text, uint32_t *value);
int _atoulx(const char *text, uint32_t *value);
int str_to_num(const char *text, uint32_t *value);
// "year/month/date/hour/minute/second", every field a decimal number.
int parse_string(const char *text, rtc_time_rec *rec);
