// A file read back as a player reads it: every packet of every stream
// demuxed and decoded with FFmpeg, its complaints made fatal and counted.
// One check for camsweep and the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace media {

struct Packet {
    int64_t pts, dts, duration;
    bool key;
    uint64_t hash; // of the sample's bytes
};

struct Track {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codec = AV_CODEC_ID_NONE;
    uint32_t tag = 0;
    int width = 0, height = 0, sample_rate = 0, channels = 0, profile = 0, level = 0, format = -1;
    AVRational time_base{0, 1};
    std::vector<uint8_t> extradata;
    std::vector<Packet> packets;
    int decoded = 0; // frames (video) or sample frames (audio) out of the decoder
    int errors = 0;  // packets or frames the decoder refused
};

struct File {
    bool opened = false;
    std::vector<Track> tracks;
    int errors = 0;          // the tracks' and the demuxer's
    std::string first_error; // what the first of them was
    const Track *of(AVMediaType t) const
    {
        for (const Track &k : tracks)
            if (k.type == t)
                return &k;
        return nullptr;
    }
    // Opened, every packet decoded without a complaint, and a picture.
    bool plays() const
    {
        const Track *v = of(AVMEDIA_TYPE_VIDEO);
        return opened && errors == 0 && v && v->decoded > 0;
    }
};

// FNV-1a: enough to see a changed byte.
uint64_t fnv(const uint8_t *p, size_t n);

// Demuxes every packet and decodes it; decoder and demuxer complaints count
// as errors. `on_video` sees each decoded video picture.
File probe_file(const std::string &host_path, const std::function<void(const AVFrame *)> &on_video = {});

// A track's length: its packets' durations added.
double seconds(const Track &t);
// Its span: from its first packet's time to its last packet's end, seconds
// (0 for none).
double first_time(const Track &t);
double end_time(const Track &t);

} // namespace media
