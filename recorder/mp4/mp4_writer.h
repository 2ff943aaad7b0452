// The MP4 writer: one H.264 or H.265 video track and one AAC-LC audio track
// per file, over libavformat's MP4 muxer. Samples are stamped at a constant
// rate from the writer's own counts; a backup index beside the file lets an
// unfinished recording be repaired.
//
// Order of calls for one file: (MP4_InitWriter once, optional) ->
// MP4_CreateWriter -> MP4_SetVideoStreamParams -> MP4_SetAudioStreamParams ->
// MP4_BeginWriting -> MP4_WriteFrame ... -> MP4_EndWriting -> MP4_DestroyWriter.
// File names are firmware paths ("/mnt/sdcard0/MOVIE/..."). One writer is used
// by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <pthread.h>
#include <vector>

typedef void *MP4Handle;

enum MP4_CodecID_E {
    MP4_CODEC_ID_H264 = 0,
    MP4_CODEC_ID_AACLC = 1,
    MP4_CODEC_ID_G711_M = 2,
    MP4_CODEC_ID_G711_A = 3,
    MP4_CODEC_ID_H265 = 4,
    MP4_CODEC_ID_BUTT = 5,
};
typedef MP4_CodecID_E MP4_CODECID_E;

// Result codes.
constexpr int32_t MP4_ERR_ARG = (int32_t)0x80000001;      // bad argument, header, handle, repair input
constexpr int32_t MP4_ERR_STREAM = (int32_t)0x80000003;   // stream allocation
constexpr int32_t MP4_ERR_CODEC = (int32_t)0x80000004;    // codec the file cannot carry
constexpr int32_t MP4_ERR_WRITE = (int32_t)0x80000005;    // no slot, filter, muxing, trailer; a repair the card refused
constexpr int32_t MP4_ERR_OPEN = (int32_t)0x80000012;     // output file cannot be opened

struct MP4_BITMAPINFOHEADER_S {
    MP4_CODECID_E eCodeid;
    uint32_t u32BiWidth;
    uint32_t u32BiHeight;
    uint32_t u32BitCount;
    uint32_t u32avgBitRate;   // bits/s
    uint32_t u32samplePerSec; // frames/s; 2997 means 29.97, 1498 means 14.98
    uint32_t cbSequenceHeader;
    uint8_t ucSequenceHeader[256];
};

struct MP4_WAVEFORMATEX_S {
    MP4_CODECID_E eCodeid;
    uint32_t u32Channels;
    uint32_t u32SamplesPerSec;
    uint32_t u32AvgBytesPerSec;
    uint16_t u16BlockAlign; // samples per AAC packet
    uint16_t u16BitsPerSample;
    uint32_t cbSequenceHeader;
    uint8_t ucSequenceHeader[256];
};

namespace mp4 {
struct Writer; // the muxer and the sample table of one file
}

// One writer slot.
struct MP4_MUX_D {
    MP4Handle StreamHandel = nullptr; // the muxer's output context
    int Stat = 0;                     // 1: slot in use
    int WriteFlg = 0;                 // 1: decoder configuration taken from a key frame
    int FilterFlg = 0;                // 1: audio stream set, ADTS headers stripped
    std::vector<uint8_t> temp_extradata; // the decoder configuration (Annex-B parameter sets)
    char bakfile[512] = {};           // backup index name (firmware path)
    int tpb = -1;                     // descriptor of the index's folder (each new index is renamed
                                      // into place and the folder synced), or -1: no index
    int frequency = 0;                // key frames since the last backup
    int64_t u64Duration = 0;          // file duration in milliseconds, set by MP4_EndWriting
    mp4::Writer *writer = nullptr;
};

// A slot is claimed, found and freed (Stat, StreamHandel) under
// g_MP4_MUX_MUTEX; the rest of a claimed slot is the thread's that writes
// that file (in the camera the MP4 thread).
constexpr int MP4_MUX_SLOTS = 5;
extern MP4_MUX_D MP4_MUX_Data[MP4_MUX_SLOTS];
extern pthread_mutex_t g_MP4_MUX_MUTEX;
// Backup interval in key frames; 0: no backup index. Set by MP4_InitWriter
// under g_MP4_MUX_MUTEX and read without it by the writer calls: in the
// camera the MP4 thread makes all of them.
extern int FileReaiprefreq;

int32_t MP4_InitWriter(int Reaiprefreq);
// A file that is there already is never written over: MP4_ERR_OPEN.
int32_t MP4_CreateWriter(MP4Handle *ppMp4Handle, const char *pu8FileName);
// Stream numbers are 1-based: the number of streams after adding.
int32_t MP4_SetVideoStreamParams(MP4Handle pMp4Handle, int32_t *ps32StreamNumber,
                                 const MP4_BITMAPINFOHEADER_S *pbitMapInfo);
