// The settings text's characters and lines: its form found from its mark
// and its zero bytes, UTF-16 decoded to UTF-8, lines cut by characters, and
// the three line ends editors write.
#include "app/settings_text.h"

#include <cstring>

namespace {

constexpr int kNone = -2; // no byte waiting (EOF is -1)
constexpr unsigned long kReplacement = 0xFFFD;

// One UTF-16 unit, -1 at the end; a text that ends in half a unit says so.
long read_unit(SettingsText &t)
{
    if (t.unit_ahead >= 0) {
        const long u = t.unit_ahead;
        t.unit_ahead = -1;
        return u;
    }
    const int a = fgetc(t.f);
    if (a == EOF)
        return -1;
    const int b = fgetc(t.f);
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
        return (long)kReplacement;
    const long low = read_unit(t);
    if (low >= 0xDC00 && low <= 0xDFFF)
        return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    t.unit_ahead = low; // its own character, or the end
    return (long)kReplacement;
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
    if (t.ahead != kNone) {
        const int c = t.ahead;
        t.ahead = kNone;
        return c;
    }
    if (t.spill_at < t.spill_len)
        return t.spill[t.spill_at++];
    if (t.form == SettingsText::Form::utf8)
        return fgetc(t.f);
    const long cp = read_code_point(t);
    if (cp < 0)
        return EOF;
    spill_utf8(t, (unsigned long)cp);
    return t.spill[t.spill_at++];
}

bool continues(int b) { return (b & 0xC0) == 0x80; }

// One character's bytes, as UTF-8 frames them: a lead byte and the
// continuation bytes it asks for. A byte that starts no character, or a
// character cut short, counts as one all the same. 0 at the end.
int next_char(SettingsText &t, unsigned char (&c)[4])
{
    const int lead = next_byte(t);
    if (lead == EOF)
        return 0;
    c[0] = (unsigned char)lead;
    const int want = utf8_length((unsigned char)lead);
    int n = 1;
    while (n < want) {
        const int b = next_byte(t);
        if (b == EOF)
            break;
        if (!continues(b)) {
            t.ahead = b;
            break;
        }
        c[n++] = (unsigned char)b;
    }
    return n;
}

bool is_line_end(const unsigned char (&c)[4], int n) { return n == 1 && (c[0] == '\n' || c[0] == '\r'); }

// What the zero bytes of a text say of its form. UTF-16 gives every Latin
// character a zero byte, second in UTF-16LE and first in UTF-16BE; a text
// of bytes holds none but by mistake.
struct ZeroPlaces {
    long units = 0;          // pairs of bytes
    long latin[2] = {};      // pairs of one non-zero and one zero byte: zero second, zero first
    bool line_end[2] = {};   // a CR or LF among them
    bool utf8 = true;        // its bytes stand in UTF-8 characters
    int utf8_due = 0;        // continuation bytes still due
};

void count_pair(ZeroPlaces &z, unsigned char a, unsigned char b)
{
    ++z.units;
    const bool zero_second = a && !b, zero_first = !a && b;
    if (!zero_second && !zero_first)
        return;
    const int place = zero_second ? 0 : 1;
    const unsigned char c = zero_second ? a : b;
    ++z.latin[place];
    z.line_end[place] = z.line_end[place] || c == '\r' || c == '\n';
}

void follow_utf8(ZeroPlaces &z, unsigned char b)
{
    if (z.utf8_due > 0 && continues(b)) {
        --z.utf8_due;
        return;
    }
    if (z.utf8_due > 0 || (b >= 0x80 && utf8_length(b) == 1))
        z.utf8 = false; // a character cut short, or a byte that starts none
    z.utf8_due = utf8_length(b) - 1;
}

// The text from where `f` stands to its end; false when a read failed.
bool count_zero_places(FILE *f, ZeroPlaces &z)
{
    unsigned char buf[4096];
    int first = -1; // a pair's first byte, its second not yet read
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            follow_utf8(z, buf[i]);
            if (first < 0) {
                first = buf[i];
            } else {
                count_pair(z, (unsigned char)first, buf[i]);
                first = -1;
            }
        }
    }
    if (z.utf8_due > 0)
        z.utf8 = false;
    return !ferror(f);
}

// Enough Latin characters to be a line of UTF-16 ("LED=[0]" and its line
// end are nine), and a share of the text's characters that no text of
// bytes reaches by chance (random bytes hold one in 128).
constexpr long kSomeLatin = 8;
constexpr long kLatinShare = 16;

enum class Zeros { none, le, be, both };

