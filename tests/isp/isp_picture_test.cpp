// What the image-quality modules make of the board's scene, judged from
// recordings decoded back: neutral greys once the white balance settles, a
// cast without it, tones that follow the gamma curve in force, DRC lifting
// the shadows, noise with gain and noise reduction, hot pixels and their
// correction, and a bit rate the encoder has to work for.
#include "tests/recorder/mp4_media.h"
#include "tests/recorder/recording_support.h"

#include "board/sim/picture/picture.h"
#include "board/sim/sim.h"
#include "isp/3a/ae/mpi_isp_ae.h"
#include "isp/3a/awb/mpi_isp_awb.h"
#include "isp/isp_ctx.h"
#include "isp/isp_hw_regs.h"
#include "isp/mpi_isp.h"
#include "mpi/video/vpss/mpi_vpss.h"
#include "recorder/dv_pipeline.h"
#include "sceneauto/sceneauto.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

using namespace sim::picture;

// One decoded picture (the last of a recording) and what the file held.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> y, cb, cr; // cb and cr at half size
    uint64_t video_bytes = 0;
    double seconds = 0;
    size_t frames = 0;
};

// Mean and spread of Y, mean Cb and Cr over an area.
struct Area {
    double y = 0, sd = 0, cb = 0, cr = 0;
};

Shot decode_last(const std::string &path)
{
    Shot s;
    AVFormatContext *ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return s;
    avformat_find_stream_info(ic, nullptr);
    int vi = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vi < 0) {
        avformat_close_input(&ic);
        return s;
    }
    AVStream *st = ic->streams[vi];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext *dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, st->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    int64_t ticks = 0;
    auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            s.width = frame->width;
            s.height = frame->height;
            s.y.resize((size_t)s.width * s.height);
            s.cb.resize((size_t)(s.width / 2) * (s.height / 2));
            s.cr.resize(s.cb.size());
            for (int r = 0; r < s.height; r++)
                memcpy(&s.y[(size_t)r * s.width], frame->data[0] + (size_t)r * frame->linesize[0], s.width);
            for (int r = 0; r < s.height / 2; r++) {
                memcpy(&s.cb[(size_t)r * (s.width / 2)], frame->data[1] + (size_t)r * frame->linesize[1], s.width / 2);
                memcpy(&s.cr[(size_t)r * (s.width / 2)], frame->data[2] + (size_t)r * frame->linesize[2], s.width / 2);
            }
            s.frames++;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            s.video_bytes += (uint64_t)pkt->size;
            ticks += pkt->duration;
            avcodec_send_packet(dec, pkt);
            take();
        }
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    take();
    s.seconds = ticks * av_q2d(st->time_base);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&ic);
    return s;
}

// The recording shows the field's rows 16 to 1095 (of 1096) upright: the
// sensor's window is its rows 0 to 1079, which the lens fills with the
// scene turned half round, and an unrotated recording mirrors and flips it
// back.
constexpr double kFieldRows = 1096;
int frame_row(const Shot &s, double field_row) { return (int)field_row - (int)(kFieldRows - s.height); }
int frame_col(const Shot &s, double field_col) { return (int)field_col; }
// A pixel of the sensor (its hot pixels) on the recording: turned half round.
int sensor_row(const Shot &s, int y) { return s.height - 1 - y; }
int sensor_col(const Shot &s, int x) { return s.width - 1 - x; }

// The middle half of a field rectangle (u across, v down).
Area area(const Shot &s, double u0, double v0, double u1, double v1)
{
    const double du = (u1 - u0) / 4, dv = (v1 - v0) / 4;
    const int c0 = frame_col(s, (u0 + du) * s.width), c1 = frame_col(s, (u1 - du) * s.width);
    const int r0 = std::max(0, frame_row(s, (v0 + dv) * kFieldRows)), r1 = std::min(s.height, frame_row(s, (v1 - dv) * kFieldRows));
    double n = 0, sum = 0, sq = 0, cb = 0, cr = 0;
    for (int r = r0; r < r1; r++)
        for (int c = c0; c < c1; c++) {
            const double y = s.y[(size_t)r * s.width + c];
            const size_t k = (size_t)(r / 2) * (s.width / 2) + c / 2;
            n++, sum += y, sq += y * y, cb += s.cb[k], cr += s.cr[k];
        }
    Area a;
    if (n == 0)
        return a;
    a.y = sum / n;
    a.sd = std::sqrt(std::max(0.0, sq / n - a.y * a.y));
    a.cb = cb / n;
    a.cr = cr / n;
    return a;
}

