// The settings text's characters and lines: its form found from its first
// bytes, UTF-16 decoded to UTF-8, and the three line ends editors write.
#include "app/settings_text.h"

namespace {

constexpr int kNone = -2; // no character waiting (EOF is -1)
constexpr unsigned kReplacement = 0xFFFD;

int raw_byte(SettingsText &t)
{
    if (t.head_at < t.head_len)
        return t.head[t.head_at++];
    return fgetc(t.f);
}

// One UTF-16 unit, -1 at the end; a text that ends in half a unit says so.
long read_unit(SettingsText &t)
{
    if (t.unit_ahead >= 0) {
        const long u = t.unit_ahead;
        t.unit_ahead = -1;
        return u;
    }
    const int a = raw_byte(t);
    if (a == EOF)
        return -1;
    const int b = raw_byte(t);
    if (b == EOF) {
        t.half_unit = true;
        return -1;
    }
    return t.form == SettingsText::Form::utf16le ? (long)(a | b << 8) : (long)(a << 8 | b);
}

// A character of the UTF-16 text: a surrogate pair joined, a lone
// surrogate replaced.
long read_code_point(SettingsText &t)
{
    const long u = read_unit(t);
    if (u < 0xD800 || u > 0xDFFF)
        return u;
    if (u >= 0xDC00)
        return kReplacement;
    const long low = read_unit(t);
    if (low >= 0xDC00 && low <= 0xDFFF)
        return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    t.unit_ahead = low; // its own character, or the end
    return kReplacement;
}

void spill_utf8(SettingsText &t, unsigned long cp)
{
    unsigned char *s = t.spill;
    int n;
    if (cp < 0x80) {
        s[0] = (unsigned char)cp, n = 1;
    } else if (cp < 0x800) {
        s[0] = (unsigned char)(0xC0 | cp >> 6), s[1] = (unsigned char)(0x80 | (cp & 0x3F)), n = 2;
    } else if (cp < 0x10000) {
        s[0] = (unsigned char)(0xE0 | cp >> 12), s[1] = (unsigned char)(0x80 | (cp >> 6 & 0x3F));
        s[2] = (unsigned char)(0x80 | (cp & 0x3F)), n = 3;
    } else {
        s[0] = (unsigned char)(0xF0 | cp >> 18), s[1] = (unsigned char)(0x80 | (cp >> 12 & 0x3F));
        s[2] = (unsigned char)(0x80 | (cp >> 6 & 0x3F)), s[3] = (unsigned char)(0x80 | (cp & 0x3F)), n = 4;
    }
    t.spill_len = n;
    t.spill_at = 0;
}

// The next byte of the text as UTF-8.
int next_byte(SettingsText &t)
{
    if (t.spill_at < t.spill_len)
        return t.spill[t.spill_at++];
    if (t.form == SettingsText::Form::utf8)
        return raw_byte(t);
    const long cp = read_code_point(t);
    if (cp < 0)
        return EOF;
    spill_utf8(t, (unsigned long)cp);
    return t.spill[t.spill_at++];
}

int next_char(SettingsText &t)
{
    if (t.ahead != kNone) {
        const int c = t.ahead;
        t.ahead = kNone;
        return c;
    }
    return next_byte(t);
}

bool starts_with(const SettingsText &t, const unsigned char *mark, int len)
{
    if (t.head_len < len)
        return false;
    for (int i = 0; i < len; ++i)
        if (t.head[i] != mark[i])
            return false;
    return true;
}

// UTF-16 without its mark: at least half of the head's characters have a
// zero high byte, and zeros at the other place are few. A NUL or two in a
// text of bytes is no UTF-16: read as bytes, its lines holding them are
// named, where read as UTF-16 it would be taken as no settings at all.
SettingsText::Form form_by_zeros(const SettingsText &t)
{
    const int units = t.head_len / 2;
    int zero_first = 0, zero_second = 0;
    for (int i = 0; i < units * 2; i += 2) {
        zero_first += t.head[i] == 0;
        zero_second += t.head[i + 1] == 0;
    }
    auto rules = [units](int zeros, int other) { return units > 0 && zeros * 2 >= units && other * 4 <= zeros; };
    if (rules(zero_second, zero_first))
        return SettingsText::Form::utf16le;
    if (rules(zero_first, zero_second))
        return SettingsText::Form::utf16be;
    return SettingsText::Form::utf8;
}

} // namespace

const char *settings_text_begin(SettingsText &t, FILE *f)
{
    t = SettingsText{};
    t.f = f;
    t.head_len = (int)fread(t.head, 1, sizeof t.head, f);
    static const unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF}, kUtf16le[] = {0xFF, 0xFE}, kUtf16be[] = {0xFE, 0xFF},
                               kUtf32le[] = {0xFF, 0xFE, 0, 0}, kUtf32be[] = {0, 0, 0xFE, 0xFF};
    if (starts_with(t, kUtf32le, 4) || starts_with(t, kUtf32be, 4))
        return "a UTF-32 text: save it as UTF-8 or UTF-16";
    if (starts_with(t, kUtf8, 3)) {
        t.head_at = 3;
    } else if (starts_with(t, kUtf16le, 2)) {
        t.form = SettingsText::Form::utf16le, t.head_at = 2;
    } else if (starts_with(t, kUtf16be, 2)) {
        t.form = SettingsText::Form::utf16be, t.head_at = 2;
    } else {
        t.form = form_by_zeros(t);
    }
    return nullptr;
}

bool settings_text_line(SettingsText &t, char *line, size_t size, SettingsLineCut *cut)
{
    int c = next_char(t);
    if (c == EOF)
        return false;
    ++t.number;
    SettingsLineCut got;
    size_t len = 0;
    for (; c != EOF && c != '\n' && c != '\r'; c = next_char(t)) {
        if (len < size - 1) {
            line[len++] = (char)c;
        } else {
            ++got.dropped;
            got.dropped_eq = got.dropped_eq || c == '=';
        }
    }
    line[len] = '\0';
    got.length = len;
    if (c == '\r') {
        const int after = next_char(t);
        if (after != '\n' && after != EOF)
            t.ahead = after;
    }
    if (cut)
        *cut = got;
    return true;
}
