// The region unit over the simulated /dev/rgn: argument checks of every call
// from one table, the canvas mapping cache (double buffering, re-created and
// moved canvases, destroy), bitmaps, and the blending of the shown canvas
// into the pictures of the channel a region is attached to.
#include "mpi/video/rgn/mpi_rgn.h"
#include "mpi/video/rgn/rgn_requests.h"
#include "tests/mpi/video/refusal_rows.h"
#include "tests/support/arg_rules.h"

#include "board/sim/video/video.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// The two codes the argument-check table expects: the first for a handle out of range, the second
// for a null record.
constexpr s32 kBadHandle = (s32)0xA0038003, kNull = (s32)0xA0038006;

// ARGB1555 pixels: opaque white, transparent.
constexpr u16 kInk = 0xFFFF, kClear = 0x0000;

// The fields follow the record's order: type, ARGB1555 pixel format, size, then a background
// colour of 0xFFFFFFFF. The recolour test changes only that last field, u32BgColor.
RGN_ATTR_REC_S overlay(u32 type, u32 w, u32 h) { return {type, PIXEL_FORMAT_RGB_1555, {w, h}, 0xFFFFFFFF}; }

// A shown record at (x, y) with foreground alpha 128 and background alpha 0. The driver accepts no
// foreground alpha above 128 (129 is refused below), and at 128 ink covers the picture fully.
// Fields not set here stay zero from the value-initialisation.
RGN_CHN_ATTR_REC_S shown_at(u32 type, s32 x, s32 y, u32 layer = 0)
{
    RGN_CHN_ATTR_REC_S a{};
    a.bShow = 1;
    a.enType = type;
    a.s32X = x;
    a.s32Y = y;
    a.u32FgAlpha = 128;
    a.u32BgAlpha = 0;
    a.u32Layer = layer;
    return a;
}

// Runs with trace on, so the board logs events such as each mmap of /dev/mem. Every handle made
// through create() is destroyed when the test ends.
class Rgn : public BoardTest {
protected:
    // conf_ is assigned before the base SetUp runs, because other tests change conf_ and call
    // SetUp again, so the base reads it there.
    void SetUp() override
    {
        conf_ = "trace = 1\n";
        BoardTest::SetUp();
    }
    // Results are ignored here. A test that destroys a handle itself pops it from made_ first, so
    // it is not destroyed a second time.
    void TearDown() override
    {
        for (RGN_HANDLE h : made_)
            DU_DUZ_RGN_Destroy(h);
    }

    // A failed ASSERT here returns only from this helper, and the test body goes on after it.
    void create(RGN_HANDLE h, const RGN_ATTR_REC_S &a)
    {
        ASSERT_EQ(0, DU_DUZ_RGN_Create(h, &a));
        made_.push_back(h);
    }

    // Fills the canvas handed out with `fn(x, y)` and shows it.
    void draw(RGN_HANDLE h, const std::function<u16(u32, u32)> &fn)
    {
        RGN_CANVAS_REC_S c;
        // The canvas handed out is the one not shown. Rows are u32Stride bytes apart, and that can
        // exceed twice the width (the stride is at least 380 for 190 pixels).
        ASSERT_EQ(0, DU_DUZ_RGN_GetCanvasInfo(h, &c));
        for (u32 y = 0; y < c.stSize.u32Height; y++)
            for (u32 x = 0; x < c.stSize.u32Width; x++)
                reinterpret_cast<u16 *>(static_cast<u8 *>(c.pVirtAddr) + y * c.u32Stride)[x] = fn(x, y);
        // Only this makes the drawn canvas the shown one. Until then the blend still uses the
        // earlier canvas.
        ASSERT_EQ(0, DU_DUZ_RGN_UpdateCanvas(h));
    }

    // Handles that create() made, in creation order. TearDown walks this list.
    std::vector<RGN_HANDLE> made_;
};

