// The settings text's lines read by their shape: one table of shapes, what
// may follow a title or a setting's values, "/* */" comments over lines,
// and each setting given once.
#include "app/settings_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "app/settings_file.h"

using namespace settings_keys;

namespace settings_read {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_name(const std::string &s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_name_char); }

bool starts(const std::string &s, size_t at, const char *with) { return s.compare(at, strlen(with), with) == 0; }

std::string without_blanks(const char *text)
{
    std::string s;
    for (const char *c = text; *c; ++c)
        if (!is_blank(*c))
            s += *c;
    return s;
}

// What of a line its text does not show, and what hides it.
struct Hidden {
    bool any, eq;
    bool nul;        // a NUL hides it, not the cut
    bool close;      // a "*/" among what the cut dropped
    SettingsLineCut::After after; // what follows that "*/"
    std::string by;  // "a NUL character" or "255 characters"
};

Hidden hidden_part(const char *line, const SettingsLineCut &cut)
{
    const size_t shown_len = strlen(line);
    if (shown_len < cut.length)
        return {true, memchr(line + shown_len, '=', cut.length - shown_len) || cut.dropped_eq, true,
                cut.dropped_close, cut.after_close, "a NUL character"};
    return {cut.dropped > 0, cut.dropped_eq, false, cut.dropped_close, cut.after_close,
            std::to_string(SETTINGS_LINE_CHARS) + " characters"};
}

// A line as its shape is judged: blanks and tabs count nowhere ("Movie
// Sound =\t[ 1 ]" is "MovieSound=[1]"), and the key or title it starts
// with is the longest one, whatever its letter case ("Photo Mode Capture
// Size" before "PHOTO MODE").
struct Line {
    const char *text; // as read, for the console
    Hidden hidden;
    std::string s;    // blanks and tabs dropped
    int key = -1;     // the key or title it starts with
    std::string rest; // what follows that key
    size_t eq = std::string::npos, open = std::string::npos; // its first "=" and "["
};

// "/* ... */" comments, which may run over lines: the settings file's
// reader's alone.
struct Block {
    bool open = false;
    int line = 0;     // where it opened
    std::string text; // that line, for the console
    bool in_help = false; // opened in help: what follows its "*/" on its line is help again
};
Block block;

// A mode title not taken leaves the lines under it without a known mode:
// until the next title, their per-mode settings are not held against the
// mode in force before it. The settings file's reader's alone.
bool mode_unknown = false;

// Where each setting of the text was taken, by the word it sets (what a
// key without a word does, by its key): a second value for one word would
// undo the first in silence. The settings file's reader's alone.
struct Taken {
    int line;
    std::string text;
};
std::map<int, Taken> taken;

int slot_of(const SettingsKey &k, int index)
{
    constexpr int kKeySlots = 1000; // past every word
    if (k.act == Act::word || k.act == Act::gains)
        return word_in_mode(k, curMode);
    return kKeySlots + index;
}

// How a line ends: read to its end, or in a comment, where nothing is a
// setting and what the cut drops may be dropped.
enum class End { read, comment };

// Follows a "/*" at `at` of `s`: where its "*/" ends, or npos when it runs
// on to the next lines (a comment opened there, for the line `line`).
size_t skip_block(const std::string &s, size_t at, const char *line, bool in_help)
{
    const size_t end = s.find("*/", at + 2);
    if (end != std::string::npos)
        return end + 2;
    block = Block{true, reading.line, line, in_help};
    return std::string::npos;
}

// Whether `s` is UTF-8 throughout.
bool is_utf8(const std::string &s)
{
    const unsigned char *c = (const unsigned char *)s.data(), *end = c + s.size();
    while (c < end) {
        unsigned long cp = 0;
        const int n = utf8_decode(c, (size_t)(end - c), &cp);
        if (n == 0)
            return false;
        c += n;
    }
    return true;
}

