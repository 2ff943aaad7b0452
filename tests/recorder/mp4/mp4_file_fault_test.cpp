// One file call of a recording fails (as board.conf's fail_file_once makes
// it): the writer says so, keeps what a boot needs to finish the movie, and
// the boot after it leaves a movie that plays whole and no index behind.
#include "tests/recorder/mp4/repair_fixture.h"

#include "board/sim/sim.h"
#include "recorder/dv_mp4.h"

#include <filesystem>

namespace {

using namespace mp4test;
using testsupport::capture_stdout;

struct FileFault {
    const char *name;
    const char *conf;      // board.conf's line
    const char *struck;    // the file it strikes, after the movie's name
    const char *says;      // what the writer says of it
    const char *call;      // the failed call it names, once, with its file; null: `says` names it
    bool end_fails;        // MP4_EndWriting refuses: the movie's end is not written
    bool index_left;       // the index is left for the boot
    size_t frames_kept;    // what plays after the boot
};

// Two seconds, a backup index at every key frame (one a second).
constexpr size_t kRecorded = 2 * kFps + 10;

const FileFault kFaults[] = {
    // The trailer seeks back to size the mdat and forward to write the moov:
    // a seek that fails would put those bytes where they do not belong. The
    // samples are all on the card: the last index takes them all.
    {"first_seek_of_the_end", "fail_file_once = lseek 1\n", "", "Could not write output file trailer", "seek", true,
     true, kRecorded},
    {"second_seek_of_the_end", "fail_file_once = lseek 2\n", "", "Could not write output file trailer", "seek", true,
     true, kRecorded},
    // The end is in the file but not synced (the index's creation and two
    // backups of three syncs each come first): kept, and its last index
    // made to hold every sample, in case a cut takes the end.
    {"sync_of_the_end", "fail_file_once = fsync 8\n", "", "Could not write output file trailer", "fsync", true, true,
     kRecorded},
    // Its index stays for the boot, which removes it beside a finished movie.
    {"index_not_removed", "fail_file_once = remove 1\n", "_bak.bin", "not removed", nullptr, false, true, kRecorded},
    // A stat that fails is no proof that nothing is there: told, and the
    // exclusive open or the index's own open decides.
    {"stat_of_the_movie", "fail_file_once = stat 1\n", "", "cannot stat", nullptr, false, false, kRecorded},
    {"stat_of_the_index", "fail_file_once = stat 2\n", "_bak.bin", "cannot stat", nullptr, false, false, kRecorded},
    {"stat_of_the_new_index", "fail_file_once = stat 3\n", "_bak.bin.new", "cannot stat", nullptr, false, false,
     kRecorded},
    // No index can be made: the movie is written without one.
    {"open_of_the_index", "fail_file_once = open 1\n", "_bak.bin", "has no backup index", "open", false, false,
     kRecorded},
    {"sync_of_the_new_index", "fail_file_once = fsync 1\n", "_bak.bin", "has no backup index", "fsync", false, false,
     kRecorded},
    // A backup that does not go in leaves the one before; the next one goes.
    {"sync_of_a_backup", "fail_file_once = fsync 3\n", "_bak.bin.new", "not written", "fsync", false, false,
     kRecorded},
    {"rename_of_a_backup", "fail_file_once = rename 1\n", "_bak.bin.new", "not written", "rename", false, false,
     kRecorded},
    // Every backup refused: said at the first, not at each key frame.
    {"rename_of_every_backup", "fail_file_from = rename 1\n", "_bak.bin.new", "not written", "rename", false, false,
     kRecorded},
};

size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        n++;
    return n;
}

class Mp4FileFault : public Mp4Repair, public ::testing::WithParamInterface<FileFault> {
protected:
    void SetUp() override
    {
        conf_ = GetParam().conf;
        Mp4Repair::SetUp();
    }
};

