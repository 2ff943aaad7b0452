// One file call of a recording fails (as board.conf's fail_file_once makes
// it): the writer says so, keeps what a boot needs to finish the movie, and
// the boot after it leaves a movie that plays whole and no index behind.
#include "tests/recorder/mp4/repair_fixture.h"

#include "board/sim/sim.h"

namespace {

using namespace mp4test;
using testsupport::capture_stdout;

struct FileFault {
    const char *name;
    const char *conf;      // board.conf's line
    const char *struck;    // the file it strikes, after the movie's name
    const char *says;      // what the writer says of it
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
    {"first_seek_of_the_end", "fail_file_once = lseek 1\n", "", "Could not write output file trailer", true, true,
     kRecorded},
    {"second_seek_of_the_end", "fail_file_once = lseek 2\n", "", "Could not write output file trailer", true, true,
     kRecorded},
    // Its index stays for the boot, which removes it beside a finished movie.
    {"index_not_removed", "fail_file_once = remove 1\n", "_bak.bin", "not removed", false, true, kRecorded},
    // A stat that fails is no proof that nothing is there: told, and the
    // exclusive open or the index's own open decides.
    {"stat_of_the_movie", "fail_file_once = stat 1\n", "", "cannot stat", false, false, kRecorded},
    {"stat_of_the_index", "fail_file_once = stat 2\n", "_bak.bin", "cannot stat", false, false, kRecorded},
    {"stat_of_the_new_index", "fail_file_once = stat 3\n", "_bak.bin.new", "cannot stat", false, false, kRecorded},
};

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
    const std::vector<std::string> struck = testsupport::events("fail_file_once:");
    ASSERT_EQ(struck.size(), 1u);
    const std::string file = " on " + name + c.struck;
    EXPECT_EQ(struck[0].compare(struck[0].size() - std::min(struck[0].size(), file.size()), std::string::npos, file), 0)
        << struck[0];
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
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

INSTANTIATE_TEST_SUITE_P(Rows, Mp4FileFault, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
