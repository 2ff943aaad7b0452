// The main, USB mass-storage, firmware-update and settings-update
// applications, and the update files on the card.
#include "app/apps.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "app/handler.h"
#include "app/keys.h"
#include "app/leds.h"
#include "app/pref.h"
#include "app/usb.h"
#include "board/board.h"
#include "core/console_words.h"
#include "core/msg_hub.h"
#include "core/regular_file.h"

AppEntry app_main = {0, 0, 0, 0, 0, APP_FLAGS_STARTED, 0, app_main_start, app_main_stop, app_main_on_message};
AppEntry app_fw_update = {0, 0, 0, 0, 0, 0, 0, app_fw_update_start, app_fw_update_stop, app_fw_update_on_message};
AppEntry app_setting_update = {0, 0, 0, 0, 0, 0, 0, app_setting_update_start, app_setting_update_stop,
                               app_setting_update_on_message};
AppEntry app_usb_msc = {0, 0, 0, 0, 0, 0, 0, app_usb_msc_start, app_usb_msc_stop, app_usb_msc_on_message};

namespace {

const char *const kCardDir = "/mnt/sdcard0";
const char *const kPrefFile = "/dv/config/DvConfigs.bin";
constexpr useconds_t kMs = 1000;
// The settings update's outcome, from its start to its done message (both
// on the handler thread).
bool setting_update_failed = false;
// The firmware update's: from its start on, on the handler thread.
bool fw_update_failed = false;

// Size of a file of the firmware's paths, -1 when it can't be seen.
long long file_size(const std::string &path)
{
    struct stat st;
    return board_file_check(path, &st) > 0 ? (long long)st.st_size : -1;
}

std::string update_path(int index)
{
    char path[96];
    switch (index) {
    case UPDATE_UBOOT:
        snprintf(path, sizeof path, "%s/u-boot", kCardDir);
        break;
    case UPDATE_KERNEL:
        snprintf(path, sizeof path, "%s/kernel", kCardDir);
        break;
    case UPDATE_ROOTFS:
        snprintf(path, sizeof path, "%s/rootfs", kCardDir);
        break;
    case UPDATE_IMAGE:
        snprintf(path, sizeof path, "%s/%s", kCardDir, UPDATE_IMAGE_NAME);
        break;
    default:
        snprintf(path, sizeof path, "%s/sceneauto_34220.ini", kCardDir);
        break;
    }
    return path;
}

void start_flags(AppEntry &e) { e.flags |= APP_FLAGS_STARTED; }

} // namespace

// ---- main -------------------------------------------------------------------------------------

int app_main_start(void)
{
    start_flags(app_main);
    puts(" app_main_start \r\n ");
    return 0;
}

int app_main_stop(void)
{
    puts("app_main_stop \r\n ");
    return 0;
}

int app_main_on_message(uint32_t id, uint32_t, uint32_t)
{
    if (id == (HMSG_KEY_PRESS | KEY_ID_MODE))
        appmgt_switch_to_app(APP_RECMODE1);
    return -1;
}

// ---- USB mass storage ------------------------------------------------------------------------

int app_usb_msc_start(void)
{
    start_flags(app_usb_msc);
    // A computer found during the boot's battery blink: the blink ends now,
    // or its end would put back the LEDs it found over the disk's.
    if (get_led_flash_type() == LED_TYPE_BATTERY)
        stop_led_flash();
    // The mode before has stopped, its recording closed: only now may the
    // computer read the card.
    if (usb_disk_give_card() != 0) {
        puts(USB_DISK_NO_MEDIUM);
        card_error_blink();
        return 0;
    }
    app_led_ctrl(LED1, 1);
    app_led_ctrl(LED2, 1);
    printf(" %s \r\n \n", console_words::kUsbDiskStart);
    return 0;
}

int app_usb_msc_stop(void)
{
    puts("app_usb_msc_stop \r\n ");
    return 0;
}

int app_usb_msc_on_message(uint32_t, uint32_t, uint32_t) { return -1; }

// ---- update files --------------------------------------------------------------------------------

int CheckUpdateExists(int index)
{
    if (index < UPDATE_UBOOT || index > UPDATE_SCENEAUTO) {
        puts("======image index do not in 0 and 3");
        return -1;
    }
    std::string path = update_path(index);
    bool not_file = false;
    int fd = board_open_regular(path, O_RDONLY, &not_file);
    if (fd < 0) {
        // A folder or a FIFO of that name is the user's, and no update.
        if (not_file) {
            printf("======update file %s is not a file: skipped\n", path.c_str());
            return -3;
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            printf("======update file %s may be on the card but cannot be opened (%s)\n", path.c_str(), strerror(errno));
            return -4;
        }
        printf("======the file %s do not in the SD Card\n", path.c_str());
        return -2;
    }
    bd_close(fd);
    printf("------the file %s exists in the SD Card\n", path.c_str());
    return 0;
}