// A grey picture of the board's own to blend into.
struct GreyPicture {
    // pool is declared before pic, so it is built first, which pic(pool.take()) needs. Luma is
    // filled with 100. The interleaved VU plane has half the rows and is filled with 128, which is
    // colourless, so blended white keeps VU at 128.
    GreyPicture(u32 w, u32 h) : pool(w, h, 1), pic(pool.take())
    {
        memset(pic->y(), 100, (size_t)pic->stride * h);
        memset(pic->vu(), 128, (size_t)pic->stride * h / 2);
    }
    // Luma of pixel (x, row), addressed through the picture's stride and not its width.
    u8 y(u32 x, u32 row) const { return pic->y()[(size_t)row * pic->stride + x]; }
    sim::video::PicturePool pool;
    sim::video::PicturePtr pic;
};

} // namespace

TEST_F(Rgn, ArgumentChecksReachNoDeviceWithABadHandleAndNoRequestWithANullRecord)
{
    // These are static so that the captureless lambdas in the table can name them without
    // capturing anything.
    static RGN_ATTR_REC_S attr;
    static RGN_CHN_ATTR_REC_S chn_attr;
    static MPP_CHN_ADDR_S chn;
    static RGN_CANVAS_REC_S canvas;
    static BITMAP_S bmp;
    static RGN_BMP_UPDATE_CFG_REC_S upd;
    static u32 field;
    // Bad handles first, then null records.
    const std::vector<argrules::Case> cases = {
        {"create 1024", [] { return DU_DUZ_RGN_Create(1024, &attr); }, kBadHandle, "rgn handle 1024 is invalid\n"},
        {"destroy 1024", [] { return DU_DUZ_RGN_Destroy(1024); }, kBadHandle, "rgn handle 1024 is invalid\n"},
        {"set attr 0xffffffff", [] { return DU_DUZ_RGN_SetAttr(0xFFFFFFFF, &attr); }, kBadHandle,
         "rgn handle 4294967295 is invalid\n"},
        {"get attr 2000", [] { return DU_DUZ_RGN_GetAttr(2000, &attr); }, kBadHandle, "is invalid\n"},
        {"bitmap 1024", [] { return DU_DUZ_RGN_SetBitMap(1024, &bmp); }, kBadHandle, "is invalid\n"},
        {"update bitmap 1024", [] { return DU_DUZ_RGN_UpdateBitMap(1024, &upd); }, kBadHandle, "is invalid\n"},
        {"set display 1024", [] { return DU_DUZ_RGN_SetDisplayAttr(1024, &chn, &chn_attr); }, kBadHandle,
         "is invalid\n"},
        {"get display 1024", [] { return DU_DUZ_RGN_GetDisplayAttr(1024, &chn, &chn_attr); }, kBadHandle,
         "is invalid\n"},
        {"attach 1024", [] { return DU_DUZ_RGN_AttachToChn(1024, &chn, &chn_attr); }, kBadHandle, "is invalid\n"},
        {"detach 1024", [] { return DU_DUZ_RGN_DetachFromChn(1024, &chn); }, kBadHandle, "is invalid\n"},
        {"set field 1024", [] { return DU_DUZ_RGN_SetAttachField(1024, 0); }, kBadHandle, "is invalid\n"},
        {"get field 1024", [] { return DU_DUZ_RGN_GetAttachField(1024, &field); }, kBadHandle, "is invalid\n"},
        {"canvas 1024", [] { return DU_DUZ_RGN_GetCanvasInfo(1024, &canvas); }, kBadHandle, "is invalid\n"},
        {"update canvas 1024", [] { return DU_DUZ_RGN_UpdateCanvas(1024); }, kBadHandle, "is invalid\n"},
        {"create null", [] { return DU_DUZ_RGN_Create(1, nullptr); }, kNull, "PTR is NULL!\n"},
        {"set attr null", [] { return DU_DUZ_RGN_SetAttr(1, nullptr); }, kNull, "PTR is NULL!\n"},
        {"get attr null", [] { return DU_DUZ_RGN_GetAttr(1, nullptr); }, kNull, "PTR is NULL!\n"},
        {"bitmap null", [] { return DU_DUZ_RGN_SetBitMap(1, nullptr); }, kNull, "PTR is NULL!\n"},
        {"update bitmap null", [] { return DU_DUZ_RGN_UpdateBitMap(1, nullptr); }, kNull, "PTR is NULL!\n"},
        {"set display null chn", [] { return DU_DUZ_RGN_SetDisplayAttr(1, nullptr, &chn_attr); }, kNull,
         "PTR is NULL!\n"},
        {"set display null attr", [] { return DU_DUZ_RGN_SetDisplayAttr(1, &chn, nullptr); }, kNull,
         "PTR is NULL!\n"},
        {"get display null attr", [] { return DU_DUZ_RGN_GetDisplayAttr(1, &chn, nullptr); }, kNull,
         "PTR is NULL!\n"},
        {"attach null chn", [] { return DU_DUZ_RGN_AttachToChn(1, nullptr, &chn_attr); }, kNull, "PTR is NULL!\n"},
        {"attach null attr", [] { return DU_DUZ_RGN_AttachToChn(1, &chn, nullptr); }, kNull, "PTR is NULL!\n"},
        {"detach null", [] { return DU_DUZ_RGN_DetachFromChn(1, nullptr); }, kNull, "PTR is NULL!\n"},
        {"get field null", [] { return DU_DUZ_RGN_GetAttachField(1, nullptr); }, kNull, "PTR is NULL!\n"},
        {"canvas null", [] { return DU_DUZ_RGN_GetCanvasInfo(1, nullptr); }, kNull, "PTR is NULL!\n"},
    };
    // The bad-handle watch must see /dev/rgn never opened, so a descriptor an earlier test left
    // open is closed first.
    if (g_s32RgnFd >= 0) { // a descriptor left by an earlier test: start closed
        bd_close(g_s32RgnFd);
        g_s32RgnFd = -1;
    }
    // A bad handle is refused before the device is opened; a null record may
    // find it opened (lazily), but sends it nothing. The unit prints its
    // messages to standard output.
    auto bad_handle = [](const argrules::Case &c) { return c.code == kBadHandle; };
    // The table is run in two halves split at the first null-record row. A bad-handle row placed
    // after a null row would be checked under the wrong watch.
    ASSERT_TRUE(std::is_partitioned(cases.begin(), cases.end(), bad_handle));
    const auto first_null = std::find_if_not(cases.begin(), cases.end(), bad_handle);
    argrules::Watch bad = argrules::device("/dev/rgn"), null = argrules::device("/dev/rgn", true);
    bad.capture = null.capture = [](const std::function<void()> &fn) { return testsupport::capture_stdout(fn); };
    // Rows from the start up to the first kNull row go under the bad-handle watch. The rest go
    // under the null watch.
    argrules::run({cases.begin(), first_null}, bad);
    argrules::run({first_null, cases.end()}, null);
    // A field needs no record: a valid handle goes to the driver, which
    // knows no such region.
    EXPECT_EQ((u32)DU_ERR_RGN_UNEXIST, (u32)DU_DUZ_RGN_SetAttachField(1, 0));
    // The descriptor GetFd hands out is the one the unit keeps in g_s32RgnFd, now open because
    // SetAttachField reached the driver.
    EXPECT_EQ(g_s32RgnFd, DU_DUZ_RGN_GetFd());
}

