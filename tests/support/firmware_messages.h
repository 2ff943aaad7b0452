// The messages the firmware (and its board) can print, read from their
// sources: for the tests that hold the words a host tool matches on the
// console against what the camera really says, so that a reworded message
// fails a test rather than silently changing what a tool sees.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace testsupport {

// The string literals of a C++ source, adjacent ones joined, comments and
// character literals skipped.
std::vector<std::string> literals(const std::string &src);

// A constant of core/console_words.h: its name and its text.
struct ConsoleWord {
    std::string name, text;
};

// The `inline constexpr char kX[] = "...";` declarations of a
// console_words.h source (adjacent literals joined).
std::vector<ConsoleWord> console_words_of(const std::string &src);

// The names a source writes as console_words' constants: qualified
// (console_words::kX, or through an alias of the namespace, said::kX), or
// bare under a using-declaration or using-directive of it. Comments and
// literals name none.
std::set<std::string> console_words_named(const std::string &src);

// Each line of each string literal of `sources`; a constant of the
// console_words.h source `words_src` only where a source names it, for its
// own literal is no message the firmware prints.
std::vector<std::string> literal_lines_of(const std::string &words_src, const std::vector<std::string> &sources);

// `format` as printed, each %s as `word` and every other conversion as 0.
std::string printed_as(const std::string &format, const std::string &word);

// Every line a string literal of app/, recorder/, core/ and board/sim/ may
// print: its conversions standing for a word, for a path on the card and
// for numbers; and each line as a word that starts a line, a number after it.
const std::vector<std::string> &firmware_messages();

// Each line of each string literal of app/, recorder/, core/ and board/sim/,
// as the source writes it (its conversions unprinted): core/console_words.h's
// constants only where another of those sources names them.
const std::vector<std::string> &firmware_literal_lines();

// True when `message` is a line of a string literal of the firmware's
// sources, whole: the message a console word is held against.
bool firmware_has_message(const std::string &message);

} // namespace testsupport