int DeleteUpdateFile(int index)
{
    char cmd[128];
    // Deleting is what the user's NODELETE.bin forbids: a check that failed
    // deletes nothing.
    const int keep = board_file_check(std::string(kCardDir) + "/NODELETE.bin");
    if (keep < 0) {
        puts("======NODELETE.bin cannot be checked: no update file deleted");
        return -1;
    }
    if (keep > 0) {
        // The image that stays is installed again at every start, which
        // resets the preferences and switches off: said, not silent.
        if (index == UPDATE_IMAGE)
            printf("======the update image %s stays on the card (NODELETE.bin): it is installed again at the next "
                   "start\n",
                   UPDATE_IMAGE_NAME);
        return 0;
    }
    const char *done;
    switch (index) {
    case UPDATE_UBOOT:
        snprintf(cmd, sizeof cmd, "rm -f %s/u-boot", kCardDir);
        done = "======delete u-boot update file OK\n";
        break;
    case UPDATE_KERNEL:
        snprintf(cmd, sizeof cmd, "rm -f %s/kernel", kCardDir);
        done = "======delete kernel update file OK\n";
        break;
    case UPDATE_ROOTFS:
        snprintf(cmd, sizeof cmd, "rm -f %s/rootfs", kCardDir);
        done = "======delete rootfs update file OK\n";
        break;
    case UPDATE_IMAGE:
        snprintf(cmd, sizeof cmd, "rm -f %s/%s", kCardDir, UPDATE_IMAGE_NAME);
        done = nullptr;
        break;
    case UPDATE_SCENEAUTO:
        // The card's copy first: left, it would stand in at the next start
        // for the record the update resets.
        if (app_pref_remove_card_copy() != 0)
            return -1;
        snprintf(cmd, sizeof cmd, "rm -f %s", kPrefFile);
        done = "======delete configs file OK\n";
        break;
    default:
        return 0;
    }
    const int rc = bd_system(cmd);
    usleep(5 * kMs);
    if (rc != 0) {
        printf("======%s failed\n", cmd);
        return -1;
    }
    if (done)
        fputs(done, stdout);
    else
        printf("======delete %s update file OK\n", UPDATE_IMAGE_NAME);
    return 0;
}

int update_image_acceptable(void)
{
    const std::string src = update_path(UPDATE_IMAGE);
    const std::string dst = std::string(UPDATE_FLASH_DIR) + "/" + UPDATE_IMAGE_NAME;
    struct stat st;
    const int there = board_file_check(src, &st);
    if (there < 0) {
        printf("======update image %s cannot be checked: not installed\n", src.c_str());
        return -1;
    }
    if (there == 0 || !S_ISREG(st.st_mode)) {
        printf("======update image %s is not a file: skipped\n", src.c_str());
        return 0;
    }
    if (st.st_size == 0) {
        printf("======update image %s is empty: not installed\n", src.c_str());
        return 0;
    }
    // What flash can take: its free space and the image it holds now, which
    // the copy replaces. A copy into flash whose room is unknown could fill
    // it with half an image.
    struct statvfs fs;
    if (bd_statvfs(UPDATE_FLASH_DIR, &fs) != 0) {
        printf("======the flash's free space cannot be measured (statvfs of %s: %s): update image %s not installed\n",
               UPDATE_FLASH_DIR, strerror(errno), src.c_str());
        return -1;
    }
    long long room = (long long)fs.f_bavail * (long long)fs.f_frsize + std::max(0LL, file_size(dst));
    if ((long long)st.st_size > room) {
        printf("======update image %s is %lld bytes, the flash takes %lld: not installed\n", src.c_str(),
               (long long)st.st_size, room);
        return 0;
    }
    return 1;
}

