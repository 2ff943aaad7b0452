#include "tests/support/firmware_messages.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

std::vector<std::string> literals(const std::string &src)
{
    std::vector<std::string> out;
    std::string joined;
    bool open = false; // `joined` may take the next literal
    for (size_t i = 0; i < src.size();) {
        if (src.compare(i, 2, "//") == 0) {
            i = std::min(src.find('\n', i), src.size());
        } else if (src.compare(i, 2, "/*") == 0) {
            i = std::min(src.find("*/", i + 2), src.size()) + 2;
        } else if (src[i] == '"' || src[i] == '\'') {
            const char quote = src[i++];
            std::string lit;
            for (; i < src.size() && src[i] != quote; i++) {
                if (src[i] != '\\' || i + 1 == src.size()) {
                    lit += src[i];
                    continue;
                }
                const char e = src[++i];
                lit += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            }
            i++;
            if (quote == '\'')
                continue;
            joined = open ? joined + lit : lit;
            open = true;
        } else {
            if (open && !isspace((unsigned char)src[i])) {
                out.push_back(joined);
                open = false;
            }
            i++;
        }
    }
    if (open)
        out.push_back(joined);
    return out;
}

std::string printed_as(const std::string &format, const std::string &word)
{
    std::string out;
    for (size_t i = 0; i < format.size(); i++) {
        const size_t conv = format.find_first_not_of("-+ #0123456789.*hlzjtL", i + 1);
        if (format[i] != '%' || conv == std::string::npos || !strchr("diouxXeEfgGcs%", format[conv])) {
            out += format[i];
            continue;
        }
        out += format[conv] == '%' ? "%" : format[conv] == 's' ? word : "0";
        i = conv;
    }
    return out;
}

namespace {

std::vector<std::string> read_literal_lines()
{
    std::vector<std::string> lines;
    for (const char *dir : {"app", "recorder", "core", "board/sim"})
        for (const auto &e : fs::recursive_directory_iterator(fs::path(CAMERA_SOURCE_DIR) / dir)) {
            const std::string ext = e.path().extension();
            if (ext != ".cpp" && ext != ".h")
                continue;
            std::ifstream in(e.path());
            std::stringstream src;
            src << in.rdbuf();
            for (const std::string &lit : literals(src.str())) {
                std::istringstream text(lit);
                for (std::string line; std::getline(text, line);)
                    lines.push_back(line);
            }
        }
    return lines;
}

// The lines the firmware's literals print, their conversions standing for a
// word, for a path on the card and for numbers; and each line as a word that
// starts a line, a number after it.
std::vector<std::string> read_messages()
{
    std::vector<std::string> messages;
    for (const std::string &line : firmware_literal_lines()) {
        for (const char *word : {"x", "/mnt/sdcard0/MOVIE/x.mp4"})
            messages.push_back(printed_as(line, word));
        messages.push_back(line + "0");
    }
    return messages;
}

} // namespace

const std::vector<std::string> &firmware_literal_lines()
{
    static const std::vector<std::string> lines = read_literal_lines();
    return lines;
}

bool firmware_has_message(const std::string &message)
{
    const std::vector<std::string> &lines = firmware_literal_lines();
    return std::find(lines.begin(), lines.end(), message) != lines.end();
}

const std::vector<std::string> &firmware_messages()
{
    static const std::vector<std::string> messages = read_messages();
    return messages;
}

} // namespace testsupport