TEST_P(Mp4FileFault, IsToldAndTheBootLeavesAMovieThatPlays)
{
    const FileFault &c = GetParam();
    std::vector<Frame> frames = encode_video(Codec::h264, 640, 360, kFps, kRecorded, kFps);
    const std::string name = movie("fault.mp4");
    MP4_InitWriter(1);
    Recording rec;
    std::string out = capture_stdout([&] {
        ASSERT_TRUE(rec.open(name, Codec::h264, 640, 360, kFps));
        for (const Frame &f : frames)
            rec.frame(f, aac_, true);
        EXPECT_EQ(MP4_EndWriting(rec.h), c.end_fails ? MP4_ERR_WRITE : 0);
        EXPECT_EQ(MP4_DestroyWriter(rec.h, nullptr), 0);
    });
    MP4_InitWriter(0);
    const bool lasting = std::string(c.conf).find("_from") != std::string::npos;
    const std::vector<std::string> struck = testsupport::events("fail_file_");
    ASSERT_TRUE(lasting ? !struck.empty() : struck.size() == 1u) << struck.size();
    const std::string file = " on " + name + c.struck;
    const std::string event = struck[0].substr(0, struck[0].find(", ")); // a lasting one counts on
    EXPECT_EQ(event.compare(event.size() - std::min(event.size(), file.size()), std::string::npos, file), 0)
        << struck[0];
    EXPECT_EQ(count_of(out, c.says), 1u) << out;
    if (c.call) {
        EXPECT_EQ(count_of(out, "======" + std::string(c.call) + " of " + name + c.struck + " "), 1u) << out;
    }
    const bool index_left = exists(name + "_bak.bin");
    EXPECT_EQ(index_left, c.index_left) << out;

    std::string boot = capture_stdout([] { rec_files_repair_unfinished(); });
    EXPECT_FALSE(exists(name + "_bak.bin")) << boot;
    if (index_left) {
        EXPECT_NE(boot.find("fault.mp4"), std::string::npos) << "the boot says what it did: " << boot;
    }
    EXPECT_TRUE(mp4_file_finished(name.c_str())) << out << boot;
    File got = probe_file(host(name));
    const Track *v = got.of(AVMEDIA_TYPE_VIDEO), *a = got.of(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->packets.size(), c.frames_kept);
    EXPECT_EQ(v->decoded, (int)c.frames_kept);
    EXPECT_EQ(v->errors, 0);
    EXPECT_EQ(a->errors, 0);
}

// More writes than the recording makes (the muxer writes each sample as it
// comes): the last fails none.
constexpr unsigned kMaxWrites = 1000;
// The first writes are each failed; after them, every this many.
constexpr unsigned kFirstWrites = 16, kWriteStride = 8;

