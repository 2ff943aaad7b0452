// The settings text's reader: each line taken into the record or named,
// and a text with a line not taken left as it was.
#include "app/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/devices/date_time.h"
#include "app/devices/mcu.h"
#include "app/settings_keys.h"
#include "app/settings_lines.h"
#include "app/settings_text.h"
#include "core/regular_file.h"

using namespace settings_keys;
using namespace settings_read;

int curMode = 0;
char setDatetime[20];
int g_change_date_tag = 0;
int g_format_tag = 0;
int do_format = 0;

namespace {

// What the text does outside the record, noted while it is parsed and done
// by settings_apply_effects: a text that cannot be taken in whole must not
// have set the clock or the power keys. The settings file's reader's alone.
struct Effects {
    bool clock = false;
    char clock_text[20] = {};
    int clock_format = 0; // the date format in force where the clock was confirmed
    int clock_line = 0;   // the line that gave the clock text
    bool power_off_key = false, power_on_key = false;
};
Effects pending;

} // namespace

void settings_keys::note_power_off_key(DvSystemParam *, int) { pending.power_off_key = true; }
void settings_keys::note_power_on_key(DvSystemParam *, int) { pending.power_on_key = true; }

namespace settings_read {

Reading reading;

// A line's text as the console names it, short and printable: a character
// past ASCII by its number ("<U+FF1D>"), a byte that is no character as "?".
std::string shown(const std::string &text)
{
    constexpr size_t kShown = 60;
    std::string s;
    const unsigned char *c = (const unsigned char *)text.data(), *end = c + text.size();
    while (c < end && s.size() < kShown) {
        unsigned long cp = 0;
        const int n = utf8_decode(c, (size_t)(end - c), &cp);
        if (n > 1) {
            char number[16];
            snprintf(number, sizeof number, "<U+%04lX>", cp);
            s += number;
            c += n;
        } else {
            s += *c >= ' ' && *c < 0x7f ? (char)*c : '?';
            ++c;
        }
    }
    return s + (c < end ? "..." : "");
}

namespace {

// The line that gave setDatetime; 0 when an earlier text did.
int pending_clock_line = 0;
// This text's clock text was empty, waiting like any other for a
// confirmation: at that line.
bool empty_clock = false;
int empty_clock_line = 0;

// Characters as the console counts them: one for each whole UTF-8
// character, one for each byte that is none.
size_t characters(const std::string &text)
{
    size_t count = 0;
    const unsigned char *c = (const unsigned char *)text.data(), *end = c + text.size();
    while (c < end) {
        unsigned long cp = 0;
        const int n = utf8_decode(c, (size_t)(end - c), &cp);
        c += n > 0 ? n : 1;
        ++count;
    }
    return count;
}

// Past these, the lines not taken are counted, not named.
constexpr int kNamedMax = 20;

} // namespace

void refuse(const char *line, const std::string &why)
{
    if (++reading.refused <= kNamedMax)
        printf("======syscfg2.txt line %d not taken: %s (%s)\n", reading.line, why.c_str(), shown(line).c_str());
}

namespace {

std::string not_a_number(const std::string &text) { return "\"" + shown(text.c_str()) + "\" is not a number"; }

// A value's decimal number: `big` when it is one but past 32 bits (out of
// range like any other), `none` when it is no number at all.
enum class Number { ok, big, none };

Number read_number(const std::string &text, int32_t *out)
{
    size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (digits == text.size())
        return Number::none;
    for (size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return Number::none;
    errno = 0;
    const long long v = strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return Number::big;
    *out = (int32_t)v;
    return Number::ok;
}

void use_fallback(const SettingsKey &k, int word, const char *why)
{
    printf("======%s=[%s] out of range, set to %d\n", k.key, why, k.fallback);
    pref_set_word(app_pref_user, word, k.fallback);
}

// Stores the number, reports it, then puts the fallback in its place when
// it is out of range. Why the value is not taken, empty when it is.
std::string store_checked(const SettingsKey &k, int word, const std::string &text)
{
    int32_t v = 0;
    switch (read_number(text, &v)) {
    case Number::none:
        return not_a_number(text);
    case Number::big:
        use_fallback(k, word, text.c_str());
        return "";
    case Number::ok:
        break;
    }
    pref_set_word(app_pref_user, word, v);
    if (k.progress)
        printf(k.progress, v);
    if (!in_range(k, v))
        use_fallback(k, word, text.c_str());
    return "";
}

// "[r],...[g],...[b]": three gains, each checked on its own.
std::string store_gains(const SettingsKey &k, const Values &v)
{
    if (v.count < 3)
        return "three [values] wanted, red, green and blue";
    Number read[3];
    int32_t gain[3] = {};
    for (int i = 0; i < 3; ++i)
        if ((read[i] = read_number(v.item[i], &gain[i])) == Number::none)
            return not_a_number(v.item[i]);
    printf("%s,%s,%s, \n", v.item[0].c_str(), v.item[1].c_str(), v.item[2].c_str());
    for (int i = 0; i < 3; ++i) {
        if (read[i] == Number::big)
            gain[i] = k.fallback;
        pref_set_word(app_pref_user, k.word + i, gain[i]);
    }
    printf(k.progress, gain[0], gain[1], gain[2]);
    for (int i = 0; i < 3; ++i)
        if (read[i] == Number::big || !in_range(k, gain[i]))
            use_fallback(k, k.word + i, v.item[i].c_str());
    return "";
}

void copy_clock_text(char (&dst)[20], const char *src)
{
    memset(dst, 0, sizeof dst);
    memcpy(dst, src, strnlen(src, sizeof dst - 1));
}

void apply_clock_text(const char *text, int line)
{
    copy_clock_text(app_pref_user->Datetime, text);
    pending.clock = true;
    copy_clock_text(pending.clock_text, app_pref_user->Datetime);
    pending.clock_format = app_pref_user->Dateformat;
    pending.clock_line = line;
}

void set_clock_text(const char *value)
{
    // An empty clock text keeps a waiting one from an earlier text, but a
    // confirmation takes it for what it is: no date.
    if (!*value && g_change_date_tag != 1) {
        empty_clock = true;
        empty_clock_line = reading.line;
        return;
    }
    if (g_change_date_tag != 1) {
        copy_clock_text(setDatetime, value);
        pending_clock_line = reading.line;
    } else {
        apply_clock_text(value, reading.line);
    }
}

std::string confirm_clock_text(const std::string &value)
{
    int32_t v = 0;
    if (read_number(value, &v) == Number::none)
        return not_a_number(value);
    if (v != 1)
        return "";
    if (empty_clock)
        apply_clock_text("", empty_clock_line);
    else if (setDatetime[0])
        apply_clock_text(setDatetime, pending_clock_line ? pending_clock_line : reading.line);
    else
        g_change_date_tag = 1;
    return "";
}

std::string confirm_format(const std::string &value)
{
    int32_t v = 0;
    if (read_number(value, &v) == Number::none)
        return not_a_number(value);
    if (v != 1) {
        do_format = 0;
        g_format_tag = 0;
        return "";
    }
    if (g_format_tag == 1)
        do_format = 1;
    g_format_tag = 1;
    return "";
}

} // namespace

std::string take_values(const SettingsKey &k, const Values &v)
{
    const std::string &value = v.item[0];
    switch (k.act) {
    case Act::clock:
        // Numbers are read whole, however long; a clock text longer than
        // the record holds would be cut.
        if (characters(value) > SETTINGS_VALUE_MAX)
            return "a clock text longer than " + std::to_string(SETTINGS_VALUE_MAX) + " characters";
        if (value.size() > SETTINGS_VALUE_MAX)
            return "a clock text of " + std::to_string(characters(value)) + " characters in " +
                   std::to_string(value.size()) + " bytes, past the " + std::to_string(SETTINGS_VALUE_MAX) +
                   " bytes the record holds";
        set_clock_text(value.c_str());
        return "";
    case Act::confirm_clock:
        return confirm_clock_text(value);
    case Act::title:
        if (k.word >= 0)
            curMode = k.word;
        return "";
    case Act::format:
        return confirm_format(value);
    case Act::gains:
        return store_gains(k, v);
    case Act::word: {
        std::string why = store_checked(k, word_in_mode(k, curMode), value);
        if (why.empty() && k.then)
            k.then(app_pref_user, curMode);
        return why;
    }
    case Act::none:
        return "";
    }
    return "";
}

namespace {

// A confirmed clock that is no date the clock can take is not taken: named
// by the line that gave it.
void check_clock(void)
{
    if (!pending.clock)
        return;
    const std::string fault =
        pending.clock_text[0] ? clock_text_fault(pending.clock_text, pending.clock_format) : "an empty clock text";
    if (fault.empty())
        return;
    reading.line = pending.clock_line;
    refuse((std::string("Date time=[") + pending.clock_text + "]").c_str(), "no date to set the clock to: " + fault);
}

} // namespace

} // namespace settings_read

int settings_apply_effects(void)
{
    const Effects e = pending;
    pending = Effects{};
    if (!app_pref_user)
        return e.power_off_key || e.power_on_key || e.clock ? -1 : 0;
    int rc = 0;
    // The microcontroller takes 1 for a delayed power-off or power-on, 0 for
    // a fast one.
    struct Key {
        bool noted;
        int32_t word;
        int (*set)(uint32_t);
        const char *call;
    } keys[] = {
        {e.power_off_key, app_pref_user->Poweroff, set_power_off_key_status, "set_power_off_key_status"},
        {e.power_on_key, app_pref_user->Poweron, set_power_on_key_status, "set_power_on_key_status"},
    };
    for (const Key &k : keys) {
        if (!k.noted)
            continue;
        const uint32_t status = k.word == PREF_POWER_KEY_DELAY ? 1 : 0;
        if (k.set(status) != 0) {
            printf("======%s(%u) failed: the power key is not set as the text says\n", k.call, status);
            rc = -1;
        }
        usleep(50 * 1000);
    }
    if (e.clock && Set_Date_Time(e.clock_text, e.clock_format) != 0) {
        printf("======the clock could not be set to %s (said above)\n", e.clock_text);
        rc = -1;
    }
    return rc;
}

void settings_drop_effects(void) { pending = Effects{}; }

void settings_parser_reset(void)
{
    settings_drop_effects();
    curMode = 0;
    memset(setDatetime, 0, sizeof setDatetime);
    empty_clock = false;
    g_change_date_tag = 0;
    g_format_tag = 0;
    do_format = 0;
}

int strcmpy(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x != y)
            return x > y ? 1 : -1;
        if (!x)
            return 0;
    }
}

