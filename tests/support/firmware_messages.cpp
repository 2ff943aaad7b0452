/*
 * Reads the firmware's sources as text and pulls out the lines their string literals can print.
 * literals() scans a source for string literals, joining adjacent ones and skipping comments and
 * character literals. tokens() splits comment-free code into names, "::", quoted literals and
 * single characters; console_words_of() and console_words_named() match those tokens against the
 * constant declarations of the console words' header and against the names other sources use for
 * them. literal_lines_of() joins the two, so a constant's text counts only where some source names
 * it. The public lists are read from disk once, on first call, into function statics that every
 * later call shares.
 */
#include "tests/support/firmware_messages.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

// Walks `src` once with its own scanner; `out` gets one entry per run of adjacent string literals,
// with their escapes decoded.
std::vector<std::string> literals(const std::string &src)
{
    std::vector<std::string> out;
    std::string joined;
    bool open = false; // `joined` may take the next literal
    for (size_t i = 0; i < src.size();) {
        if (src.compare(i, 2, "//") == 0) {
            // A line comment runs up to the newline, and the newline goes to the else branch as
            // whitespace, which does not close an open run: "a" followed by a // comment and then
            // "b" on the next line still join into "ab".
            i = std::min(src.find('\n', i), src.size());
        } else if (src.compare(i, 2, "/*") == 0) {
            // For an unterminated block comment, find gives npos, min clamps it to the size, and
            // the +2 puts i past the end, so the loop stops.
            i = std::min(src.find("*/", i + 2), src.size()) + 2;
        } else if (src[i] == '"' || src[i] == '\'') {
            // The opening quote decides which quote ends the literal, so a double quote inside
            // single quotes, or a single quote inside double quotes, is plain text.
            const char quote = src[i++];
            std::string lit;
            for (; i < src.size() && src[i] != quote; i++) {
                // A backslash that is the very last character of `src` is kept as itself rather
                // than read past the end.
                if (src[i] != '\\' || i + 1 == src.size()) {
                    lit += src[i];
                    continue;
                }
                // n, r and t become their control characters, and any other escaped character
                // stands for itself: a backslash before a quote gives the quote, and a doubled
                // backslash gives one backslash.
                const char e = src[++i];
                lit += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            }
            // Steps over the closing quote; if the literal ran to the end, i goes past the size
            // and the loop ends.
            i++;
            // Character literals are scanned only so that their contents cannot open a string;
            // they add nothing and leave a pending run as it was.
            if (quote == '\'')
                continue;
            // Continues the pending run or starts a new one, so "aliased " "word" yields "aliased
            // word".
            joined = open ? joined + lit : lit;
            open = true;
        } else {
            // Any other non-space character, such as ')' or ';', ends the run: puts("a");
            // puts("b"); gives two entries.
            if (open && !isspace((unsigned char)src[i])) {
                out.push_back(joined);
                open = false;
            }
            i++;
        }
    }
    // A run still open when the source ends is kept too.
    if (open)
        out.push_back(joined);
    return out;
}

// Copies `format` and replaces each conversion: %s with `word`, %% with a single %, and every
// other listed conversion with 0, so "%.2f s of %s" with "x" gives "0 s of x".
std::string printed_as(const std::string &format, const std::string &word)
{
    std::string out;
    for (size_t i = 0; i < format.size(); i++) {
        // The conversion character is the first one after the position that is no flag, width,
        // precision, star or length letter: u in "%llu", d in "%04d", x in "%#x".
        const size_t conv = format.find_first_not_of("-+ #0123456789.*hlzjtL", i + 1);
        // A % whose conversion is not in the list, such as %p, is copied as written, and so are
        // the characters after it.
        if (format[i] != '%' || conv == std::string::npos || !strchr("diouxXeEfgGcs%", format[conv])) {
            out += format[i];
            continue;
        }
        out += format[conv] == '%' ? "%" : format[conv] == 's' ? word : "0";
        // Resumes after the conversion character, so its flags, width and length letters are not
        // copied.
        i = conv;
    }
    return out;
}