Area patch(const Shot &s, int k)
{
    const double u0 = kPatchLeft + k * kPatchWidth;
    return area(s, u0, kPatchTop, u0 + kPatchWidth, kPatchBottom);
}

// Ground tiles are a twelfth of the width and a sixteenth of the height:
// column 2, row 8 is a dark one, column 3 a light one.
Area dark_tile(const Shot &s) { return area(s, 2 / 12.0, 8 / 16.0, 3 / 12.0, 9 / 16.0); }
Area light_tile(const Shot &s) { return area(s, 3 / 12.0, 8 / 16.0, 4 / 12.0, 9 / 16.0); }
Area sky(const Shot &s) { return area(s, 0.40, 0.10, 0.60, 0.20); }

// The edge between a dark ground tile and the light one to its right: the
// largest step between neighbouring columns of the tiles' middle rows
// averaged (the noise averages out). Sharpening steepens it.
double tile_edge(const Shot &s)
{
    const int edge = frame_col(s, 3 / 12.0 * s.width);
    const int r0 = std::max(0, frame_row(s, 8.25 / 16 * kFieldRows)), r1 = std::min(s.height, frame_row(s, 8.75 / 16 * kFieldRows));
    if (r1 <= r0)
        return 0;
    double profile[10] = {};
    for (int r = r0; r < r1; r++)
        for (int k = 0; k < 10; k++)
            profile[k] += s.y[(size_t)r * s.width + edge - 5 + k] / (double)(r1 - r0);
    double step = 0;
    for (int k = 1; k < 10; k++)
        step = std::max(step, std::fabs(profile[k] - profile[k - 1]));
    return step;
}

// Where a video level (16..235) comes from through a 257-point gamma curve:
// the linear input, 0..1.
double through_gamma_inverse(const u16 *curve, double y)
{
    const double out = std::clamp((y - 16) / 219, 0.0, 1.0) * 4095;
    for (int i = 1; i < GAMMA_NODE_NUMBER; i++)
        if (curve[i] >= out) {
            const double span = curve[i] - curve[i - 1];
            const double f = span > 0 ? (out - curve[i - 1]) / span : 0;
            return (i - 1 + f) / 256;
        }
    return 1;
}

class IspPicture : public rectest::LiveRecording {
protected:
    // The stages are judged on a flat field: a lens without fall-off and a
    // sensor without a column pattern.
    IspPicture() { conf_ = "sensor.shading = 1\nsensor.column_pattern = 0\n"; }

    void TearDown() override
    {
        rectest::LiveRecording::TearDown();
        sim::with_world([](sim::World &w) { w = sim::World(); });
    }

    // 1080p30 H.264, as record mode 1 builds it. The stages are judged at
    // the ISP's own settings, so scene auto-tuning (and the camera's white
    // balance tuning it brings) stays out unless asked for: the recording
    // engine finds it marked running and leaves it.
    void start_1080p30(bool scene_auto = false)
    {
        rectest::record_mode(0, 2, 1);
        if (!scene_auto)
            u32RecModeFlag |= DV_STATE_SCENEAUTO;
        start_mode();
    }

    static void scene(int kelvin, bool grey = false, double brightness = 1.0)
    {
        sim::with_world([&](sim::World &w) {
            w.scene_kelvin = kelvin;
            w.scene_grey = grey;
            w.scene_brightness = brightness;
            w.scene_motion = false;
        });
    }

    // The frames the ISP's loop has run: its 3A steps, one a frame.
    static u32 isp_frames() { return __atomic_load_n(&g_astIspCtx[0].u32FrameCnt, __ATOMIC_RELAXED); }

    // Until the ISP has run `n` more frames, however long a loaded host
    // takes for them; a stall fails the test and says so.
    static bool run_frames(u32 n)
    {
        const u32 until = isp_frames() + n;
        if (testsupport::wait_until([&] { return isp_frames() >= until; }, 30))
            return true;
        ADD_FAILURE() << "waited 30 s for " << n << " frames of the ISP: it stopped at " << isp_frames();
        return false;
    }

