// The settings text's characters and lines: its form found from its mark
// or from which reading of its bytes holds its settings, UTF-16 held
// strictly and decoded to UTF-8, lines cut by characters, and the three
// line ends editors write.
#include "app/settings_text.h"

#include <cstring>
#include <string>

namespace {

constexpr int kNone = -2; // no byte waiting (EOF is -1)

bool is_utf16(SettingsText::Form form) { return form != SettingsText::Form::utf8; }

// One UTF-16 unit, -1 at the end. The form's judge has found the text
// whole: an even count of bytes, its surrogates in pairs.
long read_unit(SettingsText &t)
{
    const int a = fgetc(t.f);
    const int b = a == EOF ? EOF : fgetc(t.f);
    if (b == EOF)
        return -1;
    return t.form == SettingsText::Form::utf16le ? (long)(a | b << 8) : (long)(a << 8 | b);
}

bool high_surrogate(unsigned long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(unsigned long u) { return u >= 0xDC00 && u <= 0xDFFF; }

long read_code_point(SettingsText &t)
{
    const long u = read_unit(t);
    if (u < 0 || !high_surrogate((unsigned long)u))
        return u;
    const long low = read_unit(t);
    return low < 0 ? -1 : 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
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
    if (!is_utf16(t.form))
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

// Follows what stands after a "*/" past the cut, a character at a time:
// the lines' reader judges it as what follows a comment.
struct AfterClose {
    using After = SettingsLineCut::After;
    After what = After::blank;
    bool slash = false; // a "/" waiting for its second character
    bool star = false;  // inside "/*": a "*" waiting for its "/"

    void feed(const unsigned char (&c)[4], int n)
    {
        const char one = n == 1 ? (char)c[0] : '\0'; // past ASCII: none of the marks
        if (what == After::open) {
            if (star && one == '/')
                what = After::blank;
            star = what == After::open && one == '*';
            return;
        }
        if (what != After::blank)
            return;
        if (slash) {
            slash = false;
            what = one == '/' ? After::slashes : one == '*' ? After::open : After::more;
            star = false;
        } else if (one == '/') {
            slash = true;
        } else if (one == '#') {
            what = After::hash;
        } else if (one != ' ' && one != '\t') {
            what = After::more;
        }
    }

    After end() const { return slash ? After::more : what; }
};

// ---- the form's judge --------------------------------------------------------------------------

// Longer than any key or title, blanks dropped.
constexpr size_t kProbeHead = 64;
// A character past ASCII in a probed line's head: part of no key.
constexpr char kPastAscii = (char)0x80;

// One reading of the text's bytes: the line ends and the lines of a
// setting's shape it shows. Comments hold none: "/* */" over lines, and
// "//" or "#" (at a line's start, after a value or a comment) to the
// line's end, as the lines' reader takes them, blanks dropped.
struct Probe {
    SettingsKeyStart key_start;
    long line_ends = 0;
    long settings = 0;
    std::string head;         // the line so far, blanks dropped, up to kProbeHead
    bool eq = false;          // the last character kept was "="
    bool eq_open = false;     // the line holds "=" then "["
    bool past_values = false; // the line holds ";", "#" or "/": its help or comment may follow
    bool was_settings = false; // the line that ended last is of a setting's shape
    bool in_block = false;    // inside "/* */"
    bool line_comment = false; // inside "//" or "#", to the line's end
    bool slash = false;       // the last character was a "/" that may start a comment
    bool star = false;        // inside "/* */", the last character was "*"
    unsigned long last = 0;   // the last character outside comments ("/" for a "*/"), 0 at the line's start

    bool in_comment() const { return in_block || line_comment; }

    void end_line()
    {
        was_settings = eq_open || (!head.empty() && key_start(head.data(), head.size()));
        if (was_settings)
            ++settings;
        head.clear();
        eq = eq_open = past_values = line_comment = slash = star = false;
        last = 0;
    }

    // Whether `cp` ended a line.
    bool feed(unsigned long cp)
    {
        if (cp == '\r' || cp == '\n') {
            ++line_ends;
            end_line();
            return true;
        }
        if (cp == ' ' || cp == '\t' || line_comment)
            return false;
        if (in_block) {
            if (star && cp == '/')
                in_block = false, last = '/';
            star = in_block && cp == '*';
            return false;
        }
        const bool after_slash = slash;
        slash = false;
        if (after_slash && (cp == '/' || cp == '*')) {
            line_comment = cp == '/';
            in_block = cp == '*';
            return false;
        }
        if (cp == '#' && (last == 0 || last == ']' || last == '/')) {
            line_comment = true;
            return false;
        }
        slash = cp == '/';
        last = cp;
        if (head.size() < kProbeHead)
            head += cp < 0x80 ? (char)cp : kPastAscii;
        eq_open = eq_open || (eq && cp == '[');
        eq = cp == '=';
        past_values = past_values || cp == ';' || cp == '#' || cp == '/';
        return false;
    }
};

// What a byte lost or added leaves in UTF-16: from there on every ASCII
// character stands in the other byte order, 'x' as U+7800. The structure
// of a settings line come loose that way gives the shift away: a line end
// (U+0A00, no character; U+0D00, Malayalam's, where the line holding it
// does not end in the text's own order or other ASCII in the other order
// stands beside it), a "[value]" (U+5B00 ... U+5D00), or a blank, "=",
// ",", ":" or a digit but 0 where a setting's key and values stand ("=["
// also reads as a setting in the other order). A lone such character in a
// comment or in help is a character (U+5B00 is a name, U+2000 a space).
constexpr char kStructure[] = " \t=[],;:123456789";
constexpr size_t kValueMax = 19; // characters in a value's brackets

std::string structure_name(char c)
{
    switch (c) {
    case '\r':
        return "CR";
    case '\n':
        return "LF";
    case '\t':
        return "a tab";
    case ' ':
        return "a blank";
    default:
        return std::string("\"") + c + "\"";
    }
}

std::string units_named(const std::string &ascii)
{
    std::string s;
    for (const char c : ascii) {
        char unit[16];
        snprintf(unit, sizeof unit, "%sU+%04X", s.empty() ? "" : " ", (unsigned)(unsigned char)c << 8);
        s += unit;
    }
    return s;
}

// The text read as UTF-16 of one order, with where it breaks first.
struct Utf16Reading {
    bool le;
    Probe probe;
    long high_at = -1;  // a high surrogate waiting for its low half
    long fault_at = -1; // the byte where it first breaks
    std::string fault;  // how
    std::string run;    // ASCII characters standing in the other order one after another
    long run_at = -1;   // where the run starts
    long maybe_at = -1; // a structure character in the other order where this line's settings would stand
    char maybe = 0;
    long cr_at = -1;      // a U+0D00 whose line has not yet ended in this order
    bool cr_next = false; // the unit right after that U+0D00 is the next

    void broken(long at, const std::string &how)
    {
        if (fault_at < 0 || at < fault_at)
            fault_at = at, fault = how;
    }

    void in_other_order(long at, const std::string &what, const std::string &ascii)
    {
        broken(at, what + " in the other byte order, " + units_named(ascii) + ",");
    }

    void shifted_cr() { in_other_order(cr_at, structure_name('\r'), "\r"); }

    // Follows the characters in the other order: `u` at byte `at`.
    void follow_shift(long at, unsigned long u)
    {
        const unsigned long high = u >> 8;
        const bool other = (u & 0xFF) == 0 && high >= '\t' && high <= '~';
        if (cr_next && other)
            shifted_cr();
        cr_next = false;
        if (!other) {
            run.clear();
            return;
        }
        const char c = (char)high;
        if (c == '\n' || (c == '\r' && !run.empty()))
            return in_other_order(at, structure_name(c), std::string(1, c));
        if (c == '\r') {
            if (cr_at < 0)
                cr_at = at;
            cr_next = true;
            return;
        }
        if (run.empty())
            run_at = at;
        run += c;
        const size_t open = run.rfind('[');
        if (c == ']' && open != std::string::npos && run.size() - open >= 3 && run.size() - open <= kValueMax + 2)
            in_other_order(run_at + 2 * (long)open, "a [value]", run.substr(open));
        else if (!probe.past_values && !probe.in_comment() && maybe_at < 0 && strchr(kStructure, c))
            maybe_at = at, maybe = c;
    }

    // A line ended: its structure character in the other order gives a
    // shift away when the line is a setting's.
    void line_ended()
    {
        if (maybe_at >= 0 && probe.was_settings)
            in_other_order(maybe_at, structure_name(maybe), std::string(1, maybe));
        maybe_at = -1;
    }

    void pair(long at, unsigned char a, unsigned char b)
    {
        const unsigned long u = le ? (unsigned long)(a | b << 8) : (unsigned long)(a << 8 | b);
        if (high_at >= 0 && !low_surrogate(u)) {
            broken(high_at, "half of a surrogate pair");
            high_at = -1;
        }
        if (high_surrogate(u)) {
            high_at = at;
            return;
        }
        if (low_surrogate(u) && high_at < 0) {
            broken(at, "half of a surrogate pair");
            probe.feed(0xFFFD);
            return;
        }
        follow_shift(at, u);
        if (probe.feed(high_at >= 0 ? 0x10000 : u)) {
            cr_at = -1; // its line ended in this order: a character
            line_ended();
        }
        high_at = -1;
    }

    void end(long size)
    {
        if (high_at >= 0)
            broken(high_at, "half of a surrogate pair");
        if (size % 2)
            broken(size - 1, "half a character");
        if (cr_at >= 0)
            shifted_cr();
        probe.end_line();
        line_ended();
    }
};

struct Readings {
    Probe bytes;
    Utf16Reading le, be;
    bool zero = false; // a zero byte anywhere
    long size = 0;     // bytes after the mark
};

// Reads the text from where `f` stands to its end; false when a read failed.
bool read_all(FILE *f, Readings &r)
{
    unsigned char buf[4096];
    int first = -1; // a pair's first byte, its second not yet read
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) {
        for (size_t i = 0; i < got; ++i, ++r.size) {
            const unsigned char b = buf[i];
            r.zero = r.zero || b == 0;
            r.bytes.feed(b < 0x80 ? b : 0x80);
            if (first < 0) {
                first = b;
                continue;
            }
            r.le.pair(r.size - 1, (unsigned char)first, b);
            r.be.pair(r.size - 1, (unsigned char)first, b);
            first = -1;
        }
    }
    r.bytes.end_line();
    r.le.end(r.size);
    r.be.end(r.size);
    return !ferror(f);
}

bool starts_with(const unsigned char *head, size_t len, const unsigned char *mark, size_t mark_len)
{
    return len >= mark_len && memcmp(head, mark, mark_len) == 0;
}

const char *say(SettingsText &t, const std::string &why)
{
    snprintf(t.why, sizeof t.why, "%s", why.c_str());
    return t.why;
}

const char *const kSaveAgain = ": save it again as UTF-8 or UTF-16";

const char *unreadable(SettingsText &t, const std::string &why)
{
    return say(t, "UTF-16 that cannot be read (" + why + ")" + kSaveAgain);
}

const char *order_name(bool le) { return le ? "UTF-16LE" : "UTF-16BE"; }

// UTF-16 of the order `mine` when it is whole; why not when it is not.
const char *take_utf16(SettingsText &t, const Utf16Reading &mine, const Utf16Reading &other, long mark)
{
    if (other.probe.settings > 0)
        return unreadable(t, mine.probe.settings > 0
                                 ? "its lines of settings stand in both byte orders: a byte lost or added"
                                 : std::string("its mark says ") + order_name(mine.le) + ", its lines " +
                                       order_name(other.le));
    if (mine.fault_at >= 0)
        return unreadable(t, mine.fault + " at byte " + std::to_string(mine.fault_at + mark) +
                                 ": a byte lost or added");
    t.form = mine.le ? SettingsText::Form::utf16le : SettingsText::Form::utf16be;
    return nullptr;
}

// Without a mark: the reading that holds the settings' lines. Lines of
// settings in both UTF-16 orders are a text whose bytes shifted; a text of
// bytes with a NUL or two stays bytes, its lines holding them named.
const char *judge_unmarked(SettingsText &t, const Readings &r)
{
    if (!r.zero)
        return nullptr;
    const long bytes = r.bytes.settings, le = r.le.probe.settings, be = r.be.probe.settings;
    if (le > 0 && be > 0)
        return take_utf16(t, r.le, r.be, 0);
    if (bytes > 0 && bytes >= le + be)
        return nullptr;
    if (le > 0 || be > 0)
        return le > 0 ? take_utf16(t, r.le, r.be, 0) : take_utf16(t, r.be, r.le, 0);
    // No settings in any reading: the line ends decide, when one order's
    // are most of the text's line-end bytes.
    const long le_ends = r.le.probe.line_ends, be_ends = r.be.probe.line_ends;
    if (le_ends > 0 && be_ends > 0)
        return unreadable(t, "its line ends stand in both byte orders: a byte lost or added");
    const Utf16Reading &ends = le_ends > 0 ? r.le : r.be;
    if (ends.probe.line_ends * 2 > r.bytes.line_ends)
        return take_utf16(t, ends, ends.le ? r.be : r.le, 0);
    return nullptr;
}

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

const char *settings_text_begin(SettingsText &t, FILE *f, SettingsKeyStart key_start)
{
    t = SettingsText{};
    t.f = f;
    unsigned char head[4];
    const size_t len = fread(head, 1, sizeof head, f);
    static const unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF}, kUtf16le[] = {0xFF, 0xFE}, kUtf16be[] = {0xFE, 0xFF},
                               kUtf32le[] = {0xFF, 0xFE, 0, 0}, kUtf32be[] = {0, 0, 0xFE, 0xFF};
    if (starts_with(head, len, kUtf32le, 4) || starts_with(head, len, kUtf32be, 4))
        return say(t, "a UTF-32 text: save it as UTF-8 or UTF-16");
    long mark = 0;
    if (starts_with(head, len, kUtf8, 3))
        mark = 3;
    else if (starts_with(head, len, kUtf16le, 2) || starts_with(head, len, kUtf16be, 2))
        mark = 2;

    Readings r{Probe{key_start}, Utf16Reading{true, Probe{key_start}}, Utf16Reading{false, Probe{key_start}}};
    if (ferror(f) || fseek(f, mark, SEEK_SET) != 0 || !read_all(f, r) || fseek(f, mark, SEEK_SET) != 0) {
        t.unread = true;
        return nullptr;
    }
    if (mark == 3)
        return nullptr; // UTF-8, as its mark says
    if (mark == 2)
        return head[0] == 0xFF ? take_utf16(t, r.le, r.be, mark) : take_utf16(t, r.be, r.le, mark);
    return judge_unmarked(t, r);
}

bool settings_text_line(SettingsText &t, char (&line)[SETTINGS_LINE_BYTES], SettingsLineCut *cut)
{
    unsigned char c[4];
    int n = next_char(t, c);
    if (n == 0)
        return false;
    ++t.number;
    SettingsLineCut got;
    AfterClose after;
    size_t len = 0, chars = 0;
    bool star = false; // the character before was "*"
    for (; n > 0 && !is_line_end(c, n); n = next_char(t, c)) {
        const bool one = n == 1;
        if (chars < SETTINGS_LINE_CHARS) {
            memcpy(line + len, c, (size_t)n);
            len += (size_t)n;
            ++chars;
        } else {
            ++got.dropped;
            got.dropped_eq = got.dropped_eq || (one && c[0] == '=');
            if (got.dropped_close)
                after.feed(c, n);
            else if (star && one && c[0] == '/')
                got.dropped_close = true;
        }
        star = one && c[0] == '*';
    }
    line[len] = '\0';
    got.length = len;
    got.after_close = after.end();
    if (n == 1 && c[0] == '\r') {
        const int after = next_byte(t);
        if (after != '\n' && after != EOF)
            t.ahead = after;
    }
    if (cut)
        *cut = got;
    return true;
}
