// The boot's repair when the card refuses one of its calls (board.conf's
// fail_file_once, each occurrence of each kind in turn): a call that failed
// says nothing of a file. A finished movie is never cut short, an index is
// never given up because it could not be read, what could not be done is
// said, and the next boot finishes the movie as a repair without a failure
// does.
#include "tests/recorder/mp4/repair_fixture.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace mp4test;
using testsupport::capture_stdout;
using testsupport::read_file;
using testsupport::write_file;

// More occurrences of any one call than a repair makes: the last finds none.
constexpr unsigned kMaxOccurrences = 40;

// The file calls of the card.
const char *const kCalls[] = {"open", "read", "lseek", "stat", "write", "ftruncate", "fsync", "rename", "remove"};

// The word that names each call the repair makes itself, in a line with
// its file. Opens, reads, seeks and writes go through the board's whole-file
// helpers, which name their own calls.
const std::map<std::string, const char *> kNamedHere = {
    {"stat", "stat"}, {"ftruncate", "truncate"}, {"fsync", "fsync"}, {"rename", "rename"}, {"remove", "remove"}};

// Whether a line of `out` holds both `word` and `file`.
bool names(const std::string &out, const std::string &word, const std::string &file)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(word) != std::string::npos && line.find(file) != std::string::npos)
            return true;
    return false;
}

// Whether a line of `out` names `what` (or a file of its name) as not done:
// a failure line of the camera ("======"), or one of the repair's own other
// than its success.
bool told(const std::string &out, const std::string &what)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(what) != std::string::npos && line.find("success") == std::string::npos &&
            (line.compare(0, 6, "======") == 0 || line.find(" ----->> ") == 0))
            return true;
    return false;
}

class Mp4RepairFault : public Mp4Repair {
protected:
    const std::string name_ = movie("m.mp4"), index_ = name_ + "_bak.bin";
    const std::string locked_ = "/mnt/sdcard0/ALARM/m.mp4";

    // The card's movie folders holding the movie (in ALARM when `locked`,
    // its index left in MOVIE as a lock while it was written leaves it) and
    // its index.
    void lay_out(const std::string &bytes, const std::string &index, bool locked)
    {
        for (const char *dir : {"/mnt/sdcard0/MOVIE", "/mnt/sdcard0/ALARM"}) {
            std::filesystem::remove_all(host(dir));
            std::filesystem::create_directories(host(dir));
        }
        write_file(host(locked ? locked_ : name_), bytes);
        write_file(host(index_), index);
    }

    // A boot of the board with `conf`, its repair, and what it said.
    std::string boot(const std::string &conf)
    {
        testsupport::write_conf(root_, conf);
        sim::start(root_);
        return capture_stdout([] { rec_files_repair_unfinished(); });
    }

    // The names in both movie folders.
    std::vector<std::string> card() const
    {
        std::vector<std::string> names;
        for (const char *dir : {"/mnt/sdcard0/MOVIE", "/mnt/sdcard0/ALARM"})
            for (auto &e : std::filesystem::directory_iterator(host(dir)))
                names.push_back(std::string(dir) + "/" + e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A finished movie beside the index its stop could not remove (its last
// backup, a second short of the end), and a movie a cut left beside its
// index or locked into ALARM without it: whatever single call of the boot
// the card refuses, the finished movie stays as it is, the cut one is
// finished or left with its index (and said so), never given up as one no
// index can finish; the next boot leaves each as a boot without a failure
// does.
TEST_F(Mp4RepairFault, ACallTheCardRefusesLeavesTheMovieAndItsIndexForTheNextBoot)
{
    std::vector<Frame> frames = encode_video(Codec::h264, 640, 360, kFps, kFrames, kFps);
    ASSERT_EQ(frames.size(), kFrames);
    // The finished movie and its last index, kept as a refused removal keeps it.
    std::string finished, stale;
    {
        MP4_InitWriter(1);
        Recording rec;
        ASSERT_TRUE(rec.open(name_, Codec::h264, 640, 360, kFps));
        for (const Frame &f : frames) {
            rec.frame(f, aac_, true);
            if (f.key)
                stale = read_file(host(index_));
        }
        rec.close();
        MP4_InitWriter(0);
        finished = read_file(host(name_));
        ASSERT_TRUE(mp4_file_finished(name_.c_str()));
        ASSERT_LT(be32_at(stale, 0) + 64u, finished.size()) << "the index describes the whole movie";
    }
    // The cut movie, its index and what a repair makes of it.
    for (const std::string &n : {name_, index_})
        std::filesystem::remove(host(n));
    record(name_, Codec::h264, frames, 1, 5 * kFps + kFps / 2, false);
    const std::string cut = read_file(host(name_)), index = read_file(host(index_));
    lay_out(cut, index, false);
    boot("");
    const std::string repaired = read_file(host(name_));
    ASSERT_TRUE(mp4_file_finished(name_.c_str()));
    ASSERT_EQ(card(), std::vector<std::string>{name_});

    struct Layout {
        const char *name;
        const std::string &movie, &index;
        bool locked;
        const std::string &after; // what a boot makes of the movie
    } layouts[] = {
        {"a finished movie and a stale index", finished, stale, false, finished},
        {"a cut movie and its index", cut, index, false, repaired},
        {"a cut movie locked into ALARM, its index in MOVIE", cut, index, true, repaired},
    };
    for (const Layout &l : layouts) {
        const std::string &at = l.locked ? locked_ : name_;
        for (const char *call : kCalls) {
            unsigned k = 1;
            for (; k <= kMaxOccurrences; k++) {
                SCOPED_TRACE(std::string(l.name) + ", " + call + " " + std::to_string(k));
                lay_out(l.movie, l.index, l.locked);
                const std::string out = boot("fail_file_once = " + std::string(call) + " " + std::to_string(k) + "\n");
                const std::vector<std::string> struck = testsupport::events("fail_file_once:");
                if (struck.empty())
                    break; // the repair makes no more such calls
                const auto word = kNamedHere.find(call);
                if (word != kNamedHere.end()) {
                    const std::string file = struck[0].substr(struck[0].find(" on ") + 4);
                    EXPECT_TRUE(names(out, word->second, file)) << "the failed call is named: " << out;
                }
                const std::string left = read_file(host(at));
                const bool done = left == l.after;
                const std::vector<std::string> files = card();
                const bool indexed = files.size() > 1;
                if (&l.after == &finished) {
                    EXPECT_TRUE(done) << "the finished movie changed: " << out;
                    EXPECT_EQ(out.find("success"), std::string::npos) << out;
                } else {
                    const bool finisher = read_file(host(index_)) == l.index ||
                                          read_file(host(at + "_bak.bin")) == l.index;
                    EXPECT_TRUE(done || finisher) << "nothing left to finish it: " << out;
                    EXPECT_EQ(out.find("no index can finish it"), std::string::npos) << out;
                }
                // What is not done is said, naming the movie or its index.
                if (!done || indexed) {
                    EXPECT_TRUE(told(out, name_) || told(out, at)) << out;
                }

                const std::string next = boot("");
                EXPECT_TRUE(read_file(host(at)) == l.after) << next;
                EXPECT_EQ(card(), std::vector<std::string>{at}) << next;
            }
            EXPECT_LE(k, kMaxOccurrences) << call << ": more occurrences than a repair makes";
        }
    }
}

} // namespace