TEST_F(Rgn, DriverRefusals)
{
    // 190×16 is a valid overlay. Each case below that uses handle 5 is refused, so handle 5 never
    // comes to exist.
    RGN_ATTR_REC_S good = overlay(OVERLAY_RGN, 190, 16);
    // Fields are module, device, channel: encoder channel 1 and processing channel 2, both on
    // device 0.
    MPP_CHN_ADDR_S venc1 = {DU_ID_VENC, 0, 1}, vpss2 = {DU_ID_VPSS, 0, 2};
    RGN_CHN_ATTR_REC_S at = shown_at(OVERLAY_RGN, 80, 1020);
    create(3, good);
    struct Case {
        const char *name;
        std::function<s32()> call;
        s32 code;
    } cases[] = {
        {"create twice", [&] { return DU_DUZ_RGN_Create(3, &good); }, DU_ERR_RGN_EXIST},
        {"cover region", [] { RGN_ATTR_REC_S a = overlay(COVER_RGN, 64, 64); return DU_DUZ_RGN_Create(5, &a); },
         DU_ERR_RGN_NOT_SUPPORT},
        {"another pixel format",
         [] { RGN_ATTR_REC_S a = {OVERLAY_RGN, 6, {64, 64}, 0}; return DU_DUZ_RGN_Create(5, &a); },
         DU_ERR_RGN_NOT_SUPPORT},
        {"odd width", [] { RGN_ATTR_REC_S a = overlay(OVERLAY_RGN, 63, 16); return DU_DUZ_RGN_Create(5, &a); },
         DU_ERR_RGN_ILLEGAL_PARAM},
        {"unknown handle", [] { return DU_DUZ_RGN_Destroy(7); }, DU_ERR_RGN_UNEXIST},
        {"encoder overlay on a processing channel", [&] { return DU_DUZ_RGN_AttachToChn(3, &vpss2, &at); },
         DU_ERR_RGN_ILLEGAL_PARAM},
        {"alpha above 128",
         [&] { RGN_CHN_ATTR_REC_S a = at; a.u32FgAlpha = 129; return DU_DUZ_RGN_AttachToChn(3, &venc1, &a); },
         DU_ERR_RGN_ILLEGAL_PARAM},
        {"odd position",
         [&] { RGN_CHN_ATTR_REC_S a = at; a.s32X = 81; return DU_DUZ_RGN_AttachToChn(3, &venc1, &a); },
         DU_ERR_RGN_ILLEGAL_PARAM},
        {"display of a channel not attached", [&] { return DU_DUZ_RGN_SetDisplayAttr(3, &venc1, &at); },
         DU_ERR_RGN_UNEXIST},
        {"update with no canvas handed out", [] { return DU_DUZ_RGN_UpdateCanvas(3); }, DU_ERR_RGN_NOT_PERM},
    };
    // Order matters. The unattached-display row must come before the attach at the end of this
    // test, and the update row must come before any canvas is handed out for handle 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((u32)c.code, (u32)c.call());
    }
    ASSERT_EQ(0, DU_DUZ_RGN_AttachToChn(3, &venc1, &at));
    // A second attach of the same region to the same channel is refused as existing.
    EXPECT_EQ((u32)DU_ERR_RGN_EXIST, (u32)DU_DUZ_RGN_AttachToChn(3, &venc1, &at));
    // Only the successful attach wrote this line. The alpha-129 row and the duplicate attach name
    // the same channel and place, yet left no such line.
    ASSERT_EQ(1u, testsupport::events("rgn 3 attach 8 0 1 at 80,1020").size());
    u32 unknown = 3;
    // This is a request number the driver has no handler for, built with the unit's own MPI_IOC.
    // The driver answers -1 with errno EINVAL rather than a unit code.
    EXPECT_EQ(-1, bd_ioctl(DU_DUZ_RGN_GetFd(), MPI_IOC(MPI_IOC_WRITE, 4, 'R', 14), &unknown));
    EXPECT_EQ(EINVAL, errno);
}