int findKey(const char *text) { return text ? key_index(text) : -1; }

int setTableVale(int index, const char *value)
{
    const SettingsKey *k = settings_key(index);
    if (!k || !app_pref_user)
        return -1;
    // The gains come as the parser once joined them: "r,g,b,".
    Values v;
    const std::string text = value ? value : "";
    if (k->act == Act::gains) {
        for (size_t at = 0; v.count < 3 && at < text.size(); ++v.count) {
            const size_t comma = std::min(text.find(',', at), text.size());
            v.item[v.count] = text.substr(at, comma - at);
            at = comma + 1;
        }
    } else {
        v.item[v.count++] = text;
    }
    return take_values(*k, v).empty() ? 0 : -1;
}

namespace {

// What a text changes besides the record, kept to be put back when the
// text is not taken.
struct ParserState {
    int mode;
    char datetime[sizeof setDatetime];
    int change_date_tag, format_tag, format;
};

ParserState parser_state(void)
{
    ParserState s{curMode, {}, g_change_date_tag, g_format_tag, do_format};
    memcpy(s.datetime, setDatetime, sizeof s.datetime);
    return s;
}

void restore_parser_state(const ParserState &s)
{
    curMode = s.mode;
    memcpy(setDatetime, s.datetime, sizeof setDatetime);
    g_change_date_tag = s.change_date_tag;
    g_format_tag = s.format_tag;
    do_format = s.format;
}

// Reads the text's lines into the record; -1 when the medium refused a
// read, -2 when the text is of a form not read.
int read_lines(FILE *f)
{
    SettingsText text;
    const char *form = settings_text_begin(text, f, line_starts_with_key);
    if (text.unread)
        return -1;
    if (form) {
        printf("======syscfg2.txt is %s\n", form);
        return -2;
    }
    char line[SETTINGS_LINE_BYTES];
    SettingsLineCut cut;
    while (settings_text_line(text, line, &cut)) {
        reading.line = text.number;
        parse_line(line, cut);
    }
    return ferror(f) ? -1 : 0;
}

} // namespace

int fileRead(void)
{
    settings_drop_effects();
    if (!app_pref_user)
        return -1;
    FILE *f = board_fopen_regular(kSettingsTxt);
    if (!f) {
        puts("======fopen config file failed in fileRead");
        return -1;
    }
    const ParserState state = parser_state();
    const DvSystemParam before = *app_pref_user;
    reading = Reading{};
    lines_begin();
    pending_clock_line = 0; // a pending clock text is an earlier text's
    empty_clock = false;
    int rc = read_lines(f);
    fclose(f);
    // A read that failed ends the text early: not all of it was taken in.
    if (rc == -1)
        puts("======read config file failed in fileRead");
    if (rc == 0) {
        lines_end();
        check_clock();
    }
    if (rc == 0 && reading.refused) {
        if (reading.refused > kNamedMax)
            printf("======syscfg2.txt: %d more lines not taken\n", reading.refused - kNamedMax);
        printf("======syscfg2.txt: %d line%s not taken: nothing of the text is applied\n", reading.refused,
               reading.refused == 1 ? "" : "s");
        rc = -2;
    }
    if (rc != 0) {
        *app_pref_user = before;
        restore_parser_state(state);
        settings_drop_effects();
    }
    return rc;
}
