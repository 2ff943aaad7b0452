#include "tools/camrun_told.h"

#include <algorithm>
#include <cctype>
#include <fnmatch.h>
#include <map>

#include "core/console_words.h"

namespace camrun {
namespace {

namespace said = console_words;
constexpr Role kNote = Role::note, kCause = Role::cause, kCard = Role::card_state, kRestates = Role::restates;
constexpr bool kEnds = true, kGoesOn = false, kHostLoss = true;
constexpr const char *kOwn = "camera: %s";

std::string starting(const char *words) { return std::string(words) + "*"; }

// The first row a line matches holds: the specific rows come before the
// broad ones. A line no row matches stays in camera.log only. Each of the
// camera's failure lines (its "======" lines) has its row; the table's test
// holds each pattern against the message it is meant for, and every failure
// message of the firmware against the table.
const std::vector<Told> kTold = {
    // The board: each board.conf line it did not take, its socket.
    {"board", {"board: *"}, "%s", kNote, kGoesOn, nullptr, nullptr},

    // The card and the battery.
    {"no card", {"======no card to record on*"}, kOwn, kCard, kEnds, "no card", nullptr},
    {"card not mounted", {said::kCardNotMounted}, "camera: the card has no partition it can mount: nothing is recorded",
     kCard, kEnds, "card not mounted", nullptr},
    {"card full", {said::kCardFull}, "camera: the card is full: the camera switches off", kCard, kEnds, "card full",
     nullptr},
    {"card removed", {said::kCardRemoved}, "camera: the card was pulled out: the camera switches off", kCard, kEnds,
     "no card", nullptr},
    {"card inserted", {said::kCardInserted}, "camera: a card was put in: the camera switches off to take it", kCard,
     kEnds, nullptr, nullptr},
    {"card slot", {"======mem map failed", "======gpiobase mmap failed!"},
     "camera: the card slot cannot be read (%s): the camera switches off", kCause, kEnds, nullptr, "card slot unread"},
    {"low battery", {starting(said::kLowBattery)}, "camera: the battery is low: the camera switches off", kCause, kEnds,
     nullptr, "battery low"},

    // The computer's USB cable: a recording it ends, the disk it may not get,
    // the settings names it writes.
    {"cable ends recording", {"======a computer is on the USB cable: the recording ends*"}, kOwn, kCause, kEnds,
     nullptr, "computer's cable"},
    {"cable takes REC", {"======REC records nothing: the camera becomes *"}, kOwn, kCause, kEnds, nullptr,
     "computer's cable"},
    {"no USB disk",
     {"======the computer gets no USB disk: *", "======* failed*: no USB disk",
      "======* failed: unloaded again at the next cable-in"},
     kOwn, kCause, kGoesOn, nullptr, "no USB disk"},
    {"USB disk not set up", {"======the USB disk could not be set up*"}, kOwn, kNote, kGoesOn, nullptr, "no USB disk"},
    {"settings names",
     {"======* failed: the settings names are not read*",
      "======the settings names an earlier connection left cannot be cleared*",
      "======* cannot be read (*): the settings names an earlier connection left *",
      "======the settings-file thread does not start *"},
     kOwn, kCause, kGoesOn, nullptr, "settings names not read"},
    {"settings name left",
     {"======the settings name syscfg/* an earlier connection left *",
      "======syscfg/* is no file, so no unread marker*"},
     kOwn, kNote, kGoesOn, nullptr, nullptr},

    // A recording that cannot start or ends by itself, and its sound.
    {"REC refused", {said::kStreamStartFailed}, kOwn, kCause, kEnds, nullptr, "REC refused"},
    {"mode records nothing", {"======*: this mode records nothing*", "======frame rate 0: nothing to record"}, kOwn,
     kCause, kEnds, nullptr, "the mode records nothing"},
    {"too few pictures", {"======the recording got *"}, kOwn, kCause, kEnds, nullptr, "too few pictures"},
    // Why a recording has no file; the refused call behind it, when one was,
    // is named first, and the line that follows says that the recording ends.
    {"no file for the recording",
     {"======MP4_* failed", "======the older movies that could not be checked *",
      "======the oldest movies could not all be removed*", "======every movie number is taken",
      "======* cannot be listed (*), asked twice: none deleted*", "======the * numbers on the card are not known*",
      "======cannot make *: *"},
     kOwn, kCause, kGoesOn, nullptr, "no file for the recording"},
    {"recording ended", {"======*: the recording ends*", "======no file for the recording: *"}, kOwn, kRestates, kEnds,
     nullptr, "recording ended"},
    {"recording failed", {"======the recording failed (*"}, kOwn, kRestates, kEnds, nullptr, "recording failed"},
    {"mode has no sound", {"======*: this mode's recordings have no sound"}, kOwn, kCause, kGoesOn, nullptr, "no sound"},
    {"recording has no sound", {"======this recording has no sound*"}, kOwn, kNote, kGoesOn, nullptr, "no sound"},
    {"sound may be wrong", {"======this recording's sound may be wrong*", "======the codec refused steps of its set-up*"},
     kOwn, kNote, kGoesOn, nullptr, "sound may be wrong"},
    {"sound set-up", {"======SAMPLE_COMM_AUDIO_* failed", "======DU_DUZ_AENC_CreateChn failed", "======the audio *"}, kOwn,
     kCause, kGoesOn, nullptr, "sound set-up failed"},
    {"pictures lost", {"*frames lost upstream: * in all"}, kOwn, kNote, kGoesOn, nullptr, "pictures lost", kHostLoss},
    {"motion detection stopped", {"======motion detection has stopped*"}, kOwn, kCause, kGoesOn, nullptr,
     "motion detection stopped"},
    // A lock that left its movie in MOVIE, where loop recording may delete
    // it, or found no file to lock, both with the card-error blink; before
    // the key's row, whose words the latter shares, and the file call rows,
    // whose words its reason may have.
    {"lock failed", {said::kLockNoFile, "======the lock of * failed: *"}, kOwn, kNote, kGoesOn, nullptr,
     "lock failed"},
    // A key that did nothing, and why.
    {"key did nothing", {"======MODE locks nothing*", "======REC stops nothing*"}, kOwn, kNote, kGoesOn, nullptr,
     "key did nothing"},

    // What makes the pictures: the date stamp, the TV output, the pipeline.
    {"date stamp",
     {"======CreateOSDRegion failed", "======LoadDataToRegion failed", "======DU_DUZ_RGN_* failed!*",
      "======DU_DUZ_VPSS_SetChnCover fail!*", "======Pixel format is not support!", "======malloc osd memroy err!",
      "======OSD_LoadBMP error!*", "======Bitmap's stride* Load bitmap error!"},
     "camera: the date stamp: %s", kCause, kGoesOn, nullptr, "no date stamp"},
    {"TV output", {"======the TV output *"}, kOwn, kCause, kGoesOn, nullptr, "no TV picture"},
    {"pipeline",
     {"======a stage of the pipeline *", "======DU_DUZ_SYS_Exit failed*", "======DU_DUZ_VB_Exit failed*",
      "======KX_DV_RecordParamInit: *"},
     kOwn, kCause, kGoesOn, nullptr, "pipeline"},

    // The keys, the clock, the messages between the camera's threads.
    {"keys unread", {"======the keys cannot be read*"}, kOwn, kCause, kGoesOn, nullptr, "keys unread"},
    {"clock",
     {"======open * failed", "======ioctl: DU_RTC_*", "======set system date and time failed",
      "======parset time param failed", "======unknown setDefaultTime", "======the clock could not be set to *",
      "======the clock of the computer's syscfg/* was never set*", "======the unread marker * cannot be written*",
      "======the unread marker * cannot be renamed*", "======the clock chip lost its time since *",
      "======the clock chip could not be read*", "======the clock chip took *", "======the preferences' clock text *"},
     kOwn, kCause, kGoesOn, nullptr, "clock"},
    {"message lost", {"====== hcmgr_snd_msg: *", "====== \\[*\\] bad queue*"}, kOwn, kCause, kGoesOn, nullptr,
     "message lost"},

    // The updates.
    {"firmware update failed", {said::kFwUpdateFailed, "======the firmware update failed: *"}, kOwn, kCause, kEnds,
     nullptr, "firmware update failed"},
    {"settings update failed", {said::kSettingUpdateFailed}, kOwn, kCause, kEnds, nullptr, "settings update failed"},
    {"update not installed",
     {"======update *", "======the update image cannot be opened*", "======the update image stays on the card: *",
      "======NODELETE.bin cannot be checked*", "======the flash's free space cannot be measured *",
      "======* failed: the update is not installed*", "======the preferences file stays*",
      "======* failed: the IQ file is not updated", "======image index *"},
     kOwn, kCause, kGoesOn, nullptr, "update not installed"},
    {"update image kept",
     {"======the update image * stays on the card (NODELETE.bin)*", "======the update image is no longer on the card*"},
     kOwn, kNote, kGoesOn, nullptr, nullptr},

    // A movie a failure left, a photo; a file call or shell command the card
    // or the flash refused (after the movies' lines, which may name one).
    {"movie left",
     {"======* could not be finished*", "======* was written whole but could not be synced*",
      "======* holds no frame and cannot be removed*", "======*: its index could not finish it*",
      "======*: no index can finish it*", "======* cannot take the place of *", "======* has no movie and cannot be removed*",
      "======* cannot follow * into *", "======* is finished: its index *", "======* holds nothing*",
      "======*: what a cut left unfinished in it is left as it is*"},
     kOwn, kNote, kGoesOn, nullptr, "movie not finished"},
    {"backup index", {"======* has no backup index*", "======* is a folder: the backup index *"}, kOwn, kCause, kGoesOn,
     nullptr, "no backup index"},
    {"photo", {"======*photo*"}, kOwn, kCause, kGoesOn, nullptr, "no photo"},
    {"file call",
     {"======* of * failed (*", "======* cannot be checked (*", "======* could not be checked (*",
      "======* older movies could not be checked*", "======cannot stat *", "======* cannot be removed (*",
      "======* cannot be opened (*", "======* cannot be read (*", "======* could not be read (*",
      "======* could not be read past its record *", "======* is not a file",
      "======the card's free space could not be asked *", "======* cannot be listed (*",
      "======stat of * entries of * failed*"},
     kOwn, kCause, kGoesOn, nullptr, "a file call failed"},
    {"shell command", {"======* failed (*status *"}, kOwn, kCause, kGoesOn, nullptr, "a shell command failed"},

    // The settings: the text on the card, the record on the flash, what they set.
    {"settings text", {"======*syscfg2.txt*", "======* config file failed in fileRead"}, kOwn, kCause, kGoesOn, nullptr,
     "settings text not taken"},
    {"settings update step",
     {"======* cannot be checked: the settings update writes nothing", "======WriteTxtCfgToSDCard failed*",
      "======Read config data failed", "======WriteDefaultCfgToFlash failed", "=======write_config_txt * failed",
      "======* failed: the power key is not set as the text says"},
     kOwn, kCause, kGoesOn, nullptr, "settings update failed"},
    {"default settings",
     {"======DvConfigs.bin could not be read: *", "======* not a preferences record",
      "======syscfg/DvConfigs.bin is * bytes, not *", "======* KX_DV_GetDvcfgFromFile failed",
      "======fopen config file failed in KX_DV_GetDvcfgFromFile"},
     kOwn, kCause, kGoesOn, nullptr, "default settings"},
    {"preferences not saved",
     {"======the preferences were not saved*", "======DvConfigs.bin could not be read at this start: *",
      "======fopen config file failed in WriteCfgToFlash", "======fopen config file failed in setDefaultTime",
      "======fopen config file failed in WriteDefaultCfgToFlash", "======fopen config file failed in KX_DV_SaveDvcfg2File",
      "======fwrite * error"},
     kOwn, kCause, kGoesOn, nullptr, "preferences not saved"},
    {"settings corrected", {"======*: * word * is *, * set to *", "======*=\\[*\\] out of range, set to *"}, kOwn,
     kNote, kGoesOn, nullptr, "settings corrected"},

    // MODE held with the lock off in the preferences does nothing visible.
    {"lock off", {std::string(said::kLockSetting) + "0"},
     "camera: MODE held: the exposure/white-balance lock is off in the settings (syscfg2.txt)", kNote, kGoesOn,
     nullptr, nullptr},

    // The camera's end on a signal (camrun tells how it ended itself).
    {"signal end", {"======program termination abnormally*"}, kOwn, kRestates, kGoesOn, nullptr, nullptr},
    // A step that failed, in no other words than its own: the last.
    {"step failed", {"======* failed"}, kOwn, kCause, kGoesOn, nullptr, "a step failed"},
};

// The line without the camera's run of `=` before its message.
std::string own_words(const std::string &line)
{
    const std::string t = trimmed(line);
    const size_t b = t.find_first_not_of('=');
    return b == std::string::npos ? "" : trimmed(t.substr(b));
}

// What alike lines share: the line with its numbers and the names of its
// files taken out (their folders stay: a movie's write is not the
// preferences').
std::string shape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '/' && (i == 0 || text[i - 1] == ' ')) {
            const size_t end = std::min(text.find_first_of(" ),:;", i), text.size());
            out += text.substr(i, text.rfind('/', end - 1) + 1 - i);
            i = end;
        } else if (isdigit((unsigned char)text[i])) {
            out += '#';
            while (i < text.size() && isdigit((unsigned char)text[i]))
                i++;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool on_the_card(const ToldLine &t) { return t.text.find("/mnt/sdcard0/") != std::string::npos; }

} // namespace

std::string trimmed(const std::string &line)
{
    const size_t b = line.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    return line.substr(b, line.find_last_not_of(" \t\r\n") - b + 1);
}

const std::vector<Told> &told_rows() { return kTold; }

const std::string *pattern_of(const Told &row, const std::string &line)
{
    const std::string t = trimmed(line);
    for (const std::string &pattern : row.patterns)
        if (fnmatch(pattern.c_str(), t.c_str(), 0) == 0)
            return &pattern;
    return nullptr;
}

const Told *told_of(const std::string &line)
{
    for (const Told &row : kTold)
        if (pattern_of(row, line))
            return &row;
    return nullptr;
}

std::string terminal_line(const Told &row, const std::string &line)
{
    std::string out = row.says;
    const size_t at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, own_words(line));
    return out;
}