TEST_F(Rgn, CanvasesAlternateAndEachIndexKeepsItsMapping)
{
    create(3, overlay(OVERLAY_RGN, 190, 16));
    RGN_CANVAS_REC_S c[3];
    u32 index[3];
    // Three handouts, each followed by an update. Which canvas each handout is comes from
    // comparing its address with the entry's cached mapping of canvas 0, giving the expected
    // sequence 0, 1, 0.
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(0, DU_DUZ_RGN_GetCanvasInfo(3, &c[i]));
        index[i] = c[i].pVirtAddr == g_stMpiRgn[3].pVirtAddr[0] ? 0 : 1;
        ASSERT_EQ(0, DU_DUZ_RGN_UpdateCanvas(3));
    }
    EXPECT_EQ(0u, index[0]);
    EXPECT_EQ(1u, index[1]);
    EXPECT_EQ(0u, index[2]);
    EXPECT_NE(c[0].u32PhyAddr, c[1].u32PhyAddr);
    EXPECT_EQ(c[0].pVirtAddr, c[2].pVirtAddr); // reused, not mapped again
    // Pixels are 16-bit, so 190 pixels need at least 380 bytes per row.
    EXPECT_GE(c[0].u32Stride, 380u);
    EXPECT_EQ(190u, c[0].stSize.u32Width);
    EXPECT_EQ(16u, c[0].stSize.u32Height);
    // The mapping is the driver's canvas.
    memset(c[1].pVirtAddr, 0x5A, 4);
    // The byte written at offset 3 through the mapping is read back from board memory at the
    // canvas's physical address.
    EXPECT_EQ(0x5A, sim::phys(c[1].u32PhyAddr)[3]);
    // Three handouts made two mappings, one per canvas, because the third reused the first.
    EXPECT_EQ(2u, testsupport::events("trace mmap /dev/mem").size());
}

