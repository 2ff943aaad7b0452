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
// (the chip refused it, or could not be read), with its markers; superseded
// once this power cycle's computer gives a clock that is set.
std::mutex kept_lock;
std::set<std::string> kept_names;
bool kept_superseded = false;

// What the power-off may remove: written by the reader, the start and the
// cable-in, read by the power-off.
std::mutex listed_lock;
std::set<std::string> listed;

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

ClockOrder order_clocks(const std::vector<std::string> &names, const SeenGroups &seen)
{
    ClockOrder order;
    auto placed = [&](const std::string &name) {
        return std::count(order.names.begin(), order.names.end(), name) > 0;
    };
    auto listed = [&](const std::string &name) {
        return time_name_whole(name.c_str()) && std::count(names.begin(), names.end(), name) > 0;
    };
    size_t group = 0;
    for (const std::vector<std::string> &listing : seen) {
        for (const std::string &name : listing)
            if (listed(name) && !placed(name))
                order.names.push_back(name), order.group.push_back(group);
        ++group;
    }
    std::vector<std::string> unseen;
    for (const std::string &name : names)
        if (listed(name) && !placed(name) && !std::count(unseen.begin(), unseen.end(), name))
            unseen.push_back(name);
    if (unseen.size() > 1)
        sort_by_card_time(unseen);
    for (const std::string &name : unseen)
        order.names.push_back(name), order.group.push_back(group);
    std::string any;
    for (const std::string &name : order.names) {
        any = name;
        if (settable_clock(name_clock_text(name.c_str())))
            order.last = name;
    }
    if (order.last.empty())
        order.last = any;
    return order;
}

bool ClockOrder::by_card_time(const std::string &name) const
{
    const auto at = std::find(names.begin(), names.end(), name), of_last = std::find(names.begin(), names.end(), last);
    if (at == names.end() || of_last == names.end())
        return false;
    return group[(size_t)(at - names.begin())] == group[(size_t)(of_last - names.begin())];
}

namespace {

// A reading of the chip as a marker keeps it: YYYYMMDDhhmmss.
std::string reading_digits(time_t seconds)
{
    std::string text = clock_text_of_seconds(seconds); // YYYY/MM/DD-hh:mm:ss
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c < '0' || c > '9'; }), text.end());
    return text;
}

// The 14 digits a marker keeps a reading in, at the start of `text`; false
// when they are not there, or no date of the calendar.
bool reading_of_digits(const std::string &text, time_t *seconds)
{
    const std::string digits = text.substr(0, 14);
    if (digits.size() != 14 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::string clock = digits.substr(0, 4) + "/" + digits.substr(4, 2) + "/" + digits.substr(6, 2) + "-" +
                              digits.substr(8, 2) + ":" + digits.substr(10, 2) + ":" + digits.substr(12, 2);
    return clock_text_seconds(clock, seconds);
}

// A marker holds at most one line for each listing a connection read.
constexpr size_t kMarkerLinesMost = 4096;
// The line of the content that keeps the start reading begins with it.
constexpr char kStartLine = '@';
// Names of one listing share a line, apart by what no file name holds.
constexpr char kNameApart = '/';

} // namespace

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
    m.set_at_start = !rest.empty() && rest[0] == '=';
    if (!rest.empty() && (rest[0] == '@' || m.set_at_start)) {
        // The chip's reading, or the clock a start set: a date of the calendar.
        m.has_end = reading_of_digits(rest.substr(1), &m.end);
        if (rest.size() < 15 || rest.substr(1, 14).find_first_not_of("0123456789") != std::string::npos)
            return false;
        rest = rest.substr(15);
    }
    if (!rest.empty() && rest[0] != '-')
        return false;
    if (!rest.empty())
        m.taken = rest.substr(1);
    if (m.set_at_start && (m.taken.empty() || !m.has_end))
        return false;
    *marker = m;
    return true;
}

std::string unread_marker_name(bool has_end, time_t end, const std::string &taken)
{
    std::string name = kUnreadMarker;
    if (has_end)
        name += "@" + reading_digits(end);
    if (!taken.empty())
        name += "-" + taken;
    return name;
}

std::string set_marker_name(time_t clock, const std::string &taken)
{
    return std::string(kUnreadMarker) + "=" + reading_digits(clock) + "-" + taken;
}

std::string marker_content(const MarkerContent &content)
{
    std::string text;
    if (content.has_start)
        text += kStartLine + reading_digits(content.start) + "\n";
    for (const std::vector<std::string> &listing : content.seen) {
        std::string line;
        for (const std::string &name : listing)
            line += (line.empty() ? "" : std::string(1, kNameApart)) + name;
        text += line + "\n";
    }
    return text + ".\n";
}

bool read_marker_content(const std::string &name, MarkerContent *content)
{
    MarkerContent c;
    FILE *f = board_fopen_regular(std::string(kNamesDir) + "/" + name);
    if (!f)
        return false;
    char line[4096];
    bool whole = false;
    for (size_t lines = 0; !whole && lines < kMarkerLinesMost && fgets(line, sizeof line, f); ++lines) {
        const size_t n = strlen(line);
        if (n == 0 || line[n - 1] != '\n')
            break; // longer than any listing, or cut short
        line[n - 1] = '\0';
        if (strcmp(line, ".") == 0) {
            whole = true;
        } else if (line[0] == kStartLine) {
            c.has_start = reading_of_digits(line + 1, &c.start);
        } else {
            // One listing's names, apart by kNameApart; an earlier
            // firmware's content has one name a line.
            std::vector<std::string> listing;
            for (const char *p = line; *p;) {
                const char *apart = strchr(p, kNameApart);
                const size_t len = apart ? (size_t)(apart - p) : strlen(p);
                if (len)
                    listing.emplace_back(p, len);
                p += len + (apart ? 1 : 0);
            }
            c.seen.push_back(listing);
        }
    }
    fclose(f);
    if (whole)
        *content = c;
    return whole;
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

void note_listed(const std::vector<std::string> &names)
{
    std::lock_guard<std::mutex> lock(listed_lock);
    listed.insert(names.begin(), names.end());
}

std::set<std::string> listed_names()
{
    std::lock_guard<std::mutex> lock(listed_lock);
    return listed;
}

void forget_listed(const std::vector<std::string> &names)
{
    std::lock_guard<std::mutex> lock(listed_lock);
    for (const std::string &name : names)
        listed.erase(name);
}

} // namespace usb_names