// In a text of another encoding (GBK, Shift JIS) a "[" may be a
// character's second byte: named as such, no key or value meant. Empty
// when the "[" at `at` of `s` is no such byte.
std::string foreign_bracket(const std::string &s, size_t at)
{
    if (at == 0 || (unsigned char)s[at - 1] < 0x80 || is_utf8(s))
        return "";
    char byte[8];
    snprintf(byte, sizeof byte, "0x%02X", (unsigned char)s[at - 1]);
    return std::string("a \"[\" after the byte ") + byte +
           ", maybe inside a character of a text not in UTF-8: save it as UTF-8";
}

// Help, on a line of its own or after a setting's ";": anything but a "[",
// where a second setting's value would go unread. "//" and "/* */" in it
// are comments. Why it is not read, empty when it is.
std::string read_help(const std::string &help, const char *line, End *end)
{
    *end = End::read;
    for (size_t at = 0; at < help.size(); ++at) {
        if (starts(help, at, "//")) {
            *end = End::comment;
            return "";
        }
        if (starts(help, at, "/*")) {
            const size_t after = skip_block(help, at, line, true);
            if (after == std::string::npos) {
                *end = End::comment;
                return "";
            }
            at = after - 1;
            continue;
        }
        if (help[at] != '[')
            continue;
        const std::string foreign = foreign_bracket(help, at);
        return !foreign.empty() ? foreign
                                : "a [ in its help (\"" + shown(help) +
                                      "\"): a [value] there would not be read, one setting a line";
    }
    return "";
}

// What may stand after a title (`values` false) or after a setting's
// values: nothing, or a comment ("//" or "#" to the line's end, never
// searched for settings; "/* */", then again what may stand there), and
// after a setting its help after ";". Why something else stands there,
// empty when nothing does.
std::string tail_fault(std::string s, bool values, const char *line, End *end)
{
    *end = End::read;
    for (;;) {
        if (s.empty())
            return "";
        if (s[0] == '#' || starts(s, 0, "//")) {
            *end = End::comment;
            return "";
        }
        if (starts(s, 0, "/*")) {
            const size_t after = skip_block(s, 0, line, false);
            if (after == std::string::npos) {
                *end = End::comment;
                return "";
            }
            s.erase(0, after);
            continue;
        }
        if (values && s[0] == ';')
            return read_help(s.substr(1), line, end);
        return "\"" + shown(s) + "\" after " + (values ? "its value: only help after ; or a comment may follow"
                                                          : "the title");
    }
}

// The writer's text between a line's values i and i + 1, blanks dropped:
// ",GreenGain=" on a gains line.
std::string between_values(const SettingsKey &k, int i)
{
    const std::string line = without_blanks(k.line ? k.line : "");
    size_t at = 0;
    for (int n = 0; n <= i; ++n)
        at = line.find("]", at) + 1;
    return line.substr(at, line.find('[', at) - at);
}

// What stands at `at` of `rest` between two gains, up to the next "[":
// the next gain's name as the writer puts it (",GreenGain="), or a comma
// alone, as a gains line written with its values alone has it. Its
// length; npos for anything else.
size_t gain_separator(const std::string &rest, size_t at, const std::string &name)
{
    if (rest.size() - at > name.size() && same_key(rest.substr(at, name.size()).c_str(), name.c_str()) &&
        rest[at + name.size()] == '[')
        return name.size();
    return starts(rest, at, ",[") ? 1 : std::string::npos;
}

