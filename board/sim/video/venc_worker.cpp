// The simulated encoder's channel threads: each takes the pictures its bound
// source (or SendFrame) gives, shapes them as the channel's records say,
// encodes them and places the streams in the channel's ring.
#include "board/sim/video/venc_chn.h"

namespace sim::venc {

using namespace sim::video;

namespace {

// Copies `len` bytes into the ring at `off`, wrapping round its end.
void ring_write(const VencChn &c, uint32_t off, const uint8_t *src, uint32_t len)
{
    uint32_t first = std::min(len, c.ring_len - off);
    memcpy(phys(c.ring + off), src, first);
    if (len > first)
        memcpy(phys(c.ring), src + first, len - first);
}

// Places one encoded picture in the ring; false (dropped) when it is full.
bool put_stream(VencChn &c, const AccessUnit &au, uint64_t pts)
{
    uint32_t len = VENC_STREAM_OFFSET + (uint32_t)au.bytes.size();
    uint32_t span = (len + 63) & ~63u;
    if (c.waiting.size() >= c.max_streams || (uint64_t)c.used + span > c.ring_len)
        return false;
    VENC_PACK_HEADER_S hdr{};
    hdr.u32Magic = VENC_PACK_MAGIC;
    hdr.u32Seq = c.seq;
    hdr.u32PayloadLen = (uint32_t)au.bytes.size();
    hdr.bKey = au.key;
    hdr.u64Pts = pts;
    ring_write(c, c.wr, reinterpret_cast<const uint8_t *>(&hdr), sizeof hdr);
    ring_write(c, (c.wr + VENC_STREAM_OFFSET) % c.ring_len, au.bytes.data(), (uint32_t)au.bytes.size());
    bool was_empty = c.waiting.empty();
    c.waiting.push_back(Stream{c.wr, len, pts, c.seq++, au.key});
    c.wr = (c.wr + span) % c.ring_len;
    c.used += span;
    if (was_empty)
        signal_streams(c, true);
    g_venc->cv.notify_all();
    return true;
}

// The part of the crop window's rectangle of `src` into `dst` (its size),
// the chroma neutral when greying.
SIM_PIXEL_LOOP void cut_picture(const Picture &src, uint32_t x, uint32_t y, Picture &dst, bool grey)
{
    for (uint32_t r = 0; r < dst.height; r++)
        memcpy(dst.y() + (size_t)r * dst.stride, src.y() + (size_t)(y + r) * src.stride + x, dst.width);
    for (uint32_t r = 0; r < dst.height / 2; r++) {
        uint8_t *to = dst.vu() + (size_t)r * dst.stride;
        if (grey)
            memset(to, 128, dst.width);
        else
            memcpy(to, src.vu() + (size_t)(y / 2 + r) * src.stride + x, dst.width);
    }
}

// What the channel's encoder codes of each picture its source gives.
struct Shape {
    uint32_t width, height; // the channel's picture
    VENC_CROP_REC_S crop;   // applied when enabled
    bool grey;
};

// `crop` is the window the open encoder was made for: a new one waits for
// its IDR. Greying takes effect at once.
Shape shape_of(const VencChn &c, const VENC_CROP_REC_S &crop)
{
    Shape s{};
    pic_size(c.attr, s.width, s.height);
    s.crop = crop;
    s.grey = record_of<VENC_COLOR2GREY_REC_S>(c, VENC_SET_Color2Grey_CTRL).bColor2Grey != 0;
    return s;
}

// The picture the encoder codes, made from what its source gave: scaled to
// the channel's size, the overlays blended in, cut to the crop window and
// greyed, each only where asked (the source's own picture when nothing is).
// Overlays go on a picture of the encoder's own: the source's may be on its
// way to other units too. Null when no buffer is free.
class InputShaper {
public:
    PicturePtr run(const PicturePtr &pic, const Shape &shape, const ChnAddr &self)
    {
        PicturePtr src = pic;
        bool overlay = overlay_on(self);
        if (pic->width != shape.width || pic->height != shape.height || overlay) {
            src = take(full_, shape.width, shape.height);
            if (src && !scaler_.run(*pic, *src))
                src.reset();
            if (src && overlay)
                blend_overlays(self, *src);
        }
        if (src && (shape.crop.bEnable || shape.grey)) {
            uint32_t x = shape.crop.bEnable ? (uint32_t)shape.crop.s32X : 0;
            uint32_t y = shape.crop.bEnable ? (uint32_t)shape.crop.s32Y : 0;
            uint32_t w = shape.crop.bEnable ? shape.crop.u32Width : src->width;
            uint32_t h = shape.crop.bEnable ? shape.crop.u32Height : src->height;
            PicturePtr cut = take(cut_, w, h);
            if (cut)
                cut_picture(*src, x, y, *cut, shape.grey);
            src = cut;
        }
        if (src && src != pic) {
            src->pts = pic->pts;
            src->seq = pic->seq;
        }
        return src;
    }

private:
    static PicturePtr take(std::unique_ptr<PicturePool> &pool, uint32_t w, uint32_t h)
    {
        if (!pool || pool->width() != w || pool->height() != h)
            pool = std::make_unique<PicturePool>(w, h, 2);
        return pool->take();
    }

