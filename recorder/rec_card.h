// The card's movie folders and their listing, shared by the names and the
// boot scan (rec_files.cpp), loop recording (rec_loop.cpp) and the boot's
// repair (rec_repair.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kRecMovieDir[] = "/mnt/sdcard0/MOVIE";
inline constexpr char kRecAlarmDir[] = "/mnt/sdcard0/ALARM"; // locked movies

// The last movie number: the numbers go round after it.
inline constexpr long kRecMovieNumbers = 9999999;

// The size listed for an entry the card would not stat: not known.
inline constexpr uint64_t kRecSizeUnknown = UINT64_MAX;

// Names of the folders (or of everything else) in a firmware folder, and
// (when `sizes` is given) the size of each beside it; false (errno set) when
// it cannot be read, told unless it is not there. An entry the card would
// not stat is in either list, its size kRecSizeUnknown, told.
bool rec_list_dir(const std::string &dir, bool folders, std::vector<std::string> &names,
                  std::vector<uint64_t> *sizes = nullptr);

// A movie's path in MOVIE from its seven-digit number.
std::string rec_movie_path(const char *number);
// The number of a movie name, KORVAN, seven digits and .mp4, into number[8];
// false for any other name.
bool rec_movie_number(const std::string &name, char *number);
// Seven decimal digits, as the name state keeps a movie number.
bool rec_valid_movie_number(const char *number);
// The card's free KiB for a name request; a measure that failed is told and
// asked again once; false when it still fails.
bool rec_free_kib_for_name(uint64_t &kib);

// Whether a file name is one the camera gives its movies: KORVAN, its
// number (and the `_N` a lock into ALARM may add), `.mp4`.
bool rec_is_movie_name(const std::string &name);