// A write of a recording refused (EIO, and ENOSPC as a full card refuses
// it): each of the first after the header, then every eighth to the end,
// with the camera's backup interval, so that among the first writes no
// index holds a sample yet. The stop keeps a movie it could not finish only
// with an index that can finish it, or with its empty index for the boot to
// name it for salvage, as it names one a cut left before its first backup;
// else the movie goes. After the boot no index is left and every movie
// plays whole (FFmpeg's decoders) or was named for salvage; a second boot
// has nothing more to say of it.
TEST_F(Mp4Repair, AWriteRefusedAmongTheFirstLeavesNoMovieNoIndexCanFinish)
{
    // Past the first backup, at the third key frame.
    const size_t count = 2 * kFps + 10;
    const std::vector<Frame> frames = encode_video(Codec::h264, 640, 360, kFps, (int)count, kFps);
    ASSERT_EQ(frames.size(), count);
    const std::string name = movie("early.mp4"), index = name + "_bak.bin";
    for (const char *kind : {"write", "write:ENOSPC"}) {
        size_t salvaged = 0, removed = 0, finished_from_index = 0;
        // Write 1 is the header, which the start writes: a failure there is
        // a file that could not be made.
        unsigned k = 2;
        for (; k <= kMaxWrites; k += k < kFirstWrites ? 1 : kWriteStride) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(k));
            testsupport::write_conf(root_, "fail_file_once = " + std::string(kind) + " " + std::to_string(k) + "\n");
            sim::start(root_);
            std::filesystem::remove_all(host("/mnt/sdcard0/MOVIE"));
            std::filesystem::create_directories(host("/mnt/sdcard0/MOVIE"));
            MP4_InitWriter(DV_MP4_BACKUP_KEY_FRAMES);
            Recording rec;
            bool opened = false;
            const std::string stop = capture_stdout([&] {
                if (!(opened = rec.open(name, Codec::h264, 640, 360, kFps)))
                    return;
                size_t sound = 0;
                for (size_t i = 0; i < frames.size() && !mp4_write_failed(rec.h); i++) {
                    const Frame &f = frames[i];
                    MP4_WriteFrame(rec.h, (uint32_t)rec.video, 0, f.bytes.data(), (uint32_t)f.bytes.size(), f.key);
                    for (; sound < audio_with(i + 1) && sound < aac_.size(); sound++)
                        MP4_WriteFrame(rec.h, (uint32_t)rec.audio, 0, aac_[sound].data(),
                                       (uint32_t)aac_[sound].size(), 0);
                }
                MP4_EndWriting(rec.h);
                MP4_DestroyWriter(rec.h, nullptr);
            });
            MP4_InitWriter(0);
            ASSERT_TRUE(opened) << stop;
            const std::vector<std::string> struck = testsupport::events("fail_file_once:");
            if (struck.empty())
                break; // the recording makes no more writes
            // The movie's write or its index's, named once with its file.
            const std::string on = struck[0].substr(struck[0].find(" on ") + 4);
            EXPECT_EQ(count_of(stop, "======write of " + on + " failed ("), 1u) << stop;
            const bool kept = exists(name), unfinished = kept && !mp4_file_finished(name.c_str());
            if (unfinished) {
                EXPECT_TRUE(exists(index)) << "an unfinished movie kept without an index: " << stop;
                (mp4_index_payload(name.c_str(), index.c_str(), true) > 0 ? finished_from_index : salvaged)++;
            } else if (!kept) {
                EXPECT_FALSE(exists(index)) << stop;
                removed++;
            }

            const std::string boot = capture_stdout([] { rec_files_repair_unfinished(); });
            EXPECT_FALSE(exists(index)) << boot;
            if (exists(name) &&
                boot.find(name + ": no index can finish it; kept as it is for a computer to salvage") ==
                    std::string::npos) {
                File got = probe_file(host(name));
                const Track *v = got.of(AVMEDIA_TYPE_VIDEO), *a = got.of(AVMEDIA_TYPE_AUDIO);
                ASSERT_TRUE(v && a) << "a movie that does not play, not named for salvage: " << stop << boot;
                EXPECT_FALSE(v->packets.empty());
                EXPECT_EQ(v->decoded, (int)v->packets.size());
                EXPECT_EQ(v->errors, 0);
                EXPECT_EQ(a->errors, 0);
            }
            const std::string again = capture_stdout([] { rec_files_repair_unfinished(); });
            EXPECT_EQ(again.find(name), std::string::npos) << again;
        }
        EXPECT_LT(k, kMaxWrites) << "more writes than the recording makes";
        // The writes before the first backup and after it were both reached.
        EXPECT_GT(removed, 0u) << kind;
        EXPECT_GT(salvaged, 0u) << kind;
        EXPECT_GT(finished_from_index, 0u) << kind;
    }
}

