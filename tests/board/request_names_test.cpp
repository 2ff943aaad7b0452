// The request names table against the request headers' sources: every
// request constant a request header defines has its name in the table, so
// that a refusal of a new request is told by its name (and the failure
// sweep can judge the line that tells it), not by a number.
#include "board/request_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = CAMERA_SOURCE_DIR;

// The folders whose request headers the firmware and the board share.
const char *const kSourceDirs[] = {"app", "board", "core", "isp", "ive", "mpi", "recorder", "sceneauto"};

std::string read_file(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text without its comments, as words (names, with the `##` of a
// macro's pasting kept in them) and single marks.
std::vector<std::string> words_of(const std::string &text)
{
    std::vector<std::string> words;
    auto name_char = [](char c) { return isalnum((unsigned char)c) || c == '_' || c == '#'; };
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i);
            i = i == std::string::npos ? i : i + 2;
        } else if (name_char(text[i])) {
            size_t end = i;
            while (end < text.size() && name_char(text[end]))
                end++;
            words.push_back(text.substr(i, end - i));
            i = end;
        } else {
            if (!isspace((unsigned char)text[i]) && text[i] != '\\')
                words.push_back(std::string(1, text[i]));
            i++;
        }
        if (i == std::string::npos)
            break;
    }
    return words;
}

// The request constants a header's text defines: `constexpr unsigned long
// NAME = ...`, the members of `enum : unsigned long { ... }`, and the names
// a list macro makes from its rows (`X(Name, ...)` with a constant written
// as `PREFIX##name##SUFFIX`).
std::set<std::string> request_constants(const std::string &text)
{
    const std::vector<std::string> w = words_of(text);
    auto at = [&](size_t i, std::initializer_list<const char *> seq) {
        for (const char *s : seq)
            if (i >= w.size() || w[i++] != s)
                return false;
        return true;
    };
    std::set<std::string> names;
    std::vector<std::string> rows;
    std::vector<std::pair<std::string, std::string>> pasted;
    for (size_t i = 0; i < w.size(); i++) {
        if (at(i, {"constexpr", "unsigned", "long"}) && i + 4 < w.size() && w[i + 4] == "=") {
            const std::string &name = w[i + 3];
            const size_t paste = name.find("##name##");
            if (paste != std::string::npos)
                pasted.push_back({name.substr(0, paste), name.substr(paste + 8)});
            else
                names.insert(name);
        } else if (at(i, {"enum", ":", "unsigned", "long", "{"})) {
            for (i += 5; i < w.size() && w[i] != "}"; i++)
                if (i + 1 < w.size() && w[i + 1] == "=")
                    names.insert(w[i]);
        } else if (at(i, {"X", "("}) && i + 3 < w.size() && w[i + 3] == ",") {
            rows.push_back(w[i + 2]);
        }
    }
    for (const auto &[prefix, suffix] : pasted)
        for (const std::string &row : rows)
            names.insert(prefix + row + suffix);
    return names;
}

std::set<std::string> table_names()
{
    std::set<std::string> names;
    for (const DeviceRequests &d : kDeviceRequests)
        for (size_t i = 0; i < d.count; i++)
            names.insert(d.names[i].name);
    return names;
}

// The reading of a header itself, on texts written as the headers write them.
TEST(RequestNames, TheHeadersRequestConstantsAreFound)
{
    struct Case {
        const char *name;
        const char *text;
        std::set<std::string> found;
    } cases[] = {
        {"constants", "constexpr unsigned long VI_ENABLE_DEV = VI_REQ(NONE, 0, 4); // the device\n"
                      "constexpr u32 VI_MAX_DEV_NUM = 1;\nconstexpr unsigned long MPI_IOC(u32 dir) { return dir; }\n",
         {"VI_ENABLE_DEV"}},
        {"an enumeration", "enum : unsigned long {\n    GPIO_REQ_GET = 0x401,\n    GPIO_REQ_MUX = 0x501, // plain\n};\n"
                           "enum : u32 { NOT_A_REQUEST = 1 };\n",
         {"GPIO_REQ_GET", "GPIO_REQ_MUX"}},
        {"a list macro's rows, not its comment's",
         "// X(name, record, size, set number, get number, get direction):\n"
         "#define PAIRS(X) X(FrameRate, REC_S, 8, 57, 58, READ) X(Crop, CROP_S, 20, 59, 60, READ)\n"
         "#define PAIR_CTRLS(name, rec, size, set_nr, get_nr, get_dir) \\\n"
         "    constexpr unsigned long VENC_SET_##name##_CTRL = MPI_IOC(WRITE, size, 'E', set_nr); \\\n"
         "    constexpr unsigned long VENC_GET_##name##_CTRL = MPI_IOC(get_dir, size, 'E', get_nr);\n",
         {"VENC_SET_FrameRate_CTRL", "VENC_GET_FrameRate_CTRL", "VENC_SET_Crop_CTRL", "VENC_GET_Crop_CTRL"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.found, request_constants(c.text));
    }
}

// Every request of every request header is named in the table.
TEST(RequestNames, EveryRequestOfTheRequestHeadersIsInTheTable)
{
    const std::set<std::string> named = table_names();
    size_t headers = 0, requests = 0;
    for (const char *dir : kSourceDirs)
        for (const fs::directory_entry &e : fs::recursive_directory_iterator(kRoot / dir)) {
            const std::string file = e.path().filename().string();
            if (!e.is_regular_file() || file.size() < 11 || file.compare(file.size() - 11, 11, "_requests.h") != 0)
                continue;
            headers++;
            for (const std::string &name : request_constants(read_file(e.path()))) {
                requests++;
                EXPECT_TRUE(named.count(name)) << name << " of " << fs::relative(e.path(), kRoot).string()
                                               << " has no row in board/request_names.h";
            }
        }
    // The headers were found and read, wherever the test runs from.
    EXPECT_GT(headers, 0u);
    EXPECT_GT(requests, 0u);
}

// A name is looked up on its device: two drivers may use one number. One
// no header gives its device is said by its number.
TEST(RequestNames, ANameIsLookedUpOnItsDevice)
{
    static_assert(VI_ENABLE_CHN == 0x490E && ISP_PROC_EXIT == 0x490E, "the two drivers' shared number");
    struct Case {
        const char *device;
        unsigned long request;
        bool short_name;
        const char *said;
    } cases[] = {
        {"/dev/vi", 0x490E, false, "VI_ENABLE_CHN"},
        {"/dev/isp_dev", 0x490E, false, "ISP_PROC_EXIT"},
        {"/dev/ai", AI_BIND_CHN_CTRL, true, "AI_BIND_CHN"},
        {"/dev/venc", VENC_GET_STREAM_CTRL, false, "VENC_GET_STREAM_CTRL"},
        {"/dev/venc", VENC_SET_H264Dblk_CTRL, false, "VENC_SET_H264Dblk_CTRL"},
        {"/dev/vpss", 0x490E, false, "request 0x490e"},
        {"/dev/no_such", 0x490E, false, "request 0x490e"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.said);
        EXPECT_EQ(c.said, request_said(c.device, c.request, c.short_name));
    }
}

} // namespace