int32_t MP4_SetAudioStreamParams(MP4Handle pMp4Handle, int32_t *ps32StreamNumber,
                                 const MP4_WAVEFORMATEX_S *pWavInfo);
int32_t MP4_BeginWriting(MP4Handle pMp4Handle);
// Writes one sample: a whole Annex-B frame (key frames begin with their
// parameter sets) or one AAC packet, ADTS-framed or raw. The time stamp is
// not used: samples follow each other at the stream's constant rate.
int32_t MP4_WriteFrame(MP4Handle pMp4Handle, uint32_t u32StreamNumber, uint64_t u64TimeStamp,
                       const uint8_t *pu8DataBuffer, uint32_t u32DataLength, uint32_t u32KeyFrameFlag);
int32_t MP4_EndWriting(MP4Handle pMP4Handle);
int32_t MP4_DestroyWriter(MP4Handle pMp4Handle, uint64_t *pu64Duration);

// What MP4_DestroyWriter left on the card of the file and its backup index.
enum class Mp4Left {
    finished,    // its end was written: the index removed
    no_samples,  // destroyed before its end, no sample written: the index removed, the file is the caller's
    abandoned,   // destroyed before its end with samples, as a cut leaves it: kept with its index
    unsynced,    // its end was written but not synced: kept, with its index (if any) for the boot to settle
    with_index,  // its end failed: kept with its index, which finishes it at the next boot
    for_salvage, // its end failed before any index held a sample: kept with the empty index, for the
                 // next boot to name it for salvage
    unindexed,   // its end failed and no index could be made, but a picture of it was synced: kept as
                 // it is for salvage, which only the stop says
    removed,     // its end failed and no whole picture of it was synced: removed, then its index
    not_removed, // as removed, but the card refused: kept with its index, for the next boot
};
// MP4_DestroyWriter, saying in *left (when not null) what it left.
int32_t mp4_destroy_writer(MP4Handle pMp4Handle, uint64_t *pu64Duration, Mp4Left *left);

// True once writing the file failed (its medium refused the bytes, a card
// pulled): every later write is refused at once, and what becomes of the
// file at its end is what mp4_destroy_writer says.
bool mp4_write_failed(MP4Handle pMp4Handle);

// The file was moved to `pu8FileName` while it is written (a rename on the
// same card: its open descriptor writes on). Every later call acts on the
// new name, and the backup index follows the movie: renamed beside it, for
// its new name, and made there when it has none yet. 0; MP4_ERR_ARG for an
// unknown writer; MP4_ERR_WRITE when the card refused the index's move
// (said): the index stays where it was, kept up there and removed there.
int32_t mp4_writer_moved(MP4Handle pMp4Handle, const char *pu8FileName);

// What a movie's top-level boxes say of it. A file that could not be read
// (its open, a read or its size refused: errno set) says nothing: it is
// neither finished nor unfinished, and is left as it is.
enum class Mp4FileState {
    finished,   // the boxes fill it exactly and hold an mdat and a moov, whatever index lies beside it
    unfinished, // read whole, and not so
    unreadable,
};
Mp4FileState mp4_file_state(const char *filename);
// True when mp4_file_state says finished.
bool mp4_file_finished(const char *filename);

// Whether the file holds media that a repair or a salvage could give back:
// bytes after its mdat box header, or bytes where no mdat can be found.
enum class Mp4Media { holds, none, unreadable };
Mp4Media mp4_file_media(const char *filename);

// The mdat payload length that the index `index` gives the movie, when the
// index is whole for it: its moov within it, its check verified (an index
// without a check, an older firmware's, only when `need_check` is false),
// its payload within the movie. -1 otherwise, and MP4_INDEX_UNREAD when the
// card refused to open or read either file: then nothing is known of it.
constexpr int64_t MP4_INDEX_UNREAD = -2;
int64_t mp4_index_payload(const char *filename, const char *index, bool need_check);

// 0 when the file's backup index exists (the file was not finished).
int32_t MP4_CheckFileIntegrity(const char *filename);
// Finishes an abandoned file from its backup index, then deletes the index;
// an index that cannot finish it (damaged, or not this file's) is deleted and
// the file left as it is (MP4_ERR_ARG). A file or index the card would not
// read or write (rather than bytes that say no) keeps both as they are for
// the next boot to try again (MP4_ERR_WRITE), and says so.
int32_t MP4_ReparieFile(const char *filename);

uint32_t big_little_endian(uint32_t x);
