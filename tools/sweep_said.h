// The parts of the camera's console lines the sweep's checks read, beside
// the whole lines of core/console_words.h. Each is a piece of a longer
// message the firmware formats (a path or a count around it), so the
// firmware cannot print it from here; instead the sweep's test holds every
// one of kAll against the messages in the firmware's sources, so that a
// reworded message fails that test rather than a check going blind.
#pragma once

namespace sweep_said {

// A movie a failed end leaves for a computer to salvage.
inline constexpr char kSalvage[] = "for a computer to salvage";
// A loop recording's room made: an old movie removed.
inline constexpr char kRemoved[] = "remove ok";
// Pictures a loaded host lost upstream: "Send_Steam2Que: N frames lost before ...".
inline constexpr char kLostHead[] = "Send_Steam2Que: ";
inline constexpr char kLostBefore[] = " frames lost before ";
// Sound left out of a movie, or a movie's sound short: each names the movie.
inline constexpr char kSoundUnusable[] = "unusable sound record";
inline constexpr char kSoundLeftOutInARow[] = "%u packets of sound in a row left out of";
inline constexpr char kSoundLate[] = "did not come in time";
inline constexpr char kSoundEndsShort[] = " ends %u packets short";
// A REC, or the mode's start for all its recordings, told it has no sound.
inline constexpr char kNoSound[] = "has no sound";
inline constexpr char kNoSoundAll[] = "have no sound";
// The reason a loaded host gives a recording's "has no sound": it held the
// audio encoder's thread off, which took no packet for over a second.
inline constexpr char kNoSoundHeldOff[] = "the audio encoder has given no packet for";
// A recording's or a photo's failure that the card may be behind.
inline constexpr char kCheckTheCard[] = "check the card";

inline constexpr const char *kAll[] = {
    kSalvage,   kRemoved,        kLostHead, kLostBefore, kSoundUnusable,  kSoundLeftOutInARow,
    kSoundLate, kSoundEndsShort, kNoSound,  kNoSoundAll, kNoSoundHeldOff, kCheckTheCard,
};

} // namespace sweep_said