// The "[value]"s after a key's "=" as the writer puts them: one, or a
// gains line's three with each next gain's name, or only a comma, between.
// Why they cannot be read, empty when they can; `end` gets where the last
// one ends.
std::string bracketed(const SettingsKey &k, const std::string &rest, const Hidden &hidden, Values &v, size_t *end)
{
    const int want = k.act == Act::gains ? 3 : 1;
    if (rest.empty() || rest[0] != '[')
        return "no [value] after =";
    size_t at = 0;
    for (;;) {
        const size_t close = rest.find(']', at + 1);
        if (close == std::string::npos)
            return hidden.any ? "its [value] runs past " + hidden.by : "no ] after [value";
        v.item[v.count++] = rest.substr(at + 1, close - at - 1);
        at = *end = close + 1;
        if (v.count == want)
            return "";
        const std::string name = between_values(k, v.count - 1);
        if (rest.find('[', at) == std::string::npos)
            return "three [values] wanted, red, green and blue";
        const size_t separator = gain_separator(rest, at, name);
        if (separator == std::string::npos) {
            const std::string between = rest.substr(at, rest.find('[', at) - at);
            return (between.empty() ? std::string("nothing") : "\"" + shown(between) + "\"") +
                   " before the next gain, not \"" + name + "\" or \",\"";
        }
        at += separator;
    }
}

// ---- the shapes of a line --------------------------------------------------------------------

bool is_line_comment(const std::string &s) { return s[0] == '#' || starts(s, 0, "//"); }

bool is_comment_line(const Line &l) { return is_line_comment(l.s); }

bool is_title(const Line &l) { return acts_as(l.key, Act::title) && (l.rest.empty() || l.rest[0] != '='); }

bool is_setting(const Line &l) { return l.key >= 0 && !l.rest.empty() && l.rest[0] == '='; }

// A name whose "=" lies where the line is cut or past a NUL: it may be a
// setting, unread.
bool is_name_then_hidden(const Line &l) { return l.hidden.eq && is_name(l.s); }

bool starts_with_key(const Line &l) { return l.key >= 0; }

// A "[value]", or a name with "=", that no known key heads.
bool holds_a_value(const Line &l)
{
    return l.open != std::string::npos || (l.eq != std::string::npos && is_name(l.s.substr(0, l.eq)));
}

// Whether the character that ends right before `at` of `s` is one a user
// puts between a key and its value: "=", ":" or "-", or their full-width
// forms.
bool separates(const std::string &s, size_t at)
{
    static const char *const kSeparators[] = {"=", ":", "-", "\xEF\xBC\x9D", "\xEF\xBC\x9A", "\xEF\xBC\x8D"};
    for (const char *sep : kSeparators) {
        const size_t n = strlen(sep);
        if (at >= n && s.compare(at - n, n, sep) == 0)
            return true;
    }
    return false;
}

// A "[" on a line that no key starts, neither right after "=" or another
// separator nor after a name and "=": on words of help (an edited help
// line), not after a key.
bool is_help_with_bracket(const Line &l)
{
    return l.open != std::string::npos && l.open > 0 && !separates(l.s, l.open) &&
           !(l.eq < l.open && is_name(l.s.substr(0, l.eq)));
}

bool anything(const Line &) { return true; }

End no_setting(const Line &) { return End::comment; }

// A line of help holds no "[" (a line with one is no help): its comments
// are followed, nothing else read.
End read_help_line(const Line &l)
{
    End end;
    read_help(l.s, l.text, &end);
    return end;
}

End read_title(const Line &l)
{
    End end;
    const std::string why = tail_fault(l.rest, false, l.text, &end);
    if (!why.empty()) {
        refuse(l.text, why);
        return End::read;
    }
    take_values(kSettingsKeys[l.key], Values{});
    return end;
}

// Whether a setting counts against what the text set: one of a mode the
// text left unknown does not.
bool counted(const SettingsKey &k) { return !(mode_unknown && k.per_mode); }

// A setting taken once: a second value for what an earlier line set is
// named with that line.
std::string set_once(const Line &l, const SettingsKey &k)
{
    if (!counted(k))
        return "";
    const auto it = taken.find(slot_of(k, l.key));
    if (it == taken.end())
        return "";
    return "set already at line " + std::to_string(it->second.line) + " (" + shown(it->second.text) +
           "): one value a setting";
}