TEST_F(Rgn, ReCreatedCanvasesAreMappedAgain)
{
    create(3, overlay(OVERLAY_RGN, 190, 16));
    RGN_CANVAS_REC_S before, after;
    ASSERT_EQ(0, DU_DUZ_RGN_GetCanvasInfo(3, &before));

    // A new size: the driver re-creates the canvases and says so; the
    // caller sees success and the next canvas is mapped anew.
    RGN_ATTR_REC_S bigger = overlay(OVERLAY_RGN, 380, 32);
    ASSERT_EQ(0, DU_DUZ_RGN_SetAttr(3, &bigger));
    // After the size change the unit has dropped its cached mappings, so index 0 holds nothing
    // until the next handout.
    EXPECT_EQ(nullptr, g_stMpiRgn[3].pVirtAddr[0]);
    ASSERT_EQ(0, DU_DUZ_RGN_GetCanvasInfo(3, &after));
    EXPECT_EQ(380u, after.stSize.u32Width);
    // The fill covers all 32 rows of the bigger canvas. Its last byte, at u32Stride × 32 − 1 (at
    // least 760 × 32 − 1 = 24319), must land in board memory, so the new mapping spans the whole
    // canvas.
    memset(after.pVirtAddr, 0x11, after.u32Stride * 32);
    EXPECT_EQ(0x11, sim::phys(after.u32PhyAddr)[after.u32Stride * 32 - 1]);

    // A colour alone changes nothing of the canvases.
    RGN_ATTR_REC_S recolour = bigger;
    recolour.u32BgColor = 0;
    ASSERT_EQ(0, DU_DUZ_RGN_SetAttr(3, &recolour));
    // The mapping made by the handout after the resize survives a colour-only change.
    EXPECT_NE(nullptr, g_stMpiRgn[3].pVirtAddr[0]);
}

TEST_F(Rgn, ACanvasThatMovedBehindTheUnitsBackIsMappedAgain)
{
    create(3, overlay(OVERLAY_RGN, 190, 16));
    RGN_CANVAS_REC_S first;
    ASSERT_EQ(0, DU_DUZ_RGN_GetCanvasInfo(3, &first));
    // Another user of the driver destroys and re-creates the region: the
    // unit's entry still holds a mapping of canvas 0 at its old place.
    s32 fd = DU_DUZ_RGN_GetFd();
    // Raw requests on the unit's own descriptor bypass the unit, so its entry for handle 3 is not
    // told about the destroy or the re-create.
    u32 handle = 3;
    ASSERT_EQ(0, bd_ioctl(fd, RGN_DESTROY_CTRL, &handle));
    create(5, overlay(OVERLAY_RGN, 190, 16)); // takes the freed memory
    // Handle 3 comes back at the driver level only. It stays in made_, so TearDown destroys this
    // re-created region.
    RGN_ATTR_REQ_S req = {3, overlay(OVERLAY_RGN, 190, 16)};
    ASSERT_EQ(0, bd_ioctl(fd, RGN_CREATE_CTRL, &req));

    RGN_CANVAS_REC_S moved;
    ASSERT_EQ(0, DU_DUZ_RGN_GetCanvasInfo(3, &moved));
    // The handout reports the new physical address, so the unit noticed the move instead of
    // trusting its cached entry.
    ASSERT_NE(first.u32PhyAddr, moved.u32PhyAddr);
    // Drawing through what the unit hands out reaches the canvas as it is now.
    ASSERT_EQ(first.u32Stride, moved.u32Stride);
    memset(moved.pVirtAddr, 0x77, moved.u32Stride * 16);
    EXPECT_EQ(0x77, sim::phys(moved.u32PhyAddr)[0]);
    // The last byte of row 16 reaches board memory at the new place, so the whole mapping follows
    // the moved canvas.
    EXPECT_EQ(0x77, sim::phys(moved.u32PhyAddr)[moved.u32Stride * 16 - 1]);
}