// The MOVIE folder's open refused as the index is made (the index needs the
// folder to sync its renames), then the card pulled at frame 170, 5.7 s in:
// an index refused is tried again at every backup (three key frames, one a
// second), and until it is made the movie is still synced at each one, so
// that the pull keeps what was written. A later boot finishes the movie
// from the index made late, up to the backup before the pull (five seconds:
// the backup at the sixth key frame); a movie that never had one keeps its
// synced pictures for a computer to salvage (before, neither kept a byte).
TEST_F(Mp4Repair, AnIndexRefusedIsTriedAgainAndThePulledCardKeepsWhatWasWritten)
{
    constexpr size_t kPulled = 5 * kFps + 20, kLastBackup = 5 * kFps;
    const std::vector<Frame> frames = encode_video(Codec::h264, 640, 360, kFps, (int)kPulled, kFps);
    ASSERT_EQ(frames.size(), kPulled);
    struct Case {
        const char *name;
        int refused;       // opens of the folder refused in a row, from the first
        const char *made;  // what the writer says when the index is made at last; null: never
        Mp4Left left;      // what the writer leaves of the movie it could not end
        size_t finished;   // frames the boot's repair gives back; 0: no index, the movie kept as it is
    } cases[] = {
        {"refused at the start", 1, "made after 1 refused", Mp4Left::with_index, kLastBackup},
        {"refused at the start and the first backup", 2, "made after 2 refused", Mp4Left::with_index,
         kLastBackup},
        {"refused at every backup", 3, nullptr, Mp4Left::unindexed, 0},
    };
    const std::string name = movie("late.mp4"), index = name + "_bak.bin";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::start(root_);
        ASSERT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), 0);
        std::filesystem::remove_all(host("/mnt/sdcard0/MOVIE"));
        std::filesystem::create_directories(host("/mnt/sdcard0/MOVIE"));
        for (int i = 0; i < c.refused; i++)
            sim::fail_next_file_call(sim::FileCall::open, "/mnt/sdcard0/MOVIE", EIO);
        MP4_InitWriter(DV_MP4_BACKUP_KEY_FRAMES);
        Recording rec;
        Mp4Left left = Mp4Left::finished;
        const std::string out = capture_stdout([&] {
            ASSERT_TRUE(rec.open(name, Codec::h264, 640, 360, kFps));
            for (const Frame &f : frames)
                rec.frame(f, aac_, true);
            ASSERT_EQ(sim::control("card out"), "ok");
            EXPECT_EQ(MP4_EndWriting(rec.h), MP4_ERR_WRITE);
            EXPECT_EQ(mp4_destroy_writer(rec.h, nullptr, &left), 0);
        });
        MP4_InitWriter(0);
        EXPECT_EQ(count_of(out, "has no backup index"), 1u) << out;
        EXPECT_EQ(count_of(out, "======open of /mnt/sdcard0/MOVIE failed"), 1u) << out;
        EXPECT_EQ(count_of(out, c.made ? c.made : "made after"), c.made ? 1u : 0u) << out;
        EXPECT_EQ(left, c.left) << out;

        ASSERT_EQ(sim::control("card in"), "ok");
        ASSERT_EQ(bd_mount("/dev/mmcblk0p1", "/mnt/sdcard0", "vfat", 8, ""), 0);
        EXPECT_EQ(exists(index), c.finished > 0) << out;
        const std::string boot = capture_stdout([] { rec_files_repair_unfinished(); });
        if (!c.finished) {
            EXPECT_EQ(mp4_file_media(name.c_str()), Mp4Media::holds) << "the synced pictures were lost";
            EXPECT_FALSE(mp4_file_finished(name.c_str()));
            continue;
        }
        File got = probe_file(host(name));
        const Track *v = got.of(AVMEDIA_TYPE_VIDEO), *a = got.of(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(v && a) << out << boot;
        EXPECT_EQ(v->packets.size(), c.finished);
        EXPECT_EQ(v->decoded, (int)c.finished);
        EXPECT_EQ(v->errors, 0);
        EXPECT_EQ(a->errors, 0);
        EXPECT_FALSE(exists(index)) << boot;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Mp4FileFault, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