End read_setting(const Line &l)
{
    const SettingsKey &k = kSettingsKeys[l.key];
    const std::string rest = l.rest.substr(1);
    Values v;
    size_t values_end = 0;
    End end = End::read;
    std::string why = bracketed(k, rest, l.hidden, v, &values_end);
    if (why.empty())
        why = tail_fault(rest.substr(values_end), true, l.text, &end);
    if (why.empty())
        why = set_once(l, k);
    const int slot = slot_of(k, l.key); // before a title's value moves the mode
    if (why.empty())
        why = take_values(k, v);
    if (!why.empty())
        refuse(l.text, why);
    else if (k.act != Act::title && counted(k))
        taken.emplace(slot, Taken{reading.line, l.text});
    return end;
}

End refuse_hidden_eq(const Line &l)
{
    refuse(l.text, "its = lies past " + l.hidden.by);
    return End::read;
}

// A key and then something other than "=[value]": named by what stands
// after it.
End refuse_after_key(const Line &l)
{
    const std::string key = l.s.substr(0, l.s.size() - l.rest.size());
    if (l.eq != std::string::npos && (l.open == std::string::npos || l.eq < l.open))
        refuse(l.text, "unknown key \"" + shown(l.s.substr(0, l.eq)) + "\"");
    else if (l.open != std::string::npos) {
        const std::string between = l.s.substr(key.size(), l.open - key.size());
        refuse(l.text, between.empty() ? "no = before [value]"
                                       : "\"" + shown(between) + "\" between the key and [value], not =");
    } else {
        refuse(l.text,
               l.rest.empty() ? "no =[value] after the key" : "\"" + shown(l.rest) + "\" after the key, not =[value]");
    }
    return End::read;
}

// Help holds no "[": a [value] there would go unread.
End refuse_help_bracket(const Line &l)
{
    const std::string foreign = foreign_bracket(l.s, l.open);
    refuse(l.text, !foreign.empty() ? foreign
                                    : "a [ on a line of help, which holds no key: a [value] there would not be read");
    return End::read;
}

End refuse_unknown(const Line &l)
{
    const size_t end = l.open != std::string::npos && (l.eq == std::string::npos || l.open < l.eq) ? l.open : l.eq;
    const std::string foreign = end == l.open ? foreign_bracket(l.s, end) : "";
    if (!foreign.empty())
        refuse(l.text, foreign);
    else
        refuse(l.text, end == 0 ? "no key before [value]" : "unknown key \"" + shown(l.s.substr(0, end)) + "\"");
    return End::read;
}

// The shapes a line can have, tried in this order: the first that fits
// reads it and says whether the line ends in a comment. Blank lines, and
// the lines of a "/* */" comment, never come here.
struct Shape {
    const char *is;
    bool (*fits)(const Line &);
    End (*read)(const Line &);
};
const Shape kShapes[] = {
    {"a comment: # or //, at any length", is_comment_line, no_setting},
    {"a title: picks the mode, when nothing or only a comment follows it", is_title, read_title},
    {"a setting: a key, =, its [value]s, then nothing, a comment or help after ;", is_setting, read_setting},
    {"a name whose = a NUL or the line's end hides: refused", is_name_then_hidden, refuse_hidden_eq},
    {"a key, then anything else: refused", starts_with_key, refuse_after_key},
    {"help holding a [, no = or other separator right before it: refused", is_help_with_bracket,
     refuse_help_bracket},
    {"a [value], or a name and =, without a known key: refused", holds_a_value, refuse_unknown},
    {"help: no key at its start and no [value]", anything, read_help_line},
};

// The longest key or title `s` starts with, whatever its letter case; -1
// when none. `len` gets its length.
int key_at_start(const char *s, size_t n, size_t *len)
{
    int found = -1;
    *len = 0;
    for (int i = 0; i < SETTINGS_KEY_COUNT; ++i) {
        const char *k = kSettingsKeys[i].key;
        size_t j = 0;
        while (k[j] && j < n && lower_case(k[j]) == lower_case(s[j]))
            ++j;
        if (!k[j] && j > *len)
            found = i, *len = j;
    }
    return found;
}