std::vector<std::string> group_lines(const std::vector<ToldLine> &group)
{
    bool card_told = false, cause_told = false;
    for (const ToldLine &t : group) {
        card_told = card_told || t.row->role == Role::card_state;
        cause_told = cause_told || t.row->role == Role::card_state || t.row->role == Role::cause;
    }
    // A refused call on a card whose state was told (pulled, full) is that
    // state's doing.
    auto kept = [&](const ToldLine &t) {
        if (t.row->role == Role::restates)
            return !cause_told;
        return !(card_told && t.row->role == Role::cause && on_the_card(t));
    };
    std::vector<const ToldLine *> order;
    for (Role role : {Role::card_state, Role::cause, Role::note, Role::restates})
        for (const ToldLine &t : group)
            if (t.row->role == role && kept(t))
                order.push_back(&t);

    std::vector<std::string> lines;
    std::vector<size_t> alike;
    std::map<std::pair<const Told *, std::string>, size_t> first; // of each shape: its index in `lines`
    for (const ToldLine *t : order) {
        auto [it, fresh] = first.emplace(std::make_pair(t->row, shape(t->text)), lines.size());
        if (!fresh) {
            alike[it->second]++;
            continue;
        }
        lines.push_back(t->text);
        alike.push_back(0);
    }
    for (size_t i = 0; i < lines.size(); i++)
        if (alike[i])
            lines[i] += " (and " + std::to_string(alike[i]) + " more alike)";
    return lines;
}