TEST_F(Rgn, DestroyUnmapsAndClosesTheMemoryDescriptorKeepingOtherHandlesMapped)
{
    create(3, overlay(OVERLAY_RGN, 190, 16));
    // Handle 4 is an OVERLAYEX region, the same size as handle 3.
    create(4, overlay(OVERLAYEX_RGN, 190, 16));
    // Never mapped: the descriptor is closed all the same.
    ASSERT_EQ(0, DU_DUZ_RGN_Destroy(4));
    // Handle 4 is popped so that TearDown does not destroy it again.
    made_.pop_back();
    EXPECT_EQ(-1, g_s32RgnMemFd);

    create(4, overlay(OVERLAYEX_RGN, 190, 16));
    RGN_CANVAS_REC_S c3, c4;
    ASSERT_EQ(0, DU_DUZ_RGN_GetCanvasInfo(3, &c3));
    ASSERT_EQ(0, DU_DUZ_RGN_GetCanvasInfo(4, &c4));
    // Mapping a canvas has opened the memory descriptor.
    EXPECT_GE(g_s32RgnMemFd, 0);
    ASSERT_EQ(0, DU_DUZ_RGN_Destroy(4));
    made_.pop_back();
    // The descriptor is closed even though handle 3 still holds a mapping.
    EXPECT_EQ(-1, g_s32RgnMemFd);
    EXPECT_EQ(nullptr, g_stMpiRgn[4].pVirtAddr[0]);
    EXPECT_EQ(0u, g_stMpiRgn[4].u32PhyAddr);
    // Closing a descriptor does not undo an mmap made through it, so the existing mapping still
    // writes through.
    static_cast<u8 *>(c3.pVirtAddr)[0] = 0x42; // handle 3's canvas is still mapped
    EXPECT_EQ(0x42, sim::phys(c3.u32PhyAddr)[0]);
    // A failing destroy leaves the entry alone.
    EXPECT_EQ((u32)DU_ERR_RGN_UNEXIST, (u32)DU_DUZ_RGN_Destroy(4));
}

