// The preferences' clock text kept in step with the RTC and the system clock.
#include "app/devices/date_time.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

#include "app/pref.h"
#include "tests/app/devices/local_time.h"
#include "tests/support/board_fixture.h"

using devicestest::local;
using testsupport::capture_stdout;
using testsupport::events;

namespace {

class DateTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        memset(&pref_, 0, sizeof pref_);
        app_pref_user = &pref_;
    }
    void TearDown() override
    {
        app_pref_user = nullptr;
    }

    DvSystemParam pref_;
};

TEST_F(DateTest, SetDateTimeChecksTheCalendar)
{
    struct Case {
        const char *text;
        int format;
        int rc;
        const char *rtc; // what the RTC is set to, if anything
    } cases[] = {
        {"2016/02/29-10:00:00", DATE_FMT_YMD, 0, "rtc set 2016/02/29-10:00:00"},
        {"2015/02/29-10:00:00", DATE_FMT_YMD, -1, nullptr},
        {"2000/02/29-10:00:00", DATE_FMT_YMD, 0, "rtc set 2000/02/29-10:00:00"},
        {"2100/02/29-10:00:00", DATE_FMT_YMD, -1, nullptr},
        {"31/12/2019-23:59:59", DATE_FMT_DMY, 0, "rtc set 2019/12/31-23:59:59"},
        {"12/31/2019-23:59:59", DATE_FMT_MDY, 0, "rtc set 2019/12/31-23:59:59"},
        {"2019/12/31-23:59:59", DATE_FMT_DMY, -1, nullptr},
        {"2019/04/00-10:00:00", DATE_FMT_YMD, -1, nullptr},
        {"2019/04/31-10:00:00", DATE_FMT_YMD, -1, nullptr},
        {"2019/13/01-10:00:00", DATE_FMT_YMD, -1, nullptr},
        {"2019/04/01-24:00:00", DATE_FMT_YMD, -1, nullptr},
        {"2019/04/01-10:60:00", DATE_FMT_YMD, -1, nullptr},
        {"2019/04/01-10:00:60", DATE_FMT_YMD, -1, nullptr},
        {"1969/12/31-10:00:00", DATE_FMT_YMD, -1, nullptr},
        {"2019/04/01-10:00", DATE_FMT_YMD, -1, nullptr},
        {"garbage", DATE_FMT_YMD, -1, nullptr},
        {"", DATE_FMT_YMD, -1, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        size_t before = events("rtc set").size();
        int rc = 0;
        std::string out = capture_stdout([&] { rc = Set_Date_Time(c.text, c.format); });
        EXPECT_EQ(rc, c.rc);
        auto sets = events("rtc set");
        if (c.rtc) {
            ASSERT_EQ(sets.size(), before + 1);
            EXPECT_THAT(sets.back(), testing::HasSubstr(c.rtc));
            EXPECT_THAT(out, testing::HasSubstr("****************set date time**********************\n"));
        } else {
            EXPECT_EQ(sets.size(), before);
            EXPECT_THAT(out, testing::HasSubstr("date time format fail"));
        }
    }
}

TEST_F(DateTest, SetDateTimeMovesTheBoardClock)
{
    ASSERT_EQ(Set_Date_Time("2016/02/29-10:00:00", DATE_FMT_YMD), 0);
    time_t now = bd_time(nullptr);
    time_t want = local(2016, 2, 29, 10, 0, 0);
    EXPECT_GE(now, want);
    EXPECT_LE(now, want + 5);
}

// What the chip does with a clock it is given: a date it can't hold and a
// set it refuses fail; a set it took whose read-back is refused holds, is
// told as that, and the system clock takes the same time.
TEST_F(DateTest, SetDateTimeByWhatTheClockChipDoes)
{
    const char *const kRefused = "------ioctl: DU_RTC_SET_TIME failed";
    const char *const kReadBack = "======the clock chip took 2016/02/29-10:00:00 but could not be read back (said "
                                  "above): the system clock is set to the same time";
    struct Case {
        const char *name;
        const char *conf;
        const char *text;
        int rc;
        bool chip_set;     // the chip holds the text
        const char *told; // or null
        const char *not_told;
    } cases[] = {
        {"a date the calendar accepts but the chip can't hold", "", "2150/01/01-00:00:00", -1, false, nullptr,
         kReadBack},
        {"the set refused", "fail_once = 0x401C700A 1\n", "2016/02/29-10:00:00", -1, false, kRefused, kReadBack},
        {"the read-back refused", "fail_once = 0x801C7009 1\n", "2016/02/29-10:00:00", 0, true, kReadBack,
         kRefused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        conf_ = c.conf;
        SetUp();
        int rc = 0;
        const std::string out = capture_stdout([&] { rc = Set_Date_Time(c.text, DATE_FMT_YMD); });
        EXPECT_EQ(c.rc, rc);
        EXPECT_EQ(c.chip_set ? 1u : 0u, events("rtc set").size());
        if (c.told) {
            EXPECT_THAT(out, testing::HasSubstr(c.told));
        }
        EXPECT_EQ(std::string::npos, out.find(c.not_told)) << out;
        if (c.chip_set) {
            const time_t want = local(2016, 2, 29, 10, 0, 0);
            EXPECT_GE(bd_time(nullptr), want) << "the system clock";
            EXPECT_LE(bd_time(nullptr), want + 5);
        }
    }
}

// The check a settings text's clock meets before anything is set: what it
// lets through the clock takes, and what it refuses it names. Only text
// after the time is refused by the check alone (the clock's own parse
// stops before it).
TEST_F(DateTest, ClockTextFaultNamesWhatTheClockCannotTake)
{
    struct Case {
        const char *text;
        int format;
        const char *fault; // "" when the clock can take it
        bool set;          // Set_Date_Time sets the clock
    } cases[] = {
        {"2024/02/29-12:00:00", DATE_FMT_YMD, "", true},
        {"2099/12/31-23:59:59", DATE_FMT_YMD, "", true},
        {"1970/01/02-00:00:00", DATE_FMT_YMD, "", true},
        {"29/02/2024-12:00:00", DATE_FMT_DMY, "", true},
        {"2024/02/30-12:00:00", DATE_FMT_YMD, "no such day or time in the order yyyy/mm/dd-hh:mm:ss", false},
        {"30/02/2024-12:00:00", DATE_FMT_DMY, "no such day or time in the order dd/mm/yyyy-hh:mm:ss", false},
        {"2024/02/03-12:00:00", DATE_FMT_MDY, "no such day or time in the order mm/dd/yyyy-hh:mm:ss", false},
        {"2023/02/29-12:00:00", DATE_FMT_YMD, "no such day or time", false},
        {"2019/04/01-24:00:00", DATE_FMT_YMD, "no such day or time", false},
        {"1969/12/31-23:59:59", DATE_FMT_YMD, "a year before 1970", false},
        {"2100/01/01-00:00:00", DATE_FMT_YMD, "a year past 2099, the clock's last", false},
        {"9999/12/31-23:59:59", DATE_FMT_YMD, "a year past 2099, the clock's last", false},
        {"2019/04/01-10:00", DATE_FMT_YMD, "not a date and time in the order yyyy/mm/dd-hh:mm:ss", false},
        {"", DATE_FMT_YMD, "not a date and time", false},
        {"2019/04/01-10:00:00x", DATE_FMT_YMD, "not a date and time", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string fault = clock_text_fault(c.text, c.format);
        if (*c.fault)
            EXPECT_THAT(fault, testing::HasSubstr(c.fault));
        else
            EXPECT_EQ(fault, "");
        const size_t sets = events("rtc set").size();
        int rc = 0;
        capture_stdout([&] { rc = Set_Date_Time(c.text, c.format); });
        EXPECT_EQ(rc, c.set ? 0 : -1);
        EXPECT_EQ(events("rtc set").size(), sets + (c.set ? 1 : 0));
    }
}

TEST_F(DateTest, CompareTime)
{
    time_t now = local(2020, 6, 15, 12, 30, 45);
    struct Case {
        const char *text;
        int format;
        int want;
    } cases[] = {
        {"2020/06/15-12:30:45", DATE_FMT_YMD, 0},
        {"15/06/2020-12:30:45", DATE_FMT_DMY, 0},
        {"06/15/2020-12:30:45", DATE_FMT_MDY, 0},
        {"2020/06/15-12:30:44", DATE_FMT_YMD, 1},
        {"2020/06/15-12:30:46", DATE_FMT_YMD, -1},
        {"2030/01/01-00:00:00", DATE_FMT_YMD, -1},
        {"not a date", DATE_FMT_YMD, 1},
        {"2020/06/15", DATE_FMT_YMD, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compareTime(c.text, now, c.format), c.want);
    }
}

TEST_F(DateTest, RepeatTimeWritesInTheFormatsOrder)
{
    struct tm tm = {};
    tm.tm_year = 2021 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 4;
    tm.tm_hour = 5;
    tm.tm_min = 6;
    tm.tm_sec = 7;
    const char *want[] = {"2021/03/04-05:06:07", "04/03/2021-05:06:07", "03/04/2021-05:06:07"};
    for (int f = 0; f < 3; ++f) {
        memset(pref_.Datetime, 'x', sizeof pref_.Datetime);
        ASSERT_EQ(repeatTime(&tm, f), 0);
        EXPECT_STREQ(pref_.Datetime, want[f]);
    }
}

// A time whose fields have more digits than the text has room for is held
// to what fits, and the text stays whole and terminated.
TEST_F(DateTest, ClockTextHoldsEachFieldToItsDigits)
{
    struct Case {
        const char *name;
        int year, mon, mday, hour, min, sec; // as struct tm holds them
        int format;
        const char *want;
    } cases[] = {
        {"a year past 9999", 12021 - 1900, 2, 4, 5, 6, 7, DATE_FMT_YMD, "9999/03/04-05:06:07"},
        {"a year before 0", -5 - 1900, 2, 4, 5, 6, 7, DATE_FMT_DMY, "04/03/0000-05:06:07"},
        {"fields far out of range", 2021 - 1900, 1000, -3, 240, 61, 100000, DATE_FMT_MDY, "99/00/2021-99:61:99"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct tm tm = {};
        tm.tm_year = c.year;
        tm.tm_mon = c.mon;
        tm.tm_mday = c.mday;
        tm.tm_hour = c.hour;
        tm.tm_min = c.min;
        tm.tm_sec = c.sec;
        char out[CLOCK_TEXT_SIZE];
        memset(out, 'x', sizeof out);
        clock_text(tm, c.format, out);
        EXPECT_STREQ(c.want, out);
    }
}

TEST_F(DateTest, StartBringsClockAndPreferencesInStep)
{
    // The preferences hold a later time than the clock: the RTC and clock move forward.
    bd_time(nullptr);
    strcpy(pref_.Datetime, "2090/01/02-03:04:05");
    std::string out = capture_stdout([] { EXPECT_EQ(setDefaultTime("start"), 0); });
    EXPECT_THAT(out, testing::HasSubstr("------system time < config time"));
    EXPECT_THAT(events("rtc set").back(), testing::HasSubstr("2090/01/02-03:04:05"));
    EXPECT_GE(bd_time(nullptr), local(2090, 1, 2, 3, 4, 5));

    // An earlier or unreadable text is rewritten from the clock.
    for (const char *text : {"2001/01/01-00:00:00", "rubbish"}) {
        SCOPED_TRACE(text);
        strcpy(pref_.Datetime, text);
        capture_stdout([] { setDefaultTime("start"); });
        EXPECT_EQ(compareTime(pref_.Datetime, bd_time(nullptr), DATE_FMT_YMD) >= 0, true);
        EXPECT_EQ(strncmp(pref_.Datetime, "2090/01/02", 10), 0);
    }
}

// A start hands the chip only a record's clock text that is a date the chip
// can take in the record's own format: any other is told in one line, never
// set, and written from the chip's clock, which is kept: a text in another
// format's order (year 14, month 2026) never reaches the chip.
TEST_F(DateTest, AStartSetsTheChipOnlyToADateOfTheRecordsFormat)
{
    struct Case {
        const char *name;
        std::string text;
        int format;
        const char *rtc; // what a start that may set the chip sets it to; null: nothing
        const char *why; // the fault told; null: none
        std::string shown = "";
    } cases[] = {
        {"a date ahead of the chip", "2090/01/02-03:04:05", DATE_FMT_YMD, "rtc set 2090/01/02-03:04:05", nullptr},
        {"a date in its own day-first order", "02/01/2090-03:04:05", DATE_FMT_DMY, "rtc set 2090/01/02-03:04:05",
         nullptr},
        {"a year-first text read month-first", "2026/12/14-11:36:07", DATE_FMT_MDY, nullptr,
         "no such day or time in the order mm/dd/yyyy-hh:mm:ss"},
        {"a year-first text read day-first", "2090/01/02-03:04:05", DATE_FMT_DMY, nullptr,
         "no such day or time in the order dd/mm/yyyy-hh:mm:ss"},
        {"February 30", "2090/02/30-03:04:05", DATE_FMT_YMD, nullptr, "no such day or time"},
        {"a year the chip cannot hold", "2150/01/02-03:04:05", DATE_FMT_YMD, nullptr,
         "a year past 2099, the clock's last"},
        {"garbage", "rubbish", DATE_FMT_YMD, nullptr, "not a date and time in the order yyyy/mm/dd-hh:mm:ss"},
        {"a date with more after it", "2090/1/2-03:04:05x", DATE_FMT_YMD, nullptr, "not a date and time"},
        {"bytes no text holds", "\x1b[2J\xff", DATE_FMT_YMD, nullptr, "not a date and time", "\\x1b[2J\\xff"},
    };
    struct Start {
        const char *name;
        int (*run)();
        bool sets; // may set the chip forward
    } starts[] = {
        {"setDefaultTime(\"start\")", [] { return setDefaultTime("start"); }, true},
        {"start_clock_keeping_chip", start_clock_keeping_chip, false},
    };
    for (const Case &c : cases)
        for (const Start &start : starts) {
            SCOPED_TRACE(std::string(c.name) + ", " + start.name);
            ASSERT_EQ(Set_Date_Time("2020/01/01-00:00:00", DATE_FMT_YMD), 0);
            pref_.Dateformat = c.format;
            memset(pref_.Datetime, 0, sizeof pref_.Datetime);
            memcpy(pref_.Datetime, c.text.data(), std::min(c.text.size(), sizeof pref_.Datetime - 1));
            const size_t sets = events("rtc set").size();
            const std::string out = capture_stdout([&] { EXPECT_EQ(start.run(), 0); });
            const auto set = events("rtc set");
            if (c.rtc && start.sets) {
                ASSERT_EQ(sets + 1, set.size());
                EXPECT_THAT(set.back(), testing::HasSubstr(c.rtc));
            } else {
                EXPECT_EQ(sets, set.size()) << "the chip was set";
                EXPECT_LT(bd_time(nullptr), local(2021, 1, 1, 0, 0, 0)) << "the chip's clock was not kept";
            }
            if (!c.why) {
                EXPECT_THAT(out, testing::Not(testing::HasSubstr("======")));
                continue;
            }
            EXPECT_EQ(1u, testsupport::occurrences(out, "======")) << out;
            EXPECT_THAT(out, testing::HasSubstr("======the preferences' clock text [" +
                                                (c.shown.empty() ? c.text : c.shown) +
                                                "] is no date the clock can take (" + c.why));
            EXPECT_EQ("", clock_text_fault(pref_.Datetime, c.format)) << pref_.Datetime;
            EXPECT_GE(compareTime(pref_.Datetime, bd_time(nullptr), c.format), 0)
                << pref_.Datetime << " is not the chip's clock";
        }
}

// A chip behind the preferences' clock that refuses to be set forward: the
// refusal is told, not passed over as a clock in step.
class DateRefusedTest : public DateTest {
protected:
    void SetUp() override
    {
        conf_ = "fail_once = 0x401C700A 1\n"; // the RTC's set
        DateTest::SetUp();
    }
};

TEST_F(DateRefusedTest, StartTellsAClockTheChipWouldNotTake)
{
    strcpy(pref_.Datetime, "2090/01/02-03:04:05");
    const std::string out = capture_stdout([] { EXPECT_EQ(setDefaultTime("start"), 0); });
    EXPECT_THAT(out, testing::HasSubstr("------ioctl: DU_RTC_SET_TIME failed"));
    EXPECT_THAT(out, testing::HasSubstr("======the clock could not be set to 2090/01/02-03:04:05, the last one saved "
                                        "(said above): it runs on behind"));
    EXPECT_TRUE(events("rtc set").empty());
    EXPECT_LT(bd_time(nullptr), local(2090, 1, 2, 3, 4, 5));
}

TEST_F(DateTest, EndSavesThePreferencesWithTheClock)
{
    pref_.Dateformat = DATE_FMT_DMY;
    pref_.LED = 1;
    ASSERT_EQ(Set_Date_Time("2019/12/31-23:59:00", DATE_FMT_YMD), 0);
    ASSERT_EQ(setDefaultTime("end"), 0);
    std::string file = testsupport::read_file(bd_path("/dv/config/DvConfigs.bin"));
    ASSERT_EQ(file.size(), DV_SYSTEM_PARAM_SIZE);
    DvSystemParam saved;
    memcpy(&saved, file.data(), sizeof saved);
    EXPECT_EQ(strncmp(saved.Datetime, "31/12/2019-23:5", 15), 0);
    EXPECT_EQ(saved.LED, 1);

    EXPECT_EQ(setDefaultTime("middle"), -1);
}

} // namespace
