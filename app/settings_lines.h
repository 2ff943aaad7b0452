// The settings text's reader in two parts: settings_read.cpp takes a
// line's values into the record and names the lines not taken;
// settings_lines.cpp reads each line by its shape. Theirs alone.
#pragma once

#include <cstddef>
#include <string>

#include "app/settings_keys.h"
#include "app/settings_text.h"

namespace settings_read {

// The bracketed values of a line, as many as its key takes.
struct Values {
    std::string item[3];
    int count = 0;
};

// The line being read, and the lines of the text not taken: written by
// both parts as the text is read, from fileRead's start.
struct Reading {
    int line = 0;
    int refused = 0;
};
extern Reading reading;

// settings_read.cpp
// A line's text as the console names it, short and printable.
std::string shown(const std::string &text);
// Names the line being read as not taken, and why.
void refuse(const char *line, const std::string &why);
// Applies a key's values; why they are not taken, empty when they are.
std::string take_values(const settings_keys::SettingsKey &k, const Values &v);

// settings_lines.cpp
// A new text: no comment open, no setting taken yet.
void lines_begin(void);
// Reads one line, its line end removed, by its shape; `cut` is what its
// text does not show.
void parse_line(const char *line, const SettingsLineCut &cut);
// The text's end: a "/*" that no "*/" closed is named.
void lines_end(void);
// Whether a line's start (blanks dropped) is a key or a title.
bool line_starts_with_key(const char *head, size_t n);

} // namespace settings_read