int ProcessUpdate(void)
{
    const int exists = CheckUpdateExists(UPDATE_IMAGE);
    if (exists == -2)
        return 0;
    if (exists == -4)
        puts("======the update image cannot be opened: not installed");
    if (exists != 0 || update_image_acceptable() != 1)
        return -1;
    const std::string src = update_path(UPDATE_IMAGE);
    const std::string dst = std::string(UPDATE_FLASH_DIR) + "/" + UPDATE_IMAGE_NAME;
    char cmd[160];
    snprintf(cmd, sizeof cmd, "cp -f %s/%s %s/%s", kCardDir, UPDATE_IMAGE_NAME, UPDATE_FLASH_DIR, UPDATE_IMAGE_NAME);
    const int copied = bd_system(cmd);
    usleep(5 * kMs);
    // The image on the card and the preferences are the way back: they go
    // only when flash holds the whole image.
    const long long want = file_size(src), got = file_size(dst);
    if (copied != 0 || want < 0 || got != want) {
        printf("======update copy failed (cp %d, %lld of %lld bytes): nothing deleted\n", copied, got, want);
        return -1;
    }
    snprintf(cmd, sizeof cmd, "chmod 777 %s", dst.c_str());
    if (bd_system(cmd) != 0) {
        printf("======%s failed: the update is not installed, nothing deleted\n", cmd);
        return -1;
    }
    sleep(1);
    // The preferences go back to the defaults only with the image gone from
    // the card: an image that stays is installed again at the next start,
    // which then resets them once.
    if (DeleteUpdateFile(UPDATE_IMAGE) != 0) {
        puts("======the update image stays on the card: the preferences are kept, the next start installs it again");
        return -1;
    }
    bd_sync();
    sleep(1);
    if (DeleteUpdateFile(UPDATE_SCENEAUTO) != 0) {
        puts("======the preferences file stays: the defaults are saved over it at the power-off");
        return -2;
    }
    bd_sync();
    sleep(1);
    puts("udate complete!!!");
    hcmgr_snd_msg(AMSG_FW_UPDATE_DONE);
    return 1;
}

// ---- firmware update -------------------------------------------------------------------------------

int app_fw_update_start(void)
{
    start_flags(app_fw_update);
    printf(" %s \r\n \n", console_words::kFwUpdateStart);
    fw_update_failed = false;
    fw_doing_update = 1;
    sleep(1);
    led_flag |= LED_FLAG_LED0 | LED_FLAG_LED2;
    create_led_flash_thread(250, 0, LED_TYPE_FW_UPDATE);
    const int result = ProcessUpdate();
    // Started because the image's first look failed: with no image on the
    // card there is no update, and the camera starts as without one.
    if (result == 0) {
        puts("======the update image is no longer on the card: nothing installed, the camera starts as usual");
        stop_led_flash();
        set_led_flash_type(LED_TYPE_NONE);
        handler_update_ended();
        appmgt_switch_to_app(handler_mode_app());
        return 0;
    }
    // Installed and gone from the card: the only start that resets the
    // preferences, also when their file could not be removed.
    if (result == 1 || result == -2) {
        KX_DV_SetUserSettingDefualt();
        if (app_pref_user)
            app_pref_user->UpdateSetDefault = PREF_UPDATE_SET_DEFAULT;
        usleep(100 * kMs);
    }
    if (result <= 0) {
        // Not the update's endless blink, and no power-off: the card-error
        // blink shows it, and the power key switches off.
        puts(console_words::kFwUpdateFailed);
        card_error_blink();
        fw_update_failed = true;
        button_enable(); // a press meets the blink again
        handler_update_ended();
    }
    return 0;
}

int app_fw_update_stop(void)
{
    puts("app_fw_update_stop \r\n ");
    return 0;
}

int app_fw_update_on_message(uint32_t id, uint32_t, uint32_t)
{
    // After a failed update only the power key works: REC and MODE show
    // the failure again instead of doing nothing.
    if (fw_update_failed && (id == (HMSG_KEY_PRESS | KEY_ID_REC) || id == (HMSG_KEY_PRESS | KEY_ID_MODE))) {
        puts("======the firmware update failed: only the power key works");
        card_error_blink();
        return 0;
    }
    if (id != AMSG_FW_UPDATE_DONE)
        return -1;
    stop_led_flash();
    sleep(1);
    fw_doing_update = 0;
    led_flag |= LED_FLAG_LED0 | LED_FLAG_LED2;
    create_led_flash_thread(150, 5, LED_TYPE_POWER_OFF);
    return -1;
}

// ---- settings update ---------------------------------------------------------------------------------

int app_setting_update_start(void)
{
    start_flags(app_setting_update);
    printf(" %s \r\n \n", console_words::kSettingUpdateStart);
    fw_doing_update = 1;
    setting_update_failed = CheckCfgFileSDCard() != 0;
    sleep(1);
    hcmgr_snd_msg(AMSG_SETTING_UPDATE_DONE);
    return 0;
}

int app_setting_update_stop(void)
{
    puts("app_setting_update_stop \r\n ");
    return 0;
}

int app_setting_update_on_message(uint32_t id, uint32_t, uint32_t)
{
    if (id != AMSG_SETTING_UPDATE_DONE)
        return -1;
    if (setting_update_failed) {
        // Not the blinks of a done update, and no power-off: the card-error
        // blink shows it, and the power key switches off.
        puts(console_words::kSettingUpdateFailed);
        card_error_blink();
        handler_update_ended();
        return -1;
    }
    led_flag |= LED_FLAG_LED0 | LED_FLAG_LED2;
    create_led_flash_thread(250, 5, LED_TYPE_POWER_OFF);
    fw_doing_update = 0;
    return -1;
}
