// The settings text's characters and lines as editors save them: UTF-8
// with or without its byte-order mark, or UTF-16 of either byte order
// (handed on as UTF-8); a line ends at CR, LF or CR LF.
#pragma once

#include <cstddef>
#include <cstdio>

// A line holds this many characters; the rest of a longer one is counted,
// not kept.
constexpr size_t SETTINGS_LINE_CHARS = 255;
// A line's bytes: each character is at most four bytes of UTF-8, then the NUL.
constexpr size_t SETTINGS_LINE_BYTES = SETTINGS_LINE_CHARS * 4 + 1;

struct SettingsText {
    enum class Form { utf8, utf16le, utf16be };
    FILE *f = nullptr;
    Form form = Form::utf8;
    unsigned char spill[4] = {}; // the rest of a decoded character's UTF-8 bytes
    int spill_len = 0, spill_at = 0;
    int ahead = -2;        // a byte read past a CR or a character cut short; -2: none
    bool unread = false;   // the medium refused a read or a seek while the form was judged
    int number = 0;        // of the line last read, from 1
    char why[200] = {};    // why the text cannot be read as text
};

// What of a line its text does not show: a NUL ends the text, and what
// does not fit the line is dropped.
struct SettingsLineCut {
    // What follows the first "*/" among the dropped characters, read as
    // what may follow a comment: blanks only, "//" to the line's end, "#"
    // to the line's end, a "/*" left open (after "/* */" comments, if any),
    // or anything else.
    enum class After { blank, slashes, hash, open, more };
    size_t length = 0;       // bytes kept, NULs and what follows them counted
    size_t dropped = 0;      // characters past SETTINGS_LINE_CHARS, line end not counted
    bool dropped_eq = false; // an "=" among them
    bool dropped_close = false; // a "*/" that ends among them
    After after_close = After::blank;
};

// The bytes of the UTF-8 character `lead` starts: 1 for ASCII and for a
// byte that starts none.
int utf8_length(unsigned char lead);
// The whole, valid UTF-8 character at `s` (`n` bytes there): its length,
// its code point in `cp`; 0 when there is none.
int utf8_decode(const unsigned char *s, size_t n, unsigned long *cp);

// Whether a line starts with a key or a title of the settings: `head` is
// its start with blanks and tabs dropped (ASCII, a character past it as
// 0x80, a NUL as itself).
using SettingsKeyStart = bool (*)(const char *head, size_t len);

// Finds the text's form. A byte-order mark is trusted. Without one, the
// text is read three ways (as bytes, as UTF-16LE, as UTF-16BE) and the
// reading that holds its settings' lines (a line that starts with a key or
// a title, or holds "=[") is its form; with none in any, the reading whose
// line ends are most of the text's; a text without a zero byte is bytes.
// UTF-16 is then held strictly: half a character at the end, half a
// surrogate pair, or what a byte lost or added leaves (a line end in the
// other order where the text's own line ends do not stand right, a
// "[value]" in the other order, or structure where a setting's key and
// value stand, outside comments) refuses it whole, as do lines of settings
// in both orders. nullptr, or why the text cannot be read as text (also in
// t.why); `unread` when the medium refused a read or a seek.
const char *settings_text_begin(SettingsText &t, FILE *f, SettingsKeyStart key_start);

// Reads one line of at most SETTINGS_LINE_CHARS characters without its
// line end into `line`; the rest of a longer line is counted in `cut`,
// never taken for a line of its own. A NUL ends the line's text but not the
// line. false at the end of the text.
bool settings_text_line(SettingsText &t, char (&line)[SETTINGS_LINE_BYTES], SettingsLineCut *cut);