TEST_F(Rgn, TheShownCanvasIsBlendedIntoTheAttachedChannelOnly)
{
    create(3, overlay(OVERLAY_RGN, 64, 16));
    MPP_CHN_ADDR_S venc1 = {DU_ID_VENC, 0, 1};
    RGN_CHN_ATTR_REC_S at = shown_at(OVERLAY_RGN, 32, 8);
    ASSERT_EQ(0, DU_DUZ_RGN_AttachToChn(3, &venc1, &at));
    // on is the channel the region is attached to. other differs only in channel number, 0 instead
    // of 1.
    sim::ChnAddr on{DU_ID_VENC, 0, 1}, other{DU_ID_VENC, 0, 0};

    // Nothing is shown before the first update.
    EXPECT_FALSE(sim::video::overlay_on(on));
    // Left half ink, right half clear.
    draw(3, [](u32 x, u32) { return x < 32 ? kInk : kClear; });
    // The first update makes the region shown on its own channel and on no other.
    EXPECT_TRUE(sim::video::overlay_on(on));
    EXPECT_FALSE(sim::video::overlay_on(other));

    GreyPicture p(320, 240);
    // Blending for a channel with no region leaves luma at 100.
    sim::video::blend_overlays(other, *p.pic);
    EXPECT_EQ(100, p.y(40, 10));
    sim::video::blend_overlays(on, *p.pic);
    // The region covers x 32..95 and y 8..23, and ink lies in x 32..63. So (32,8) and (63,23) are
    // corner ink pixels, (64,8) is the first clear one, (31,8) is just left of the region and
    // (40,24) is just below it.
    EXPECT_EQ(235, p.y(32, 8));  // white ink, opaque
    EXPECT_EQ(235, p.y(63, 23));
    EXPECT_EQ(100, p.y(64, 8));  // transparent half
    EXPECT_EQ(100, p.y(31, 8));  // left of the region
    EXPECT_EQ(100, p.y(40, 24)); // below it
    // Chroma row 4 pairs with luma rows 8–9, and column 32 holds the VU pair of pixels 32–33, both
    // inked. The value stays 128.
    EXPECT_EQ(128, p.pic->vu()[4 * p.pic->stride + 32]); // white has no colour

    // Half the foreground alpha blends half way; hiding it shows nothing.
    RGN_CHN_ATTR_REC_S half = at;
    half.u32FgAlpha = 64;
    ASSERT_EQ(0, DU_DUZ_RGN_SetDisplayAttr(3, &venc1, &half));
    // A fresh picture is needed because p has already been blended into.
    GreyPicture q(320, 240);
    sim::video::blend_overlays(on, *q.pic);
    // Alpha 64 is half of 128, so the result is (235 + 100) / 2 = 335 / 2 = 167 in integer
    // division.
    EXPECT_EQ((235 + 100) / 2, q.y(32, 8));
    half.bShow = 0;
    ASSERT_EQ(0, DU_DUZ_RGN_SetDisplayAttr(3, &venc1, &half));
    EXPECT_FALSE(sim::video::overlay_on(on));
    RGN_CHN_ATTR_REC_S got;
    ASSERT_EQ(0, DU_DUZ_RGN_GetDisplayAttr(3, &venc1, &got));
    // The hidden record still reads back with the alpha last set.
    EXPECT_EQ(64u, got.u32FgAlpha);
    ASSERT_EQ(0, DU_DUZ_RGN_DetachFromChn(3, &venc1));
    // After a detach, a second detach of the same channel finds no attachment.
    EXPECT_EQ((u32)DU_ERR_RGN_UNEXIST, (u32)DU_DUZ_RGN_DetachFromChn(3, &venc1));
}

TEST_F(Rgn, DoubleBufferingShowsOnlyWhatWasUpdated)
{
    create(4, overlay(OVERLAYEX_RGN, 64, 16));
    MPP_CHN_ADDR_S vpss2 = {DU_ID_VPSS, 0, 2};
    RGN_CHN_ATTR_REC_S at = shown_at(OVERLAYEX_RGN, 0, 0);
    ASSERT_EQ(0, DU_DUZ_RGN_AttachToChn(4, &vpss2, &at));
    sim::ChnAddr on{DU_ID_VPSS, 0, 2};
    // Every pixel is ink, and the update shows this canvas.
    draw(4, [](u32, u32) { return kInk; });

    // Drawing into the next canvas does not reach the picture until updated.
    RGN_CANVAS_REC_S c;
    // The next handout is the hidden canvas. Clearing all 16 rows of it (0 is kClear) must not
    // reach the blend yet.
    ASSERT_EQ(0, DU_DUZ_RGN_GetCanvasInfo(4, &c));
    memset(c.pVirtAddr, 0, c.u32Stride * 16);
    GreyPicture a(128, 64);
    sim::video::blend_overlays(on, *a.pic);
    EXPECT_EQ(235, a.y(10, 10));
    ASSERT_EQ(0, DU_DUZ_RGN_UpdateCanvas(4));
    GreyPicture b(128, 64);
    sim::video::blend_overlays(on, *b.pic);
    // The update swapped the canvases, so the cleared one now blends as transparent.
    EXPECT_EQ(100, b.y(10, 10));
}

