// The recording's open file between the MP4 thread and the threads that
// move or name it.
#include "recorder/dv_mp4_file.h"

#include <cstdio>

#include "core/console_words.h"

namespace {

std::recursive_mutex g_file_lock;
DvMp4FileFollower g_follower = nullptr; // under g_file_lock
std::mutex g_name_lock;
std::string g_open_name;
unsigned long g_open_number = 0; // of the file g_open_name names
// The file closed last, where a move left it: a lock asked for it as it
// closed finds it.
std::string g_closed_name;
unsigned long g_closed_number = 0;

} // namespace

std::recursive_mutex &dv_mp4_file_lock(void) { return g_file_lock; }

void dv_mp4_file_follower(DvMp4FileFollower follow)
{
    std::lock_guard<std::recursive_mutex> lock(g_file_lock);
    g_follower = follow;
}

int dv_mp4_move_file(const std::string &from, const std::string &to, const std::function<int()> &move)
{
    std::lock_guard<std::recursive_mutex> lock(g_file_lock);
    const int moved = move();
    if (moved != 0)
        return moved;
    if (g_follower)
        g_follower(from, to);
    std::lock_guard<std::mutex> name(g_name_lock);
    if (g_open_name == from) {
        g_open_name = to;
        return moved;
    }
    if (g_closed_name == from)
        g_closed_name = to;
    // Closed already: its closing line named where it was.
    printf("%s%s%s%s\n", console_words::kMovieMoved, from.c_str(), console_words::kMovieMovedTo, to.c_str());
    return moved;
}

std::string dv_mp4_open_file(unsigned long *file)
{
    std::lock_guard<std::mutex> lock(g_name_lock);
    if (file)
        *file = g_open_name.empty() ? 0 : g_open_number;
    return g_open_name;
}

std::string dv_mp4_file_path(unsigned long file)
{
    std::lock_guard<std::mutex> lock(g_name_lock);
    if (file != 0 && file == g_open_number && !g_open_name.empty())
        return g_open_name;
    if (file != 0 && file == g_closed_number)
        return g_closed_name;
    return "";
}

void dv_mp4_set_open_file(const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_name_lock);
    if (name.empty() && !g_open_name.empty()) {
        g_closed_name = g_open_name;
        g_closed_number = g_open_number;
    }
    g_open_name = name;
    g_open_number += !name.empty();
}
