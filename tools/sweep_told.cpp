// What names a failed step: each request number by its names as the
// request headers give them (the unit and what the request does:
// VENC_GET_STREAM_CTRL), from the table the firmware's messages name them
// by too, and each file call kind with the words that name it. A console
// line tells a failure when it names the call that failed:
// "DU_DUZ_VENC_GetStream failed" names VENC_GET_STREAM, a bare "-1" or
// "failed" names nothing.
#include "tools/sweep.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/request_names.h"

namespace sweep {
namespace {

// A file call's kind (as events.log names it) and the words that name it.
struct FileWords {
    const char *call;
    std::vector<std::string> words;
};
const FileWords kFileWords[] = {
    {"open", {"open"}},
    {"read", {"read"}},
    {"write", {"write", "writing", "written"}},
    {"fsync", {"fsync", "sync"}},
    {"rename", {"rename", "renaming"}},
    {"remove", {"remove", "removal", "delete", "unlink"}},
    {"mkdir", {"mkdir", "make", "folder"}},
    {"stat", {"stat", "checked"}},
    {"lseek", {"seek"}},
    {"ftruncate", {"truncate"}},
    {"statvfs", {"statvfs", "space"}},
    // Made only while a file is opened as an ordinary file: the open names them.
    {"fstat", {"fstat", "stat", "open"}},
    {"fcntl", {"fcntl", "flags", "open"}},
    {"list", {"list"}}, // "listed", "listing" too
};

// Letters and digits only, lower case.
std::string squeezed(const std::string &text)
{
    std::string s;
    for (unsigned char c : text)
        if (isalnum(c))
            s += (char)tolower(c);
    return s;
}

// A request's name without its "_CTRL" word, squeezed.
std::string request_words(const std::string &name) { return squeezed(without_ctrl(name)); }

} // namespace

std::vector<std::string> request_names(uint32_t request)
{
    std::vector<std::string> names;
    for (const DeviceRequests &d : kDeviceRequests)
        for (size_t i = 0; i < d.count; i++)
            if ((uint32_t)d.names[i].request == request)
                names.push_back(d.names[i].name);
    return names;
}

std::vector<std::string> words_for(const std::string &fault_event)
{
    std::vector<std::string> words;
    unsigned long request = 0;
    const char *r = strstr(fault_event.c_str(), ": request 0x");
    if (r && sscanf(r + strlen(": request "), "%lx", &request) == 1) {
        for (const std::string &name : request_names((uint32_t)request))
            words.push_back(request_words(name));
        return words;
    }
    // "fail_file_once: write call 3 failed (EIO) on /mnt/..."
    const size_t colon = fault_event.find("_once: ") != std::string::npos ? fault_event.find("_once: ") + 7
                         : fault_event.find("_from: ") != std::string::npos ? fault_event.find("_from: ") + 7
                                                                            : std::string::npos;
    if (colon == std::string::npos)
        return words;
    const std::string call = fault_event.substr(colon, fault_event.find(' ', colon) - colon);
    if (call == "system") {
        // The shell command's program names it: "rm", "cp", "mkfs.vfat".
        const size_t on = fault_event.find(") on ");
        if (on != std::string::npos) {
            const std::string cmd = fault_event.substr(on + 5);
            words.push_back(squeezed(cmd.substr(0, cmd.find(' '))));
        }
        words.push_back("system");
        return words;
    }
    for (const FileWords &f : kFileWords)
        if (call == f.call)
            for (const std::string &w : f.words)
                words.push_back(squeezed(w));
    return words;
}

bool names_any(const std::string &line, const std::vector<std::string> &words)
{
    const std::string s = squeezed(line);
    for (const std::string &w : words)
        if (!w.empty() && s.find(w) != std::string::npos)
            return true;
    return false;
}

} // namespace sweep