    Scaler scaler_;
    std::unique_ptr<PicturePool> full_, cut_;
};

// One channel's thread: the encoder it keeps open, and what it opened it for.
class EncodeWorker {
public:
    explicit EncodeWorker(int n) : n_(n), c_(g_venc->chn[n]), self_{DU_ID_VENC, 0, n} {}

    void run()
    {
        std::unique_lock<std::mutex> lock(g_venc->lock);
        while (true) {
            g_venc->cv.wait(lock, [&] { return c_.stop || !c_.input.empty() || drain_due(); });
            if (c_.stop)
                break;
            if (c_.input.empty()) {
                drain(lock);
                continue;
            }
            PicturePtr pic = c_.input.front();
            c_.input.pop_front();
            bool taking = c_.receiving && c_.recv_left != 0;
            if (!admits(taking))
                continue;
            open_if_due(lock, taking);
            if (!broken_)
                code(lock, std::move(pic), taking);
        }
    }

private:
    // Whether the picture goes on to the encoder: a channel that does not take
    // pictures only readies its encoder, and frame-rate conversion passes
    // dst of every src pictures.
    bool admits(bool taking)
    {
        if (!taking && c_.warm && !c_.pending)
            return false;
        if (taking && is_video(c_.attr.enType)) {
            int64_t src = c_.attr.stRcAttr.u32SrcFrmRate, dst = c_.attr.stRcAttr.u32DstFrmRate;
            if (dst < src) {
                c_.credit += dst;
                if (c_.credit < src)
                    return false;
                c_.credit -= src;
            }
        }
        return true;
    }

    // The pictures the encoder holds back come out once no more come for
    // them: at a stop, after the last of a set number, or (dropped) once
    // the run they were taken in has ended.
    bool drain_due() const
    {
        return c_.held && ((c_.stopping && c_.last_in) || !c_.receiving || c_.recv_left == 0);
    }

    // New attributes open the encoder anew at once; coding records wait for
    // the picture that is a key picture anyway, or apply before the channel
    // starts, so that it starts warm. What the old encoder holds goes out
    // first.
    void open_if_due(std::unique_lock<std::mutex> &lock, bool taking)
    {
        bool next_is_key = c_.idr || cfg_.codec == Codec::jpeg || c_.since_key >= cfg_.gop;
        if (!c_.reconfigure && enc_ && !(c_.pending && (next_is_key || !taking)))
            return;
        if (c_.held)
            drain(lock);
        cfg_ = encoder_config(c_);
        crop_ = active_crop(c_);
        c_.reconfigure = c_.pending = false;
        c_.warm = false;
        c_.idr = true;
        lock.unlock();
        enc_ = Encoder::create(cfg_);
        lock.lock();
        broken_ = !enc_;
        if (broken_)
            event("venc", "chn %d cannot open its encoder", n_);
        else
            event("venc", "chn %d encodes %ux%u%s", n_, cfg_.width, cfg_.height,
                  enc_->replaying() ? " (replaying a pre-encoded group of pictures)" : "");
    }

