// The settings text's characters and lines as editors save them: UTF-8
// with or without its byte-order mark, or UTF-16 of either byte order
// (handed on as UTF-8); a line ends at CR, LF or CR LF.
#pragma once

#include <cstddef>
#include <cstdio>

// The first bytes of a text, which its form is judged by.
constexpr int SETTINGS_TEXT_HEAD = 1024;

struct SettingsText {
    enum class Form { utf8, utf16le, utf16be };
    FILE *f = nullptr;
    Form form = Form::utf8;
    unsigned char head[SETTINGS_TEXT_HEAD] = {}; // the bytes read to find the form, not yet handed on
    int head_len = 0, head_at = 0;
    unsigned char spill[4] = {}; // the rest of a decoded character's UTF-8 bytes
    int spill_len = 0, spill_at = 0;
    long unit_ahead = -1; // a UTF-16 unit read past a lone surrogate
    int ahead = -2;       // a character read past a CR; -2: none
    bool half_unit = false; // the UTF-16 text ended in half a character
    int number = 0;         // of the line last read, from 1
};

// What of a line its text does not show: a NUL ends the text, and what
// does not fit the buffer is dropped.
struct SettingsLineCut {
    size_t length = 0;       // characters kept, NULs and what follows them counted
    size_t dropped = 0;      // characters past the buffer, line end not counted
    bool dropped_eq = false; // an "=" among them
};

// Reads the text's byte-order mark or, without one, finds UTF-16 by its
// zero bytes: the high bytes of the Latin characters that settings are
// written in, at one place of every two bytes. nullptr, or why the text
// cannot be read as text (a UTF-32 mark: no editor is asked for it, and
// read as UTF-16 it would be taken as empty lines).
const char *settings_text_begin(SettingsText &t, FILE *f);

// Reads one line of at most size - 1 characters without its line end into
// `line`; the rest of a longer line is counted in `cut`, never taken for a
// line of its own. A NUL ends the line's text but not the line. false at
// the end of the text.
bool settings_text_line(SettingsText &t, char *line, size_t size, SettingsLineCut *cut);
