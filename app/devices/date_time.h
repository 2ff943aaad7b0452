// The date utilities that keep the system clock, the RTC and the
// preferences' clock text in step.
#pragma once

#include <ctime>
#include <string>

#include "core/pref_record.h" // the formats, DATE_FMT_*

// 0 when the text equals `now`, 1 when it is earlier, -1 when later.
int compareTime(const char *text, time_t now, int format);
// The clock text of `t`, "YYYY/MM/DD-hh:mm:ss" or with the day or the month
// first by the format (DATE_FMT_*); a field out of its digits is held to
// the nearest value that has them (a year past 9999 is written 9999).
constexpr size_t CLOCK_TEXT_SIZE = sizeof DvSystemParam::Datetime;
void clock_text(const struct tm &t, int format, char (&out)[CLOCK_TEXT_SIZE]);
// Writes `t` into the preferences' Datetime in the format's order.
int repeatTime(const struct tm *t, int format);
// "start": RTC, clock and Datetime brought in step (a Datetime that is no
// date the chip can take in its Dateformat is told and written from the
// chip's clock, never set); "end": Datetime from the clock and the
// preferences saved.
int setDefaultTime(const char *which);
// setDefaultTime("start") for a start whose RTC holds a clock a computer
// gave in a connection whose record was not saved: the record's older clock
// text does not set the RTC back to it, and takes the RTC's clock instead.
int start_clock_keeping_chip(void);
// Why RTC and system clock cannot be set from a clock text in the given
// format: not six fields in the format's order with nothing after them, no
// date of the calendar, or a year outside the clock chip's; empty when they
// can.
std::string clock_text_fault(const char *text, int format);
// Checks a clock text in the given format and sets RTC and system clock.
int Set_Date_Time(const char *text, int format);

// The clock chip counts seconds on a calendar that knows no time zone nor
// summer time: the time it ran between two readings is the difference of
// their seconds on that calendar (timegm's), which these give.
// The chip's reading; false (told) when it cannot be read.
bool chip_clock_seconds(time_t *seconds);
// A year-first clock text (YYYY/MM/DD-hh:mm:ss) on that calendar; false
// when it is no date of the calendar.
bool clock_text_seconds(const std::string &text, time_t *seconds);
// Seconds of that calendar as a year-first clock text.
std::string clock_text_of_seconds(time_t seconds);
