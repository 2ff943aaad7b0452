// Loop recording's room for the next movie: the oldest movies deleted.
#include "recorder/rec_loop.h"

#include "board/board.h"
#include "core/regular_file.h"
#include "recorder/rec_card.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A movie loop recording may delete, with what its removal frees; one the
// card would not stat is kept in its place, its room unknown.
struct OldMovie {
    std::string number;
    uint64_t kib;
    bool checked;
};

// How far a movie number lies after `head`, numbers going round after 9999999.
long numbers_after(const char *head, const std::string &number)
{
    const long h = atol(head), n = atol(number.c_str());
    return n >= h ? n - h : n + kRecMovieNumbers - h;
}

// 1 there, 0 not there (or no file: a folder of a movie's name), -1 the
// card refused the stat twice. A refusal may pass: it is asked again once,
// at once, before the movie is passed over. Said when `tell` (a card that
// refuses them all is said by its first).
int check_old_movie(const std::string &path, struct stat &st, bool tell)
{
    for (int ask = 1;; ask++) {
        if (bd_stat(path.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) ? 0 : 1;
        if (errno == ENOENT || errno == ENOTDIR)
            return 0;
        if (ask == 2) {
            if (tell)
                printf("======%s cannot be checked (%s), asked twice: passed over, the next oldest goes instead\n",
                       path.c_str(), strerror(errno));
            return -1;
        }
        if (tell)
            printf("======%s cannot be checked (%s): asked again\n", path.c_str(), strerror(errno));
    }
}

// MOVIE's names for loop recording; each is checked on its own after. A
// refused listing may pass: it is asked again once, at once. False when it
// is refused twice (a folder that is not there lists no movie).
bool list_movies(std::vector<std::string> &names)
{
    for (int ask = 1;; ask++) {
        if (bd_listdir(kRecMovieDir, names) == 0 || !board_listing_refused(errno))
            return true;
        if (ask == 2) {
            printf("======%s cannot be listed (%s), asked twice: none deleted, no room made for the next file\n",
                   kRecMovieDir, strerror(errno));
            return false;
        }
        printf("======%s cannot be listed (%s): asked again\n", kRecMovieDir, strerror(errno));
    }
}

// The movies in MOVIE from the head up to the newest (`tail`, which stays),
// the oldest first, with their sizes, checked in that order, into `movies`;
// false when MOVIE cannot be listed.
bool older_movies(const char *head, const char *tail, std::vector<OldMovie> &movies)
{
    std::vector<std::string> names;
    if (!list_movies(names))
        return false;
    const long newest = numbers_after(head, tail);
    std::vector<std::string> numbers;
    for (const std::string &n : names) {
        char number[8];
        if (rec_movie_number(n, number) && numbers_after(head, number) < newest)
            numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end(), [&](const std::string &a, const std::string &b) {
        return numbers_after(head, a) < numbers_after(head, b);
    });
    size_t unchecked = 0;
    for (const std::string &number : numbers) {
        struct stat st;
        const int there = check_old_movie(rec_movie_path(number.c_str()), st, unchecked == 0);
        unchecked += there < 0 ? 1 : 0;
        if (there != 0)
            movies.push_back({number, there > 0 ? ((uint64_t)st.st_size + 1023) / 1024 : 0, there > 0});
    }
    if (unchecked > 1)
        printf("======%zu older movies could not be checked, each asked twice: passed over\n", unchecked);
    return true;
}

} // namespace

RecNameRefusal rec_loop_free_oldest(char *head, const char *tail, uint64_t need, uint64_t space)
{
    if (!rec_valid_movie_number(head) || !rec_valid_movie_number(tail))
        return RecNameRefusal::no_room;
    std::vector<OldMovie> movies;
    if (!older_movies(head, tail, movies))
        return RecNameRefusal::not_checked;
    uint64_t can_free = 0;
    size_t unchecked = 0;
    for (size_t i = 0; i < movies.size() && space + can_free <= need; i++) {
        can_free += movies[i].kib;
        unchecked += movies[i].checked ? 0 : 1;
    }
    if (space + can_free <= need) {
        printf("deleting the %zu older movies would leave %llu KiB free, not more than the %llu KiB needed: none "
               "deleted\n",
               movies.size() - unchecked, (unsigned long long)(space + can_free), (unsigned long long)need);
        if (unchecked == 0)
            return RecNameRefusal::no_room;
        printf("======the older movies that could not be checked might make room: none deleted, no room made for "
               "the next file\n");
        return RecNameRefusal::not_checked;
    }
    const char *kept = nullptr; // the oldest left: not checked, or its removal failed
    bool refused = false;
    size_t i = 0;
    auto refusal = [&](RecNameRefusal r) {
        const char *oldest = kept ? kept : i < movies.size() ? movies[i].number.c_str() : tail;
        memcpy(head, oldest, 8);
        return r;
    };
    for (; i < movies.size() && !(space > need); i++) {
        if (!movies[i].checked) {
            if (!kept)
                kept = movies[i].number.c_str();
            continue;
        }
        const std::string path = rec_movie_path(movies[i].number.c_str());
        if (bd_remove(path.c_str()) != 0 && errno != ENOENT) {
            printf("%s in remove erro (%s): the next oldest goes instead\n", path.c_str(), strerror(errno));
            refused = true;
            if (!kept)
                kept = movies[i].number.c_str();
            continue;
        }
        printf("%s in remove ok\n", path.c_str());
        if (!rec_free_kib_for_name(space)) {
            i++;
            return refusal(RecNameRefusal::unmeasured);
        }
    }
    if (space > need)
        return refusal(RecNameRefusal::none);
    if (!refused)
        return refusal(RecNameRefusal::no_room);
    printf("======the oldest movies could not all be removed: no room made for the next file\n");
    return refusal(RecNameRefusal::not_removed);
}