// UTF-16 of an order: its Latin characters are half the text or, in a text
// that is no UTF-8 (Chinese, say), give its line ends; and the other
// order's are few. A NUL or two in a text of bytes is no UTF-16: read as
// bytes, the lines holding them are named, where read as UTF-16 it would be
// taken as lines of no settings at all. Latin characters of both orders,
// each a share of the text, are UTF-16 whose order changes within it.
Zeros zeros_say(const ZeroPlaces &z)
{
    for (int place = 0; place < 2; ++place) {
        const long mine = z.latin[place], other = z.latin[1 - place];
        const bool mostly_latin = mine * 2 >= z.units, not_utf8 = !z.utf8 && z.line_end[place];
        if (mine > 0 && other * 4 <= mine && (mostly_latin || not_utf8))
            return place == 0 ? Zeros::le : Zeros::be;
    }
    auto share = [&z](long latin) { return latin >= kSomeLatin && latin * kLatinShare >= z.units; };
    if (share(z.latin[0]) && share(z.latin[1]))
        return Zeros::both;
    return Zeros::none;
}

bool starts_with(const unsigned char *head, size_t len, const unsigned char *mark, size_t mark_len)
{
    return len >= mark_len && memcmp(head, mark, mark_len) == 0;
}

const char *const kUtf32 = "a UTF-32 text: save it as UTF-8 or UTF-16";
const char *const kOrderChanges =
    "UTF-16 that cannot be read (its zero bytes change place within it: a byte lost or added): save it again as "
    "UTF-8 or UTF-16";
const char *const kMarkLeZerosBe =
    "UTF-16 that cannot be read (its mark says UTF-16LE, its zero bytes UTF-16BE): save it again as UTF-8 or UTF-16";
const char *const kMarkBeZerosLe =
    "UTF-16 that cannot be read (its mark says UTF-16BE, its zero bytes UTF-16LE): save it again as UTF-8 or UTF-16";

} // namespace

int utf8_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

int utf8_decode(const unsigned char *s, size_t n, unsigned long *cp)
{
    if (n == 0)
        return 0;
    const int len = utf8_length(s[0]);
    if (len == 1) {
        *cp = s[0];
        return s[0] < 0x80 ? 1 : 0;
    }
    if (n < (size_t)len)
        return 0;
    static const unsigned long kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07}, kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    unsigned long v = s[0] & kLeadBits[len];
    for (int i = 1; i < len; ++i) {
        if (!continues(s[i]))
            return 0;
        v = v << 6 | (s[i] & 0x3F);
    }
    if (v < kLeast[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0; // too long a form, past Unicode, or half a UTF-16 pair
    *cp = v;
    return len;
}

const char *settings_text_begin(SettingsText &t, FILE *f)
{
    t = SettingsText{};
    t.f = f;
    unsigned char head[4];
    const size_t len = fread(head, 1, sizeof head, f);
    static const unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF}, kUtf16le[] = {0xFF, 0xFE}, kUtf16be[] = {0xFE, 0xFF},
                               kUtf32le[] = {0xFF, 0xFE, 0, 0}, kUtf32be[] = {0, 0, 0xFE, 0xFF};
    if (starts_with(head, len, kUtf32le, 4) || starts_with(head, len, kUtf32be, 4))
        return kUtf32;
    long mark = 0;
    Zeros marked = Zeros::none;
    if (starts_with(head, len, kUtf8, 3))
        mark = 3;
    else if (starts_with(head, len, kUtf16le, 2))
        mark = 2, marked = Zeros::le;
    else if (starts_with(head, len, kUtf16be, 2))
        mark = 2, marked = Zeros::be;

    ZeroPlaces z;
    if (ferror(f) || fseek(f, mark, SEEK_SET) != 0 || !count_zero_places(f, z) || fseek(f, mark, SEEK_SET) != 0) {
        t.unread = true;
        return nullptr;
    }
    const Zeros said = zeros_say(z);
    if (said == Zeros::both)
        return kOrderChanges;
    if (marked == Zeros::le && said == Zeros::be)
        return kMarkLeZerosBe;
    if (marked == Zeros::be && said == Zeros::le)
        return kMarkBeZerosLe;
    const Zeros order = marked != Zeros::none ? marked : said;
    if (order == Zeros::le)
        t.form = SettingsText::Form::utf16le;
    else if (order == Zeros::be)
        t.form = SettingsText::Form::utf16be;
    return nullptr;
}

bool settings_text_line(SettingsText &t, char (&line)[SETTINGS_LINE_BYTES], SettingsLineCut *cut)
{
    unsigned char c[4];
    int n = next_char(t, c);
    if (n == 0)
        return false;
    ++t.number;
    SettingsLineCut got;
    size_t len = 0, chars = 0;
    for (; n > 0 && !is_line_end(c, n); n = next_char(t, c)) {
        if (chars < SETTINGS_LINE_CHARS) {
            memcpy(line + len, c, (size_t)n);
            len += (size_t)n;
            ++chars;
        } else {
            ++got.dropped;
            got.dropped_eq = got.dropped_eq || (n == 1 && c[0] == '=');
        }
    }
    line[len] = '\0';
    got.length = len;
    if (n == 1 && c[0] == '\r') {
        const int after = next_byte(t);
        if (after != '\n' && after != EOF)
            t.ahead = after;
    }
    if (cut)
        *cut = got;
    return true;
}