Line line_of(const char *text, const Hidden &hidden, std::string s)
{
    Line l{text, hidden, std::move(s)};
    size_t len = 0;
    l.key = key_at_start(l.s.data(), l.s.size(), &len);
    l.rest = l.s.substr(len);
    l.eq = l.s.find('=');
    l.open = l.s.find('[');
    return l;
}

// What of a line a "/* */" comment leaves: the part after its "*/", or
// nothing while it runs on; the "/*" that starts the line is followed too.
std::string outside_block(std::string s, const char *line)
{
    for (;;) {
        if (block.open) {
            const size_t end = s.find("*/");
            if (end == std::string::npos)
                return "";
            block.open = false;
            s.erase(0, end + 2);
        }
        if (!starts(s, 0, "/*"))
            return s;
        block = Block{true, reading.line, line};
        s.erase(0, 2);
    }
}

// One line as its shape read it: how it ends, and the key or title it
// starts with (-1: none).
struct Read {
    End end;
    int key;
};

// One line's text as far as it shows, its line end already removed, read
// by its shape.
Read parse_shown(const char *line, const Hidden &hidden)
{
    const std::string s = outside_block(without_blanks(line), line);
    if (block.open && s.empty())
        return {End::comment, -1};
    if (s.empty())
        return {End::read, -1};
    const Line l = line_of(line, hidden, s);
    // A line with no "=" before its first "[" shows as the key text collected.
    if (l.eq == std::string::npos || l.open < l.eq)
        printf("%s\r\n", l.s.c_str());
    for (const Shape &shape : kShapes)
        if (shape.fits(l))
            return {shape.read(l), l.key};
    return {End::read, l.key};
}

// Whether what the cut dropped of a line that ends in a comment is
// comment too. A "*/" there ends the comment open at the cut; what follows
// it is judged as after any comment: nothing, "//", "#" (not in help, where
// it is a character), or a "/*" that runs on are comment; anything else
// lies past the cut, unread.
bool cut_in_comment(const Hidden &hidden, End end, const char *line)
{
    if (end != End::comment || hidden.nul)
        return false;
    if (!block.open || !hidden.close)
        return true;
    using After = SettingsLineCut::After;
    const bool help = block.in_help && block.line == reading.line;
    block.open = false;
    switch (hidden.after) {
    case After::blank:
    case After::slashes:
        return true;
    case After::hash:
        return !help;
    case After::open:
        block = Block{true, reading.line, line, help};
        return true;
    case After::more:
        return false;
    }
    return false;
}

bool is_mode_title(int key) { return acts_as(key, Act::title) && kSettingsKeys[key].word >= 0; }

} // namespace

// A line whose text a NUL ends early, or that the line buffer cuts, is not
// taken whatever its shown part is: what it hides may be a setting (one
// indented past the cut, or behind a NUL at its start) or a title. Only a
// comment may run past the cut, read whole.
void parse_line(const char *line, const SettingsLineCut &cut)
{
    const Hidden hidden = hidden_part(line, cut);
    const int refused = reading.refused;
    const Read read = parse_shown(line, hidden);
    const bool whole = cut_in_comment(hidden, read.end, line);
    if (cut.dropped && !whole)
        printf("======syscfg2.txt line %d: longer than %zu characters, %zu ignored\n", reading.line,
               SETTINGS_LINE_CHARS, cut.dropped);
    if (hidden.any && reading.refused == refused && !whole)
        refuse(line, "what lies past " + hidden.by + " is not read");
    if (is_mode_title(read.key))
        mode_unknown = reading.refused != refused;
}

// A "/*" no "*/" closes would leave every line after it unread: named by
// the line that opened it.
void lines_end(void)
{
    if (!block.open)
        return;
    reading.line = block.line;
    refuse(block.text.c_str(), "a /* comment that no */ closes: the lines after it would not be read");
}

void lines_begin(void)
{
    block = Block{};
    mode_unknown = false;
    taken.clear();
}

bool line_starts_with_key(const char *head, size_t n)
{
    size_t len;
    return key_at_start(head, n, &len) >= 0;
}

} // namespace settings_read
