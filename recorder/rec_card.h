// The card's movie folders and their listing, shared by the names and the
// boot scan (rec_files.cpp) and the boot's repair (rec_repair.cpp).
#pragma once

#include <string>
#include <vector>

inline constexpr char kRecMovieDir[] = "/mnt/sdcard0/MOVIE";
inline constexpr char kRecAlarmDir[] = "/mnt/sdcard0/ALARM"; // locked movies

// Names of the folders (or of everything else) in a firmware folder; false
// when it cannot be read.
bool rec_list_dir(const std::string &dir, bool folders, std::vector<std::string> &names);