    // Runs `min_frames` of the ISP, then until the exposure and the
    // white-balance gains stay put for half a second of frames (counted in
    // frames, not time: a loaded host runs fewer 3A steps in a second).
    static void settle(u32 min_frames = 30)
    {
        auto state = [] {
            AE_EXPOSURE_STATUS_S ae = {};
            AWB_WB_STATUS_S wb = {};
            DU_DUZ_ISP_QueryExposureInfo(0, &ae);
            DU_DUZ_ISP_QueryWBInfo(0, &wb);
            return std::vector<u32>{ae.u32ExpTime, ae.u32AGain, ae.u32DGain, ae.u32ISPDGain, wb.u16GainR, wb.u16GainB};
        };
        if (!run_frames(min_frames))
            return;
        std::vector<u32> last = state();
        for (int round = 0; round < 30; round++) {
            if (!run_frames(15))
                return;
            std::vector<u32> now = state();
            if (now == last)
                return;
            last = now;
        }
    }

    // A recording of at least `groups` whole groups of pictures (a second
    // each), however long the host takes to code them, decoded back; the
    // file is removed.
    Shot record(int groups = 1)
    {
        const size_t complete = msgs_.count(AMSG_RECORD_COMPLETE);
        const size_t from = testsupport::events().size();
        dv_stream_stats_reset();
        rectest::quiet([&] {
            rectest::start_recording();
            rectest::wait_key_picture(groups + 1, from);
            rectest::stop_recording();
            EXPECT_TRUE(msgs_.wait(AMSG_RECORD_COMPLETE, complete + 1));
        });
        std::vector<std::string> files = rectest::movies();
        EXPECT_EQ(files.size(), 1u);
        if (files.empty())
            return Shot();
        Shot s = decode_last(files.back());
        for (const std::string &f : files)
            std::filesystem::remove(f);
        EXPECT_GT(s.frames, 0u);
        return s;
    }
};

} // namespace

TEST_F(IspPicture, GreysAreNeutralOnceTheWhiteBalanceSettlesAndCastWithoutIt)
{
    start_1080p30();
    for (int kelvin : {2800, 5500, 6500}) {
        for (bool grey : {false, true}) {
            SCOPED_TRACE(std::to_string(kelvin) + (grey ? " K, all grey" : " K"));
            scene(kelvin, grey);
            settle();
            Shot s = record();
            ASSERT_EQ(s.width, 1920);
            std::vector<Area> areas;
            if (grey) {
                for (double u : {0.1, 0.45, 0.8})
                    for (double v : {0.1, 0.45, 0.8})
                        areas.push_back(area(s, u, v, u + 0.1, v + 0.1));
            } else {
                for (int k = 0; k < kPatches; k++)
                    areas.push_back(patch(s, k));
            }
            for (size_t i = 0; i < areas.size(); i++) {
                EXPECT_NEAR(areas[i].cb, 128, 3) << i;
                EXPECT_NEAR(areas[i].cr, 128, 3) << i;
            }
        }
    }

    // Warm light with the gains held at 1x: the sensor's greys lack blue.
    AWB_WB_SETTINGS_S wb;
    ASSERT_EQ(DU_DUZ_ISP_GetWBAttr(0, &wb), 0);
    wb.enOpType = 1;
    wb.stManual.u16ManualGainR = wb.stManual.u16ManualGainGr = wb.stManual.u16ManualGainGb =
        wb.stManual.u16ManualGainB = 0x100;
    ASSERT_EQ(DU_DUZ_ISP_SetWBAttr(0, &wb), 0);
    scene(2800);
    settle();
    Shot s = record();
    for (int k = 1; k < kPatches - 1; k++) {
        SCOPED_TRACE(k);
        const Area a = patch(s, k);
        EXPECT_LT(a.cb, 128 - 10) << a.cr;
    }
}

