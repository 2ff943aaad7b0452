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
    if (g_open_name == from)
        g_open_name = to;
    else // closed already: its closing line named where it was
        printf("%s%s%s%s\n", console_words::kMovieMoved, from.c_str(), console_words::kMovieMovedTo, to.c_str());
    return moved;
}

std::string dv_mp4_open_file(unsigned long *file)
{
    std::lock_guard<std::mutex> lock(g_name_lock);
    if (file)
        *file = g_open_number;
    return g_open_name;
}

void dv_mp4_set_open_file(const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_name_lock);
    g_open_name = name;
    g_open_number += !name.empty();
}