    // Shapes and encodes one picture outside the lock (readying the encoder
    // on it first when it is cold and the channel does not take pictures
    // yet: a channel that takes them codes this one at once), then delivers
    // what came out: an access unit of this picture or, from a codec that
    // holds pictures back, of one taken before.
    void code(std::unique_lock<std::mutex> &lock, PicturePtr pic, bool taking)
    {
        bool warming = !c_.warm;
        bool force = taking && c_.idr;
        const uint32_t run = c_.runs;
        const bool counted = taking && c_.recv_left > 0;
        if (taking)
            c_.idr = false;
        if (counted)
            c_.recv_left--;
        Shape shape = shape_of(c_, crop_);
        c_.coding = taking;
        lock.unlock();

        PicturePtr src = shaper_.run(pic, shape, self_);
        pic.reset();
        uint32_t abandoned = 0;
        if (taking && run != coded_run_) {
            abandoned = enc_->restart();
            coded_run_ = run;
            lost_ref_ = false;
        }
        bool ready = src && (!warming || taking || enc_->warm_up(*src));
        bool ok = ready && taking && enc_->encode(*src, force, au_);

        lock.lock();
        for (; abandoned; abandoned--)
            note_drop(n_, c_, "coded after its channel stopped");
        if (warming)
            c_.warm = ready;
        if (!ready || (taking && !ok)) {
            note_drop(n_, c_, "encoder failed");
            c_.idr = c_.idr || force;
            c_.recv_left += counted; // another picture is taken in its place
        } else if (taking) {
            // Key pictures come every group of pictures sent, from the last forced one.
            c_.since_key = force || c_.since_key >= cfg_.gop ? 1 : c_.since_key + 1;
            put_out(au_, run);
        }
        end_coding(run);
    }

    // Brings out what the encoder holds back; it takes no picture after
    // that, so the channel's next picture opens it anew (and readies it
    // while the channel takes none).
    void drain(std::unique_lock<std::mutex> &lock)
    {
        const uint32_t run = coded_run_;
        c_.coding = true;
        lock.unlock();
        std::vector<AccessUnit> out;
        bool ok = true;
        while (ok && enc_->held()) {
            AccessUnit au;
            ok = enc_->drain(au);
            if (au.bytes.empty())
                break;
            out.push_back(std::move(au));
        }
        uint32_t lost = enc_->held();
        lock.lock();
        for (AccessUnit &au : out)
            put_out(au, run);
        for (; lost; lost--)
            note_drop(n_, c_, "encoder failed");
        enc_.reset();
        c_.warm = false;
        end_coding(run);
    }

    // The picture's coding is over: the channel's run that took a set
    // number of pictures ends once the last is out, and a stop waits for
    // no more.
    void end_coding(uint32_t run)
    {
        c_.held = enc_ ? enc_->held() : 0;
        if (c_.receiving && c_.runs == run && c_.recv_left == 0 && !c_.held) {
            c_.receiving = false;
            // Logged so that a test can tell how long a set number of
            // pictures took to code (a photo, on a loaded host).
            event("venc", "chn %d coded the pictures it was started for", n_);
        }
        c_.coding = false;
        g_venc->cv.notify_all();
    }

    // An access unit that came out: into the ring while the run it was
    // taken in goes on.
    void put_out(AccessUnit &au, uint32_t run)
    {
        if (au.bytes.empty())
            return;
        if (!c_.receiving || c_.runs != run)
            note_drop(n_, c_, "coded after its channel stopped");
        else if (lost_ref_ && !au.key)
            note_drop(n_, c_, "refers to a dropped picture");
        else
            deliver(au);
    }

