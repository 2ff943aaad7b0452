// The boot's repair of the movies a power cut, a pulled card or a refused
// end left unfinished (rec_files_repair_unfinished): the new indexes a cut
// left are settled, each movie with an index is finished from it, and what
// stays unfinished is said.
#include "recorder/rec_files.h"

#include "board/board.h"
#include "core/regular_file.h"
#include "recorder/mp4/mp4_backup.h"
#include "recorder/mp4/mp4_writer.h"
#include "recorder/file_call.h"
#include "recorder/rec_card.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool remove_file(const std::string &path) { return bd_remove(path.c_str()) == 0; }

// Nothing is decided on a call the card refused: a stat, an open or a read
// that failed says nothing of a file, which is then left as it is (with its
// index, for the next boot) and said so.
enum class There { yes, no, unknown };
There there(const std::string &path)
{
    struct stat st;
    if (bd_stat(path.c_str(), &st) == 0)
        return There::yes;
    if (errno == ENOENT || errno == ENOTDIR)
        return There::no;
    say_file_call_failed("stat", path, errno);
    return There::unknown;
}

// The movie of an index (or a new one) in `dir`, and whether it is there:
// beside it, or locked into ALARM while it was written (the movie went,
// its index stayed in MOVIE).
struct Movie {
    std::string path;
    There there = There::no;
    int err = 0; // why `there` is unknown
};

Movie movie_of(const std::string &dir, const std::string &name)
{
    Movie m{dir + "/" + name, There::no, 0};
    m.there = there(m.path);
    if (m.there == There::no && dir == kRecMovieDir) {
        const std::string locked = std::string(kRecAlarmDir) + "/" + name;
        const There l = there(locked);
        if (l != There::no)
            m = Movie{locked, l, 0};
    }
    if (m.there == There::unknown)
        m.err = errno;
    return m;
}

// What the boot did with a movie: done with it (finished, or nothing to
// do), left as it is and said so, or left unfinished (said afterwards,
// once for each movie, by say_unfinished).
enum class Outcome { done, told, unfinished };

// A movie the boot could not look at: kept with what lies beside it.
Outcome leave_unread(const std::string &movie, const char *why, const std::string &index)
{
    printf("======%s could not be read (%s): left as it is, its index %s kept for the next boot\n", movie.c_str(),
           why, index.c_str());
    return Outcome::told;
}

// A new index that a cut left under its temporary name `temp_name` in
// `dir`, of the movie `m`. Whole (its check verified, its payload within
// the movie) and newer than the index, it was cut off only before its
// rename: it takes the index's place (or, where it cannot, stays for a
// later boot). Else it goes. One that cannot be read is kept, the movie
// left for the next boot (Outcome::told). `made` is set when it made an
// index where none was.
Outcome settle_new_index(const std::string &dir, const std::string &temp_name, const Movie &m, bool &made)
{
    made = false;
    const std::string temp = dir + "/" + temp_name, index = dir + "/" + mp4::backup_of_temp(temp_name);
    if (m.there == There::unknown)
        return leave_unread(m.path, strerror(m.err), temp);
    const int64_t fresh = mp4_index_payload(m.path.c_str(), temp.c_str(), true);
    if (fresh == MP4_INDEX_UNREAD)
        return leave_unread(m.path, strerror(errno), temp);
    const There had = there(index);
    const int64_t held = had == There::yes ? mp4_index_payload(m.path.c_str(), index.c_str(), false) : -1;
    if (had == There::unknown || held == MP4_INDEX_UNREAD)
        return leave_unread(m.path, strerror(errno), temp);
    const char *why = "an index cut off while written";
    if (fresh >= 0 && fresh <= held) {
        why = "no newer than its index";
    } else if (fresh >= 0) {
        if (bd_rename(temp.c_str(), index.c_str()) == 0) {
            printf("------%s: a whole index cut off before its rename, takes the place of %s\n", temp.c_str(),
                   index.c_str());
            made = had == There::no;
            return Outcome::unfinished;
        }
        say_file_call_failed("rename", temp + " to " + index, errno);
        printf("======%s cannot take the place of %s (%s): kept\n", temp.c_str(), index.c_str(), strerror(errno));
        return Outcome::unfinished;
    }
    if (remove_file(temp))
        printf("------%s: %s, removed\n", temp.c_str(), why);
    else
        say_file_call_failed("remove", temp, errno);
    return Outcome::unfinished;
}

// One backup index found in `dir`, of the movie named `name`, found at `m`.
Outcome repair_one(const std::string &dir, const std::string &index_name, const std::string &name, const Movie &m,
                   int &repaired)
{
    std::string index = dir + "/" + index_name;
    if (m.there == There::unknown)
        return leave_unread(m.path, strerror(m.err), index);
    if (m.there == There::no) {
        if (remove_file(index))
            printf("------%s has no movie: removed\n", index.c_str());
        else
            printf("======%s has no movie and cannot be removed (%s)\n", index.c_str(), strerror(errno));
        return Outcome::done;
    }
    if (m.path != dir + "/" + name) {
        // Locked while it was written: its index follows it into ALARM,
        // where the repair looks for it.
        const std::string moved = std::string(kRecAlarmDir) + "/" + index_name;
        if (bd_rename(index.c_str(), moved.c_str()) != 0) {
            say_file_call_failed("rename", index + " to " + moved, errno);
            printf("======%s cannot follow %s into %s (%s): both left for the next boot\n", index.c_str(),
                   m.path.c_str(), kRecAlarmDir, strerror(errno));
            return Outcome::told;
        }
        index = moved;
    }
    switch (mp4_file_state(m.path.c_str())) {
    case Mp4FileState::unreadable:
        return leave_unread(m.path, strerror(errno), index);
    case Mp4FileState::finished:
        if (remove_file(index))
            printf("------%s is finished: its index %s removed\n", m.path.c_str(), index.c_str());
        else
            printf("======%s is finished: its index %s not removed (%s), the next boot removes it\n", m.path.c_str(),
                   index.c_str(), strerror(errno));
        return Outcome::done;
    case Mp4FileState::unfinished:
        break;
    }
    if (MP4_CheckFileIntegrity(m.path.c_str()) != 0)
        return Outcome::unfinished;
    printf("------repair %s\n", m.path.c_str());
    // What the card refused keeps both for the next boot; a refused index is gone.
    if (MP4_ReparieFile(m.path.c_str()) != 0)
        return Outcome::unfinished;
    repaired++;
    return Outcome::done;
}

