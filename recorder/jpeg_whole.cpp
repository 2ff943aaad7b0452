#include "recorder/jpeg_whole.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <vector>

#include "board/board.h"
#include "core/board_file.h"
#include "core/regular_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Far above any picture the encoder makes; a larger file is not read whole
// into memory, and not judged.
constexpr int64_t kPhotoMaxBytes = 64 << 20;
// Fewer bytes than the two markers: nothing of a picture.
constexpr int64_t kMarkersBytes = 4;

JpegCheck unjudged(const std::string &why) { return {JpegState::unjudged, why}; }
JpegCheck unjudged_errno(const char *what) { return unjudged(std::string(what) + ": " + strerror(errno)); }

// The file's bytes, followed by the zeroed padding the decoder reads past
// its input; `size` is the file's part. `whole` here: read in full; a file
// too short to be a picture is torn.
JpegCheck read_whole(const std::string &path, std::vector<uint8_t> &bytes, size_t &size)
{
    bool not_file = false;
    int fd = board_open_regular(path, O_RDONLY, &not_file);
    if (fd < 0)
        return not_file ? unjudged("not a file") : unjudged_errno("cannot open it");
    JpegCheck got = {JpegState::whole, ""};
    const int64_t length = board_file_size(fd);
    if (length < 0) {
        got = unjudged_errno("cannot learn its size");
    } else if (length < kMarkersBytes) {
        got = {JpegState::torn, ""};
    } else if (length > kPhotoMaxBytes) {
        got = unjudged(std::to_string(length) + " bytes, too large to check");
    } else {
        size = (size_t)length;
        try {
            bytes.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            if (!board_read_at(fd, 0, bytes.data(), size))
                got = unjudged_errno("cannot read it");
        } catch (const std::bad_alloc &) {
            got = unjudged("no memory to read it");
        }
    }
    bd_close(fd);
    return got;
}

// What the decoder answers, besides running out of memory, when it cannot
// judge the picture rather than finding it damaged: a feature of the file
// it does not implement (or holds experimental), or a fault of its own.
constexpr int kCannotJudge[] = {AVERROR_PATCHWELCOME, AVERROR(ENOSYS), AVERROR_EXPERIMENTAL, AVERROR_BUG,
                                AVERROR_BUG2};

bool cannot_judge(int ret)
{
    for (int e : kCannotJudge)
        if (ret == e)
            return true;
    return false;
}

std::string decoder_error(int ret)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(ret, text, sizeof text);
    return text;
}

// The decoder stops at the first damage instead of hiding it. A decoder
// that cannot be had or run judges nothing.
JpegCheck decode(std::vector<uint8_t> &bytes, size_t size)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return unjudged("no JPEG decoder");
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    JpegCheck got = unjudged("no memory to decode it");
    if (ctx && pkt && frame) {
        ctx->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
        pkt->data = bytes.data();
        pkt->size = (int)size;
        int ret = avcodec_open2(ctx, codec, nullptr);
        if (ret < 0) {
            got = unjudged("the JPEG decoder does not open");
        } else {
            ret = avcodec_send_packet(ctx, pkt);
            if (ret == 0)
                ret = avcodec_receive_frame(ctx, frame);
            if (ret == AVERROR(ENOMEM))
                got = unjudged("no memory to decode it");
            else if (cannot_judge(ret))
                got = unjudged("the JPEG decoder cannot judge it: " + decoder_error(ret));
            else if (ret == 0 && frame->decode_error_flags == 0 && frame->width > 0)
                got = {JpegState::whole, ""};
            else
                got = {JpegState::torn, ""};
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return got;
}

} // namespace

JpegCheck jpeg_file_check(const std::string &path)
{
    std::vector<uint8_t> bytes;
    size_t n = 0;
    JpegCheck read = read_whole(path, bytes, n);
    if (read.state != JpegState::whole)
        return read;
    if (bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[n - 2] != 0xFF || bytes[n - 1] != 0xD9)
        return {JpegState::torn, ""};
    return decode(bytes, n);
}