const ToldLine *cause_of(const std::vector<ToldLine> &told, size_t from)
{
    using Rule = bool (*)(const Told &);
    static const Rule rules[] = {
        [](const Told &r) { return r.role == Role::card_state; },
        [](const Told &r) { return r.role == Role::cause && r.ends; },
        [](const Told &r) { return r.role == Role::cause; },
        [](const Told &r) { return r.role == Role::restates && r.ends; },
    };
    for (Rule rule : rules)
        for (const ToldLine &t : told)
            if (t.at >= from && rule(*t.row))
                return &t;
    return nullptr;
}

const char *failure_word(const std::vector<ToldLine> &group)
{
    if (const ToldLine *cause = cause_of(group, 0); cause && cause->row->word)
        return cause->row->word;
    for (const ToldLine &t : group)
        if (t.row->word)
            return t.row->word;
    return nullptr;
}

std::string verdict_cause(const std::vector<ToldLine> &told, size_t from, bool started, const std::string &end)
{
    if (const ToldLine *cause = cause_of(told, from))
        return cause->text;
    if (!end.empty())
        return end;
    if (started)
        return "";
    // The last told before the press, as it stands at the press.
    for (auto t = told.rbegin(); t != told.rend(); ++t)
        if (t->at < from && t->row->ends && (t->row->role == Role::cause || t->row->role == Role::card_state))
            return t->text;
    return "";
}

} // namespace camrun