    // The access unit into the ring, the user data on a key picture.
    void deliver(AccessUnit &au)
    {
        lost_ref_ = false;
        if (au.key && !c_.user_data.empty() && c_.attr.enType != PT_JPEG) {
            Codec codec = c_.attr.enType == PT_H264 ? Codec::h264 : Codec::h265;
            for (auto &d : c_.user_data)
                insert_user_data(codec, au.bytes, d.data(), d.size());
            c_.user_data.clear();
        }
        if (!put_stream(c_, au, au.pts)) {
            note_drop(n_, c_, "stream buffer full");
            // Neither the next picture nor those coded after this one may
            // refer to it.
            c_.idr = true;
            lost_ref_ = true;
            if (c_.recv_left >= 0)
                c_.recv_left++;
            return;
        }
        c_.drops.pass();
        // Logged so that a test can tell the first picture (always a key
        // picture) and the first groups of pictures are out.
        if (au.key)
            event("venc", "chn %d key picture %u", n_, ++c_.keys);
    }

    const int n_;
    VencChn &c_;
    const ChnAddr self_;
    std::unique_ptr<Encoder> enc_;
    EncoderConfig cfg_;
    VENC_CROP_REC_S crop_{};
    InputShaper shaper_;
    bool broken_ = false;
    uint32_t coded_run_ = 0; // the channel's run the encoder last coded for
    bool lost_ref_ = false;  // a picture went missing: what comes out until a key picture is dropped
    AccessUnit au_;
};

// The encoder holds what waits in its input and the picture it codes.
HoldRegistration venc_hold(DU_ID_VENC, [](const ChnAddr &dst, double) -> unsigned {
    if (!g_venc || dst.chn < 0 || dst.chn >= (int)VENC_MAX_CHN_NUM)
        return 0;
    std::lock_guard<std::mutex> lock(g_venc->lock);
    const VencChn &c = g_venc->chn[dst.chn];
    return c.created ? (unsigned)input_depth(c) + 1 : 0;
});

SinkRegistration venc_sink(DU_ID_VENC, [](const ChnAddr &dst, const PicturePtr &pic) {
    if (!g_venc || dst.chn < 0 || dst.chn >= (int)VENC_MAX_CHN_NUM)
        return;
    std::lock_guard<std::mutex> lock(g_venc->lock);
    VencChn &c = g_venc->chn[dst.chn];
    // A channel not yet started takes pictures until its encoder is ready;
    // one that is stopping takes only those captured before its stop, while
    // the stop waits for them, nor does one that started take those
    // captured before its start (a host that held the capture off gives
    // them late, where the hardware would have given them in time).
    const bool stop_waits = c.stopping && !c.last_in;
    if (c.receiving && (!c.stopping || stop_waits) && pic->pts >= c.start_pts && pic->pts > c.offered_pts) {
        c.offered_pts = pic->pts;
        g_venc->cv.notify_all();
    }
    if (!c.created || (c.stopping && (!stop_waits || pic->pts >= c.stop_pts)) ||
        (!c.receiving && c.warm && !c.pending) || (c.receiving && pic->pts < c.start_pts))
        return;
    c.input.push_back(pic);
    while (c.input.size() > input_depth(c)) {
        c.input.pop_front();
        if (c.receiving)
            note_drop(dst.chn, c, "encoder busy");
    }
    g_venc->cv.notify_all();
});

} // namespace

void encode_loop(int n) { EncodeWorker(n).run(); }

size_t input_depth(const VencChn &c)
{
    uint32_t rate = is_video(c.attr.enType) ? c.attr.stRcAttr.u32SrcFrmRate : 0;
    return std::max<size_t>(kInputDepth, (size_t)(rate * kCatchUp.count()));
}

void note_drop(int n, VencChn &c, const char *why)
{
    c.drops.drop("venc", "chn " + std::to_string(n) + " drops a picture (" + why + ")");
}

bool source_caught_up(const VencChn &c)
{
    const uint32_t rate = is_video(c.attr.enType) ? c.attr.stRcAttr.u32SrcFrmRate : 0;
    return !c.offered_pts || !rate || c.offered_pts + 1000000 / rate > c.stop_pts;
}

} // namespace sim::venc