TEST_F(IspPicture, TonesFollowTheGammaCurveAndSwitchWithIt)
{
    start_1080p30();
    scene(5500);
    settle();
    Shot before = record();
    static ISP_GAMMA_ATTR_S curve;
    ASSERT_EQ(DU_DUZ_ISP_GetGammaAttr(0, &curve), 0);
    ASSERT_EQ(curve.bEnable, 1u);

    // The patches, lightest first, read brighter in order; taken back
    // through the curve they stand in the ratios of their reflectances.
    double level[kPatches], scale[kPatches];
    std::vector<double> scales;
    for (int k = 0; k < kPatches; k++) {
        level[k] = patch(before, k).y;
        if (k > 0) {
            EXPECT_LT(level[k], level[k - 1] - 5) << k;
        }
        scale[k] = through_gamma_inverse(curve.au16Table, level[k]) / patch_level(k);
        if (level[k] > 25 && level[k] < 225) // neither crushed nor clipped
            scales.push_back(scale[k]);
    }
    ASSERT_GE(scales.size(), 4u);
    std::sort(scales.begin(), scales.end());
    const double median = scales[scales.size() / 2];
    for (int k = 0; k < kPatches; k++) {
        if (level[k] > 25 && level[k] < 225) {
            EXPECT_NEAR(scale[k] / median, 1.0, 0.15) << "patch " << k << " at " << level[k];
        }
    }

    // A straight line instead: the sky's mid-tones fall, and a grey lands
    // where the line takes its linear level.
    const double sky_before = sky(before).y;
    const double x = through_gamma_inverse(curve.au16Table, level[3]);
    ISP_GAMMA_ATTR_S line = {};
    line.bEnable = 1;
    line.enCurveType = ISP_GAMMA_CURVE_USER_DEFINE;
    for (u32 i = 0; i < GAMMA_NODE_NUMBER; i++)
        line.au16Table[i] = (u16)std::min<u32>(4095, i * 16);
    ASSERT_EQ(DU_DUZ_ISP_SetGammaAttr(0, &line), 0);
    settle(15);
    Shot after = record();
    EXPECT_LT(sky(after).y, sky_before - 20);
    EXPECT_NEAR(patch(after, 3).y, 16 + 219 * std::min(1.0, x * 4096 / 4095), 6);
}

TEST_F(IspPicture, DrcLiftsTheDarkTiles)
{
    start_1080p30();
    scene(5500);
    settle();
    ISP_DRC_CFG_S drc;
    ASSERT_EQ(DU_DUZ_ISP_GetDRCAttr(0, &drc), 0);
    ASSERT_EQ(drc.bEnable, 0u); // off in the linear mode, as the sensor asks
    const Area off = dark_tile(record());
    drc.bEnable = 1;
    drc.enOpType = 1;
    drc.u32Strength = 255;
    ASSERT_EQ(DU_DUZ_ISP_SetDRCAttr(0, &drc), 0);
    settle(15);
    const Area on = dark_tile(record());
    EXPECT_GT(on.y, off.y + 8);
}

TEST_F(IspPicture, NoiseGrowsWithGainAndFallsWithNoiseReduction)
{
    start_1080p30();
    ISP_NR_ATTR_S nr;
    ASSERT_EQ(DU_DUZ_ISP_GetNRAttr(0, &nr), 0);
    nr.bEnable = 0;
    ASSERT_EQ(DU_DUZ_ISP_SetNRAttr(0, &nr), 0);

    scene(5500, false, 1.0);
    settle();
    const double gain_low = sim::sensor_gain();
    const Area low = light_tile(record());
    // A hundredth of the light: the exposure makes it up with gain.
    scene(5500, false, 1.0 / 100);
    settle(60);
    const double gain_high = sim::sensor_gain();
    ASSERT_GT(gain_high, 4 * gain_low);
    const Area high = light_tile(record());
    EXPECT_NEAR(high.y, low.y, 30); // the same tile, as bright
    EXPECT_GT(high.sd, 1.5 * low.sd);

    nr.bEnable = 1;
    nr.enOpType = 1;
    nr.u8ThreshS = nr.u8ThreshL = 64;
    ASSERT_EQ(DU_DUZ_ISP_SetNRAttr(0, &nr), 0);
    settle(15);
    const Area reduced = light_tile(record());
    EXPECT_LT(reduced.sd, 0.7 * high.sd);
}