namespace {

// `src` with its comments blanked; its literals kept.
std::string without_comments(const std::string &src)
{
    // Works on a copy and turns comment characters into spaces, so the rest of the text keeps its
    // positions and line breaks.
    std::string out = src;
    for (size_t i = 0; i < out.size();) {
        if (out.compare(i, 2, "//") == 0) {
            const size_t end = std::min(out.find('\n', i), out.size());
            // Only the comment's own characters are blanked; the newline stays.
            std::fill(out.begin() + (long)i, out.begin() + (long)end, ' ');
            i = end;
        } else if (out.compare(i, 2, "/*") == 0) {
            const size_t close = out.find("*/", i + 2);
            const size_t end = close == std::string::npos ? out.size() : close + 2;
            std::replace_if(out.begin() + (long)i, out.begin() + (long)end, [](char c) { return c != '\n'; }, ' ');
            i = end;
        } else if (out[i] == '"' || out[i] == '\'') {
            const char quote = out[i++];
            for (; i < out.size() && out[i] != quote; i++)
                if (out[i] == '\\')
                    i++;
            i++;
        } else {
            i++;
        }
    }
    return out;
}

// The code's tokens: names, "::", literals as the source writes them
// (quotes and all) and single characters; comments left out.
std::vector<std::string> tokens(const std::string &src)
{
    // Tokenizes the blanked copy, so a name written only in a comment never becomes a token.
    const std::string code = without_comments(src);
    std::vector<std::string> out;
    for (size_t i = 0; i < code.size();) {
        const unsigned char c = (unsigned char)code[i];
        size_t end = i + 1;
        if (isspace(c)) {
            i++;
            continue;
        }
        if (c == '"' || c == '\'') {
            // A quoted literal is one token from its quote to the matching quote, escaped quotes
            // included; min stops an unterminated one at the end of the text.
            for (; end < code.size() && code[end] != (char)c; end++)
                if (code[end] == '\\')
                    end++;
            end = std::min(end + 1, code.size());
        } else if (isalpha(c) || c == '_') {
            while (end < code.size() && (isalnum((unsigned char)code[end]) || code[end] == '_'))
                end++;
        } else if (code.compare(i, 2, "::") == 0) {
            // "::" is one token, so a qualified name is matched as three consecutive tokens.
            end = i + 2;
        }
        out.push_back(code.substr(i, end - i));
        i = end;
    }
    return out;
}

// Only double-quoted tokens count; a character literal such as 'a' does not.
bool is_string(const std::string &token) { return !token.empty() && token[0] == '"'; }

const char kWordsSpace[] = "console_words";

// Whether `t` names the console words' namespace at `at` (after a leading
// "::"); `next` then gets the token after it.
bool words_space_at(const std::vector<std::string> &t, size_t at, size_t *next)
{
    // An optional leading "::" lets ::console_words match as well.
    if (at < t.size() && t[at] == "::")
        at++;
    if (at >= t.size() || t[at] != kWordsSpace)
        return false;
    *next = at + 1;
    return true;
}

} // namespace

// Matches constexpr, char, a name, [, ], = and then one or more string tokens ending in ;. An
// inline before constexpr is never examined, and a declaration of another type, such as constexpr
// bool, fails the char check.
std::vector<ConsoleWord> console_words_of(const std::string &src)
{
    std::vector<ConsoleWord> out;
    const std::vector<std::string> t = tokens(src);
    // constexpr char NAME [ ] = "..." "..." ;
    for (size_t i = 0; i + 6 < t.size(); i++) {
        if (t[i] != "constexpr" || t[i + 1] != "char" || t[i + 3] != "[" || t[i + 4] != "]" || t[i + 5] != "=")
            continue;
        std::string joined;
        size_t end = i + 6;
        // The string tokens are still quoted and escaped as the source writes them; joining them
        // with spaces and passing the result to literals() decodes them and merges them into one
        // text.
        for (; end < t.size() && is_string(t[end]); end++)
            joined += t[end] + " ";
        // At least one string and a closing ; are required, so at(0) always finds a literal.
        if (end > i + 6 && end < t.size() && t[end] == ";")
            out.push_back({t[i + 2], literals(joined).at(0)});
    }
    return out;
}