// A movie the boot found unfinished (by an index or a new one beside it)
// and did not finish: kept for a computer to salvage, and said so, unless it
// holds nothing. An index still beside it (`index_stays`: a new one kept) is
// tried again at the next boot.
void say_unfinished(const std::string &movie, bool index_stays)
{
    switch (there(movie)) {
    case There::no:
        return;
    case There::unknown:
        printf("======%s could not be checked (%s): left as it is\n", movie.c_str(), strerror(errno));
        return;
    case There::yes:
        break;
    }
    switch (mp4_file_state(movie.c_str())) {
    case Mp4FileState::finished:
        return;
    case Mp4FileState::unreadable:
        printf("======%s could not be read (%s): left as it is\n", movie.c_str(), strerror(errno));
        return;
    case Mp4FileState::unfinished:
        break;
    }
    if (index_stays || !mp4::find_backup(movie).empty()) {
        printf("======%s: its index could not finish it at this boot; kept as it is for a computer to salvage, "
               "its index for the next boot\n",
               movie.c_str());
        return;
    }
    switch (mp4_file_media(movie.c_str())) {
    case Mp4Media::holds:
        printf("======%s: no index can finish it; kept as it is for a computer to salvage\n", movie.c_str());
        break;
    case Mp4Media::unreadable:
        printf("======%s could not be read (%s): left as it is\n", movie.c_str(), strerror(errno));
        break;
    case Mp4Media::none:
        if (remove_file(movie))
            printf("------%s holds nothing to repair: removed\n", movie.c_str());
        else
            printf("======%s holds nothing to repair and cannot be removed (%s)\n", movie.c_str(), strerror(errno));
        break;
    }
}

// What the boot knows of one movie an index or a new one points at.
struct Found {
    bool index_stays = false; // a new index stays for a later boot
    bool told = false;        // left as it is and said so: nothing more to say
};

// A movie of no bytes with no index beside it: a cut came before any of it
// was synced, and before its index could be made. It is no movie; said and
// removed, as one with an index that holds nothing is.
void remove_empty(const std::string &movie)
{
    if (remove_file(movie)) {
        printf("------%s holds nothing (cut off before any of it reached the card) and has no index: removed\n",
               movie.c_str());
        return;
    }
    say_file_call_failed("remove", movie, errno);
    printf("======%s holds nothing and has no index, and cannot be removed (%s)\n", movie.c_str(), strerror(errno));
}

} // namespace

int rec_files_repair_unfinished(void)
{
    int repaired = 0;
    std::set<std::string> indexed; // movies an index or a new one points at, in either folder
    for (const char *dir : {kRecMovieDir, kRecAlarmDir}) {
        std::vector<std::string> names;
        std::vector<uint64_t> sizes;
        if (!rec_list_dir(dir, false, names, &sizes)) {
            if (board_listing_refused(errno))
                printf("======%s: what a cut left unfinished in it is left as it is for the next boot\n", dir);
            continue;
        }
        const size_t listed = names.size();
        // The new indexes a cut left are settled first: one may be the
        // index that finishes its movie.
        std::string name;
        std::map<std::string, Found> found;
        for (size_t i = 0; i < listed; i++) {
            if (mp4::backup_file_kind(names[i], name) != mp4::BackupFile::unfinished)
                continue;
            const Movie m = movie_of(dir, name);
            Found &f = found[m.path];
            bool made = false;
            f.told = settle_new_index(dir, names[i], m, made) == Outcome::told || f.told;
            if (made)
                names.push_back(mp4::backup_of_temp(names[i]));
            f.index_stays = f.index_stays || there(std::string(dir) + "/" + names[i]) != There::no;
        }
        for (const std::string &n : names) {
            if (mp4::backup_file_kind(n, name) != mp4::BackupFile::index)
                continue;
            const Movie m = movie_of(dir, name);
            Found &f = found[m.path];
            if (!f.told) // a new index that could not be read holds the movie for the next boot
                f.told = repair_one(dir, n, name, m, repaired) == Outcome::told;
        }
        for (const auto &m : found) {
            indexed.insert(m.first);
            if (!m.second.told)
                say_unfinished(m.first, m.second.index_stays);
        }
        for (size_t i = 0; i < listed; i++) {
            const std::string path = std::string(dir) + "/" + names[i];
            if (sizes[i] == 0 && rec_is_movie_name(names[i]) && !indexed.count(path))
                remove_empty(path);
        }
    }
    if (repaired)
        bd_sync();
    fflush(stdout); // what was kept and why reaches its reader before recording starts
    return repaired;
}