TEST_F(IspPicture, HotPixelsVanishWithCorrectionOn)
{
    start_1080p30();
    scene(5500);
    settle();
    // How many of the sensor's hot pixels on the picture stand out of
    // their surroundings.
    auto visible = [](const Shot &s, size_t *count) {
        size_t shown = 0, n = 0;
        for (const sim::HotPixel &h : sim::sensor_hot_pixels()) {
            const int r = sensor_row(s, h.y), c = sensor_col(s, h.x);
            if (h.level < 120 || r < 3 || r + 3 >= s.height || c < 3 || c + 3 >= s.width)
                continue;
            double around = 0;
            for (int d : {-3, 3})
                around += s.y[(size_t)(r + d) * s.width + c] + s.y[(size_t)r * s.width + c + d];
            n++;
            shown += s.y[(size_t)r * s.width + c] > around / 4 + 20;
        }
        *count = n;
        return shown;
    };
    static ISP_DP_ATTR_S dp;
    ASSERT_EQ(DU_DUZ_ISP_GetDPAttr(0, &dp), 0);
    ASSERT_EQ(dp.stDynamicAttr.bEnable, 1u); // on since init
    size_t n = 0;
    EXPECT_LE(visible(record(), &n), n / 20);
    ASSERT_GT(n, 10u);

    dp.stDynamicAttr.bEnable = 0;
    dp.stStaticAttr.bEnable = 0;
    ASSERT_EQ(DU_DUZ_ISP_SetDPAttr(0, &dp), 0);
    settle(15);
    EXPECT_GE(visible(record(), &n), n / 2);

    dp.stDynamicAttr.bEnable = 1;
    ASSERT_EQ(DU_DUZ_ISP_SetDPAttr(0, &dp), 0);
    settle(15);
    EXPECT_LE(visible(record(), &n), n / 20);
}

TEST_F(IspPicture, ADefault1080p60RecordingCarriesAQuarterOfItsBitRate)
{
    rectest::record_mode(0, 1, 1);
    const KX_DV_VENC_PARAM_S &e = gsDvConfig.sVenc.sParam[1];
    ASSERT_EQ(e.u8FrameRate, 60);
    const double kbps = KX_DV_Get_BitRate(e.u8ImageQuality, e.enType, e.u8Resolution, e.u8FrameRate);
    start_mode();
    settle();
    // Four seconds of pictures, as the stream has them.
    Shot s = record(4);
    const DvStreamStats st = dv_stream_stats();
    ASSERT_GE(s.frames, 4u * e.u8FrameRate);
    EXPECT_EQ(st.u64Dropped, 0u);
    EXPECT_EQ(st.u64Queued, s.frames);
    const double carried = s.video_bytes * 8 / s.seconds / 1024;
    RecordProperty("carried_kbps", std::to_string((int)carried) + " of " + std::to_string((int)kbps));
    EXPECT_GE(carried, kbps / 4) << carried << " of " << kbps << " kbit/s";
}

// A flat tile's spread and an edge's step over many pictures: their
// medians.
struct Measures {
    std::vector<double> noise, edge;
    void add(const Shot &s)
    {
        noise.push_back(light_tile(s).sd);
        edge.push_back(tile_edge(s));
    }
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
};

// `count` pictures of the recording channel (processing group 0, channel
// 1) as it hands them to the encoder, each seen by `each`. Taken there
// because the encoder's rate control, which follows the host's pace, decides
// how much of a flat tile's noise survives in the file: frozen in skipped
// blocks, quantised away as the pictures come slower.
void channel_pictures(int count, const std::function<void(const Shot &)> &each)
{
    constexpr VPSS_GRP kGrp = 0;
    constexpr VPSS_CHN kChn = 1;
    ASSERT_EQ(DU_DUZ_VPSS_SetDepth(kGrp, kChn, 2), 0);
    Shot s;
    for (int i = 0; i < count; i++) {
        VIDEO_FRAME_REC_S f;
        ASSERT_EQ(DU_DUZ_VPSS_GetChnFrame(kGrp, kChn, &f, 30000), 0) << "waited 30 s for picture " << i;
        s.width = (int)f.u32Width;
        s.height = (int)f.u32Height;
        s.y.resize((size_t)s.width * s.height);
        s.cb.assign((size_t)(s.width / 2) * (s.height / 2), 128); // the measures read luma only
        s.cr = s.cb;
        const uint8_t *y = static_cast<const uint8_t *>(f.pVirAddr[0]);
        for (int r = 0; r < s.height; r++)
            memcpy(&s.y[(size_t)r * s.width], y + (size_t)r * f.u32Stride[0], s.width);
        ASSERT_EQ(DU_DUZ_VPSS_ReleaseChnFrame(kGrp, kChn, &f), 0);
        s.frames++;
        each(s);
    }
    ASSERT_EQ(DU_DUZ_VPSS_SetDepth(kGrp, kChn, 0), 0);
}

