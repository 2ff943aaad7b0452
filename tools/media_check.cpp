/*
 * Reads a media file with libavformat and opens a decoder for each stream that has one. It records
 * each stream's parameters and, for every packet, its timing and a hash of its bytes. Every packet
 * is sent to its stream's decoder, and the decoded frames and the errors along the way are
 * counted. At the end each decoder is drained. The helper functions then turn a track's packet
 * times into seconds.
 */
#include "tools/media_check.h"

#include <algorithm>

namespace media {

uint64_t fnv(const uint8_t *p, size_t n)
{
    // The standard 64-bit FNV-1a offset basis and prime: each byte is XORed in, then multiplied.
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

namespace {

// A null track means a demuxer error, which counts only toward the file. Only the first error's
// text is kept.
void note(File &f, Track *t, const char *what, int rc)
{
    if (t)
        t->errors++;
    f.errors++;
    if (f.first_error.empty()) {
        char buf[AV_ERROR_MAX_STRING_SIZE];
        av_make_error_string(buf, sizeof buf, rc);
        f.first_error = std::string(what) + ": " + buf;
    }
}

} // namespace

File probe_file(const std::string &host_path, const std::function<void(const AVFrame *)> &on_video)
{
    File f;
    // Sets the level for all of libavformat and libavcodec's logging in the process, not just this
    // call.
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext *ic = nullptr;
    // A file that cannot be opened or probed comes back with opened false and no tracks.
    if (avformat_open_input(&ic, host_path.c_str(), nullptr, nullptr) < 0)
        return f;
    if (avformat_find_stream_info(ic, nullptr) < 0) {
        avformat_close_input(&ic);
        return f;
    }
    f.opened = true;
    std::vector<AVCodecContext *> dec(ic->nb_streams, nullptr);
    for (unsigned i = 0; i < ic->nb_streams; i++) {
        AVCodecParameters *par = ic->streams[i]->codecpar;
        Track t;
        t.type = par->codec_type;
        t.codec = par->codec_id;
        t.tag = par->codec_tag;
        t.width = par->width;
        t.height = par->height;
        t.sample_rate = par->sample_rate;
        t.channels = par->ch_layout.nb_channels;
        t.profile = par->profile;
        t.level = par->level;
        t.format = par->format;
        t.time_base = ic->streams[i]->time_base;
        t.extradata.assign(par->extradata, par->extradata + par->extradata_size);
        f.tracks.push_back(t);
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        // A stream with no decoder, or whose decoder fails to open, still has its packets
        // recorded, but its decoded count stays 0.
        dec[i] = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (dec[i]) {
            avcodec_parameters_to_context(dec[i], par);
            // AV_EF_EXPLODE makes the decoders return errors on damaged data instead of concealing
            // it.
            dec[i]->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
            dec[i]->thread_count = 1;
            if (avcodec_open2(dec[i], codec, nullptr) < 0)
                avcodec_free_context(&dec[i]);
        }
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    auto receive = [&](unsigned i) {
        int r;
        while ((r = avcodec_receive_frame(dec[i], frame)) == 0) {
            f.tracks[i].decoded++;
            if (frame->decode_error_flags)
                note(f, &f.tracks[i], "a damaged picture", AVERROR_INVALIDDATA);
            if (on_video && f.tracks[i].type == AVMEDIA_TYPE_VIDEO)
                on_video(frame);
            av_frame_unref(frame);
        }
        // EAGAIN (needs more input) and EOF (drained) are normal ends of the loop; anything else
        // is an error.
        if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
            note(f, &f.tracks[i], "decoding", r);
    };
    int rc;
    while ((rc = av_read_frame(ic, pkt)) >= 0) {
        unsigned i = (unsigned)pkt->stream_index;
        f.tracks[i].packets.push_back(Packet{pkt->pts, pkt->dts, pkt->duration, (pkt->flags & AV_PKT_FLAG_KEY) != 0,
                                             fnv(pkt->data, (size_t)pkt->size)});
        if (dec[i]) {
            const int sent = avcodec_send_packet(dec[i], pkt);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                note(f, &f.tracks[i], "a packet", sent);
            receive(i);
        }
        av_packet_unref(pkt);
    }
    if (rc != AVERROR_EOF)
        note(f, nullptr, "reading", rc);
    for (unsigned i = 0; i < ic->nb_streams; i++)
        if (dec[i]) {
            // A null packet puts the decoder into draining, so receive() collects the frames it
            // still holds until EOF.
            avcodec_send_packet(dec[i], nullptr);
            receive(i);
            avcodec_free_context(&dec[i]);
        }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    return f;
}

double seconds(const Track &t)
{
    int64_t ticks = 0;
    for (const Packet &p : t.packets)
        ticks += p.duration;
    return ticks * av_q2d(t.time_base);
}

double first_time(const Track &t)
{
    if (t.packets.empty())
        return 0;
    int64_t first = t.packets[0].pts;
    for (const Packet &p : t.packets)
        first = std::min(first, p.pts);
    return first * av_q2d(t.time_base);
}

double end_time(const Track &t)
{
    if (t.packets.empty())
        return 0;
    // Packets with pts 0 and 3000, each lasting 3000 ticks, end at 6000 ticks, about 0.067 s at
    // 1/90000.
    int64_t end = t.packets[0].pts + t.packets[0].duration;
    for (const Packet &p : t.packets)
        end = std::max(end, p.pts + p.duration);
    return end * av_q2d(t.time_base);
}

} // namespace media
