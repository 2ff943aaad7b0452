// The order of the computer's clock names and the unread marker, shared by
// the card settings-file thread (usb_config.cpp) and the taking of the names
// an earlier connection left (usb_config_left.cpp).
#include "app/usb_config_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <tuple>

#include "app/devices/date_time.h"
#include "core/regular_file.h"
#include "core/safe_file.h"

namespace usb_names {

namespace {

// The clock name an earlier connection left that a start or a cable-in kept
// (the chip refused it), with its markers; superseded once this power
// cycle's computer gives a clock that is set.
std::mutex kept_lock;
std::set<std::string> kept_names;
bool kept_superseded = false;

} // namespace

void sort_by_card_time(std::vector<std::string> &names)
{
    std::vector<std::tuple<int64_t, std::string, std::string>> timed;
    for (const std::string &name : names) {
        struct stat st = {};
        const std::string path = std::string(kNamesDir) + "/" + name;
        // A name the card would not stat goes first: its time is not known.
        const int64_t ns = board_file_there(path, &st) ? (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec
                                                       : INT64_MIN;
        // Names of one time (a card keeps two seconds) by their clocks: the
        // computer's clock did not go back between them.
        timed.emplace_back(ns, name_clock_text(name.c_str()), name);
    }
    std::sort(timed.begin(), timed.end());
    names.clear();
    for (const auto &t : timed)
        names.push_back(std::get<2>(t));
}

std::string last_written_clock(const std::vector<std::string> &names, const std::vector<std::string> &seen)
{
    std::vector<std::string> order, unseen;
    for (const std::string &name : seen)
        if (time_name_whole(name.c_str()) && std::count(names.begin(), names.end(), name) &&
            !std::count(order.begin(), order.end(), name))
            order.push_back(name);
    for (const std::string &name : names)
        if (time_name_whole(name.c_str()) && !std::count(order.begin(), order.end(), name) &&
            !std::count(unseen.begin(), unseen.end(), name))
            unseen.push_back(name);
    if (unseen.size() > 1)
        sort_by_card_time(unseen);
    order.insert(order.end(), unseen.begin(), unseen.end());
    std::string last, any;
    for (const std::string &name : order) {
        any = name;
        if (settable_clock(name_clock_text(name.c_str())))
            last = name;
    }
    return last.empty() ? any : last;
}

bool unread_marker(const std::string &name, UnreadMarker *marker)
{
    const size_t temp = strlen(SAFE_FILE_TEMP_SUFFIX);
    UnreadMarker m;
    m.whole = !(name.size() > temp && name.compare(name.size() - temp, temp, SAFE_FILE_TEMP_SUFFIX) == 0);
    const std::string named = m.whole ? name : name.substr(0, name.size() - temp);
    const size_t prefix = strlen(kUnreadMarker);
    if (named.compare(0, prefix, kUnreadMarker) != 0)
        return false;
    std::string rest = named.substr(prefix);
    if (!rest.empty() && rest[0] == '@') {
        // The chip's reading: 14 digits, a date of the calendar.
        const std::string digits = rest.substr(1, 14);
        const bool fourteen = digits.size() == 14 && digits.find_first_not_of("0123456789") == std::string::npos;
        if (!fourteen)
            return false;
        const std::string text = digits.substr(0, 4) + "/" + digits.substr(4, 2) + "/" + digits.substr(6, 2) + "-" +
                                 digits.substr(8, 2) + ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2);
        m.has_end = clock_text_seconds(text, &m.end);
        rest = rest.substr(15);
    }
    if (!rest.empty() && rest[0] != '-')
        return false;
    if (!rest.empty())
        m.taken = rest.substr(1);
    *marker = m;
    return true;
}

std::string unread_marker_name(bool has_end, time_t end, const std::string &taken)
{
    std::string name = kUnreadMarker;
    if (has_end) {
        std::string text = clock_text_of_seconds(end); // YYYY/MM/DD-hh:mm:ss
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; }), text.end());
        name += "@" + text;
    }
    if (!taken.empty())
        name += "-" + taken;
    return name;
}

std::set<std::string> kept_left_names()
{
    std::lock_guard<std::mutex> lock(kept_lock);
    return kept_names;
}

void keep_left_names(const std::set<std::string> &names)
{
    std::lock_guard<std::mutex> lock(kept_lock);
    kept_names = names;
    kept_superseded = false;
}

void supersede_kept_left()
{
    std::lock_guard<std::mutex> lock(kept_lock);
    kept_superseded = true;
}

bool kept_left_superseded()
{
    std::lock_guard<std::mutex> lock(kept_lock);
    return kept_superseded;
}

} // namespace usb_names