// What the engine writes for noise and detail, as the ISP holds it: noise
// reduction's thresholds and both noise profiles, the sharpener's strengths.
std::vector<uint8_t> detail_registers()
{
    std::vector<uint8_t> v = {*sim::phys(ISP_NR_THRESH_S_REG), *sim::phys(ISP_NR_THRESH_L_REG),
                              *sim::phys(ISP_SHARPEN_D_REG), *sim::phys(ISP_SHARPEN_UD_REG),
                              *sim::phys(ISP_SHARPEN_RGB_REG)};
    for (uint32_t i = 0; i < 128; i++) {
        v.push_back(*sim::phys(ISP_NR_PROFILE_REG(i)));
        v.push_back(*sim::phys(ISP_NR_PROFILE2_REG(i)));
    }
    return v;
}

// Waits (bounded) until `state` has stayed put for `quiet_ms`.
template <typename F> void until_steady(F state, int quiet_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto last = state();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline &&
           std::chrono::steady_clock::now() - since < std::chrono::milliseconds(quiet_ms)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto now = state();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        }
    }
}

// Scene auto-tuning through a light change: once the light has fallen the
// engine has retuned the ISP for the new exposure (noise reduction and its
// profiles, sharpening and the RGB sharpener). At that very exposure the
// recording channel's pictures with the engine show a steeper edge, and
// the noise on a flat tile lifted with it, against the same dim scene
// without it (the processing group's temporal filter, which the engine
// also sets, off in both); the recording carries them.
TEST_F(IspPicture, SceneAutoTuningThroughALightChangeChangesNoiseAndSharpnessAtTheSameGain)
{
    constexpr double kDim = 1.0 / 100;
    constexpr int kPictures = 40;
    Measures without, with;
    auto temporal_filter_off = [] {
        VPSS_GRP_ATTR_REC_S grp;
        ASSERT_EQ(DU_DUZ_VPSS_GetGrpAttr(0, &grp), 0);
        grp.bNrEn = 0;
        ASSERT_EQ(DU_DUZ_VPSS_SetGrpAttr(0, &grp), 0);
    };

    // Without the engine: the dim scene at the exposure it settles at.
    start_1080p30();
    scene(5500, false, kDim);
    settle(60);
    AE_EXPOSURE_STATUS_S held = {};
    ASSERT_EQ(DU_DUZ_ISP_QueryExposureInfo(0, &held), 0);
    const double gain = sim::sensor_gain();
    temporal_filter_off();
    const std::vector<uint8_t> registers_without = detail_registers();
    channel_pictures(kPictures, [&](const Shot &s) { without.add(s); });
    stop_mode();

    // With it: bright light, the fall, then the same exposure held.
    start_1080p30(true);
    scene(5500, false, 1.0);
    settle(60);
    scene(5500, false, kDim);
    settle(90); // the exposure follows, the engine retunes on its next cycles
    AE_EXPOSURE_SETTINGS_S ae;
    ASSERT_EQ(DU_DUZ_ISP_GetExposureAttr(0, &ae), 0);
    ae.enOpType = 1;
    ae.stManual = {1, 1, 1, 1, held.u32ExpTime, held.u32AGain, held.u32DGain, held.u32ISPDGain};
    ASSERT_EQ(DU_DUZ_ISP_SetExposureAttr(0, &ae), 0);
    // The held exposure in force, then the engine's writes standing over
    // more than two of its one-second cycles.
    until_steady([] { return sim::sensor_gain(); }, 500);
    until_steady(detail_registers, 2500);
    rectest::quiet([] { ASSERT_EQ(DU_VUZI_SCENEAUTO_Stop(), 0); });
    temporal_filter_off();
    EXPECT_EQ(sim::sensor_gain(), gain);
    EXPECT_NE(detail_registers(), registers_without);
    Shot last;
    channel_pictures(kPictures, [&](const Shot &s) {
        with.add(s);
        last = s;
    });
    const double noise_with = Measures::median(with.noise), noise_without = Measures::median(without.noise);
    const double edge_with = Measures::median(with.edge), edge_without = Measures::median(without.edge);
    RecordProperty("noise", std::to_string(noise_without) + " -> " + std::to_string(noise_with));
    RecordProperty("edge", std::to_string(edge_without) + " -> " + std::to_string(edge_with));
    // About 36 -> 43 and 7.4 -> 8.1, the same from run to run: the margins
    // are half of that.
    EXPECT_GT(edge_with, edge_without + 3);
    EXPECT_GT(noise_with, noise_without * 1.04);

    // The recording carries what the channel gave.
    const Shot recorded = record();
    EXPECT_NEAR(light_tile(recorded).y, light_tile(last).y, 3);
}