TEST_F(Rgn, BitmapsAreDrawnAndShown)
{
    create(3, overlay(OVERLAY_RGN, 64, 16));
    MPP_CHN_ADDR_S venc0 = {DU_ID_VENC, 0, 0};
    RGN_CHN_ATTR_REC_S at = shown_at(OVERLAY_RGN, 0, 0);
    ASSERT_EQ(0, DU_DUZ_RGN_AttachToChn(3, &venc0, &at));
    sim::ChnAddr on{DU_ID_VENC, 0, 0};

    // 64 × 16 pixels, all ink, laid out row by row with no padding.
    std::vector<u16> full(64 * 16, kInk);
    BITMAP_S bmp = {PIXEL_FORMAT_RGB_1555, 64, 16, full.data()};
    ASSERT_EQ(0, DU_DUZ_RGN_SetBitMap(3, &bmp));
    GreyPicture a(128, 64);
    sim::video::blend_overlays(on, *a.pic);
    EXPECT_EQ(235, a.y(0, 0));
    EXPECT_EQ(235, a.y(63, 15));

    // A piece cleared over what is shown: the rest stays.
    std::vector<u16> hole(8 * 4, kClear);
    // Zero-initialised so that only the one entry counts.
    RGN_BMP_UPDATE_CFG_REC_S upd{};
    upd.u32BmpCnt = 1;
    // The entry is an 8×4 clear piece placed at (16,4), covering x 16..23 and y 4..7. The checks
    // below probe two of its corners, the pixel just right of it at x 24, and a pixel far outside
    // it.
    upd.astBmpUpdate[0] = {16, 4, {PIXEL_FORMAT_RGB_1555, 8, 4, hole.data()}, 0};
    ASSERT_EQ(0, DU_DUZ_RGN_UpdateBitMap(3, &upd));
    GreyPicture b(128, 64);
    sim::video::blend_overlays(on, *b.pic);
    EXPECT_EQ(100, b.y(16, 4));
    EXPECT_EQ(100, b.y(23, 7));
    EXPECT_EQ(235, b.y(24, 4));
    EXPECT_EQ(235, b.y(0, 0));

    // Pixel format 6, refused here just as it is for create.
    BITMAP_S wrong = {6, 64, 16, full.data()};
    EXPECT_EQ((u32)DU_ERR_RGN_ILLEGAL_PARAM, (u32)DU_DUZ_RGN_SetBitMap(3, &wrong));
    // Only the count changes. A count of 17 is refused.
    upd.u32BmpCnt = 17;
    EXPECT_EQ((u32)DU_ERR_RGN_ILLEGAL_PARAM, (u32)DU_DUZ_RGN_UpdateBitMap(3, &upd));
    // field is preset to 9 so that a Get that wrote nothing would fail the check.
    u32 field = 9;
    ASSERT_EQ(0, DU_DUZ_RGN_SetAttachField(3, 1));
    ASSERT_EQ(0, DU_DUZ_RGN_GetAttachField(3, &field));
    EXPECT_EQ(1u, field);
}

// A request the driver keeps refusing is named once for the run; the
// driver's answers (no such region) name nothing.
TEST_F(Rgn, ALastingRefusalIsNamedOnce)
{
    // This is static so that the captureless lambdas in the rows can use it.
    static RGN_ATTR_REC_S attr = overlay(OVERLAY_RGN, 64, 16);
    // Each row restarts the board, so the unit's descriptor for the old board is closed and reset,
    // and the unit opens /dev/rgn anew.
    auto fresh = [] {
        if (g_s32RgnFd >= 0)
            bd_close(g_s32RgnFd);
        g_s32RgnFd = -1;
    };
    // Handle 9 is never created. Even the unrefused GetAttr therefore fails all three times, as
    // run_refusal_rows requires of every row.
    videotest::run_refusal_rows(root_, "rgn: ", "/dev/rgn", fresh,
                                {
                                    {RGN_CREATE_CTRL, [] { return DU_DUZ_RGN_Create(9, &attr); },
                                     "rgn: RGN_CREATE_CTRL refused (0xffffffff)\n"},
                                    {RGN_GET_ATTR_CTRL, [] { return DU_DUZ_RGN_GetAttr(9, &attr); },
                                     "rgn: RGN_GET_ATTR_CTRL refused (0xffffffff)\n"},
                                    {0, [] { return DU_DUZ_RGN_GetAttr(9, &attr); }, ""},
                                });
}