// Collects the namespace's spellings and whether a using-directive is present in one pass, then
// finds the qualified and bare names in two more passes over the same tokens.
std::set<std::string> console_words_named(const std::string &src)
{
    const std::vector<std::string> t = tokens(src);
    // What stands for the namespace (it and its aliases), and whether a
    // using-directive lets the source write every name bare.
    std::set<std::string> spaces{kWordsSpace};
    bool all_bare = false;
    size_t next = 0;
    for (size_t i = 0; i + 1 < t.size(); i++) {
        // namespace said = console_words; adds `said` as another spelling of the namespace; an
        // alias of any other namespace fails words_space_at and is ignored.
        if (t[i] == "namespace" && i + 3 < t.size() && t[i + 2] == "=" &&
            words_space_at(t, i + 3, &next) && next < t.size() && t[next] == ";")
            spaces.insert(t[i + 1]);
        // using namespace console_words; lets every bare token count as a constant's name.
        if (t[i] == "using" && t[i + 1] == "namespace" && words_space_at(t, i + 2, &next))
            all_bare = true;
    }
    // Qualified names; those of a using-declaration are written bare after it.
    std::set<std::string> named, bare;
    // A token counts as qualified when the two tokens before it are a spelling of the namespace
    // and "::".
    for (size_t i = 2; i < t.size(); i++) {
        if (t[i - 1] != "::" || !spaces.count(t[i - 2]))
            continue;
        // q is the position of a leading "::" when there is one, so using ::console_words::kX; is
        // recognized like using console_words::kX;.
        const size_t q = i >= 3 && t[i - 3] == "::" ? i - 3 : i - 2;
        (q >= 1 && t[q - 1] == "using" ? bare : named).insert(t[i]);
    }
    // A name given by a using-declaration counts only where it is written bare elsewhere; its
    // mention inside the declaration follows "::" and does not count. Under a using-directive
    // every bare token is added, and the set is only ever looked up by a constant's name.
    for (size_t i = 0; i < t.size(); i++)
        if ((i == 0 || t[i - 1] != "::") && (all_bare || bare.count(t[i])))
            named.insert(t[i]);
    return named;
}

// Lines come from getline on each literal, so a literal holding "a", a newline and "b" gives "a"
// and "b", a trailing newline adds no empty line, and an empty literal adds nothing. The literals
// of `words_src` itself are never added; only the texts of constants named by some source are.
std::vector<std::string> literal_lines_of(const std::string &words_src, const std::vector<std::string> &sources)
{
    std::vector<std::string> lines;
    std::set<std::string> named;
    auto add_lines = [&](const std::string &text) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    };
    for (const std::string &src : sources) {
        for (const std::string &lit : literals(src))
            add_lines(lit);
        const std::set<std::string> n = console_words_named(src);
        named.insert(n.begin(), n.end());
    }
    // Constants come in the header's order, each once however many sources name it.
    for (const ConsoleWord &w : console_words_of(words_src))
        if (named.count(w.name))
            add_lines(w.text);
    return lines;
}

namespace {

// Reads the whole file into a string; a file that cannot be opened gives an empty string.
std::string read_source(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream src;
    src << in.rdbuf();
    return src.str();
}

// core/console_words.h's literals count only where another source names
// their constant: a line that prints a reworded literal instead of the
// constant must not pass for the constant's message.
std::vector<std::string> read_literal_lines()
{
    // CAMERA_SOURCE_DIR comes from the build. The four trees are walked recursively, and a tree
    // that is missing makes the directory iterator throw.
    const fs::path root = CAMERA_SOURCE_DIR;
    const fs::path words = root / "core" / "console_words.h";
    std::vector<std::string> sources;
    for (const char *dir : {"app", "recorder", "core", "board/sim"})
        for (const auto &e : fs::recursive_directory_iterator(root / dir)) {
            const std::string ext = e.path().extension();
            // Only .cpp and .h files count. The console words' header is left out by file
            // identity, so its texts reach the lines only through the names of its constants.
            if ((ext == ".cpp" || ext == ".h") && !fs::equivalent(e.path(), words))
                sources.push_back(read_source(e.path()));
        }
    return literal_lines_of(read_source(words), sources);
}

// The lines the firmware's literals print, their conversions standing for a
// word, for a path on the card and for numbers; and each line as a word that
// starts a line, a number after it.
std::vector<std::string> read_messages()
{
    std::vector<std::string> messages;
    for (const std::string &line : firmware_literal_lines()) {
        // Each line is printed twice, %s standing first for a plain word and then for a movie path
        // on the card, with other conversions as 0.
        for (const char *word : {"x", "/mnt/sdcard0/MOVIE/x.mp4"})
            messages.push_back(printed_as(line, word));
        // The line as written with 0 appended, for a message that is a constant followed by a
        // number.
        messages.push_back(line + "0");
    }
    return messages;
}

} // namespace

const std::vector<std::string> &firmware_literal_lines()
{
    // Built once, on the first call, and shared by every caller; C++ initializes a function-local
    // static exactly once, even across threads.
    static const std::vector<std::string> lines = read_literal_lines();
    return lines;
}

bool firmware_has_message(const std::string &message)
{
    const std::vector<std::string> &lines = firmware_literal_lines();
    // Compares whole lines as the sources write them, conversions unprinted, so "======%s failed"
    // matches only that text and not a printed form of it.
    return std::find(lines.begin(), lines.end(), message) != lines.end();
}

const std::vector<std::string> &firmware_messages()
{
    // Built once from the literal lines on first call, like the list it is made from.
    static const std::vector<std::string> messages = read_messages();
    return messages;
}

} // namespace testsupport
