// The photo mode application: single photos or a timed series from the REC
// key, with the photo blink, on the pipeline steps that photos need.
#include "app/apps.h"

#include <cstdio>
#include <initializer_list>
#include <unistd.h>

#include "app/handler.h"
#include "app/keys.h"
#include "app/leds.h"
#include "app/pref.h"
#include "app/sd_card.h"
#include "core/console_words.h"
#include "core/msg_hub.h"
#include "core/rec_state.h"
#include "recorder/dv_config.h"
#include "recorder/dv_engine.h"
#include "recorder/dv_isp.h"
#include "recorder/dv_osd.h"
#include "recorder/dv_snap.h"
#include "recorder/dv_tv.h"
#include "recorder/rec_files.h"
#include "sceneauto/sceneauto_comm.h"

AppEntry app_pho_mode = {0, 0, 0, 0, 0, 0, 0, app_pho_mode_start, app_pho_mode_stop, app_pho_mode_on_message};

namespace {

// One slot for each time-lapse preference value from 0 through PREF_LAPSE_60S, so
// SetTimeLapseShooting indexes both tables directly.
constexpr int kTimeLapseChoices = PREF_LAPSE_60S + 1;
// Time between photos of a series, in ms. A value outside the table falls back to 300 ms in
// photo_interval_ms.
constexpr uint16_t kIntervalMs[kTimeLapseChoices] = {300, 250, 500, 1000, 2000, 5000, 10000, 30000, 60000};
// Blink cycle for each setting. The first four follow their interval, but from the 2000 ms
// interval on the blink stays at 250 ms rather than slowing to the interval.
constexpr uint32_t kLedCycleMs[kTimeLapseChoices] = {300, 250, 500, 1000, 250, 250, 250, 250, 250};
constexpr uint8_t kPhotoParam7 = 10;

// The photo slot of gRecCmd: its RecState decides whether REC starts or stops, and
// init_photo_status fills its mode and interval.
KX_REC_CMD_S &photo_entry() { return gRecCmd[KX_REC_ENTRY_PHOTO]; }

// With no preferences loaded, time lapse reads as off.
int32_t time_lapse() { return app_pref_user ? app_pref_user->SetTimeLapseShooting : PREF_LAPSE_OFF; }

void mode_leds(int on)
{
    app_led_ctrl(LED0, on);
    app_led_ctrl(LED2, on);
}

// False when the snapshot thread could not start: then no end of it will
// come to give the keys back, so they are given back here, and the card's
// error blink says that no photo comes.
bool start_shooting()
{
    // Marked running before the thread starts, and put back to stopped on failure, so the next REC
    // tries a fresh start instead of a stop.
    photo_entry().RecState = KX_REC_STATE_RUNNING;
    if (KX_DV_StartSnap() == 0)
        return true;
    puts(console_words::kSnapFailed);
    photo_entry().RecState = KX_REC_STATE_STOPPED;
    button_enable();
    card_error_blink();
    return false;
}

// u8PhotoMode picks the action. Mode 0, a single photo, always starts one. Mode 1 toggles start
// and stop. Any other mode starts a series, or stops a running one. Keys switched off here come
// back with AMSG_SNAP_COMPLETE or the failure path of start_shooting.
void on_rec_release()
{
    KX_REC_CMD_S &e = photo_entry();
    const bool idle = e.RecState == KX_REC_STATE_STOPPED;
    switch (e.u8PhotoMode) {
    case 0:
        button_disable();
        start_shooting();
        break;
    case 1:
        button_disable();
        if (idle)
            start_shooting();
        else
            KX_DV_StopSnap();
        break;
    // Starting a series leaves the keys on, so the next REC release reaches KX_DV_StopSnap. Only
    // the stop switches them off until the series completes.
    default:
        // A quick series blinks from its first photo on (AMSG_SNAP_START):
        // one that saves none shows the card's error blink alone.
        if (idle) {
            start_shooting();
        } else {
            KX_DV_StopSnap();
            button_disable();
        }
        break;
    }
}

} // namespace

// For example, v = 3 gives 1000 ms, while -1 or 9 gives 300 ms.
uint16_t photo_interval_ms(int32_t v) { return v >= 0 && v < kTimeLapseChoices ? kIntervalMs[v] : 300; }
uint32_t photo_led_cycle_ms(int32_t v) { return v >= 0 && v < kTimeLapseChoices ? kLedCycleMs[v] : 300; }

// PREF_LOCK_AE_AWB locks both. PREF_LOCK_NONE or any unlisted value locks nothing.
void app_lock_3a(int32_t which)
{
    if (which == PREF_LOCK_AE_AWB || which == PREF_LOCK_AE)
        CommSceneautoLockAE(1);
    if (which == PREF_LOCK_AE_AWB || which == PREF_LOCK_AWB)
        CommSceneautoLockAwb(1);
}

// Right rotation maps to enRotate 3, left to 1, and anything else to 0.
void app_set_vi_input(int32_t movie_rotate)
{
    KX_DV_VI_PARAM_S &vi = gsDvConfig.sVi.sParam[0];
    vi.u8ViDev = 0;
    vi.u8Spare = 1;
    vi.u8WdrMode = 0;
    vi.u8Norm = 1;
    vi.enRotate = movie_rotate == PREF_ROTATE_RIGHT ? 3 : movie_rotate == PREF_ROTATE_LEFT ? 1 : 0;
}

int init_photo_status(void)
{
    // Dereferenced unchecked: app_pref_user must be set before the photo mode starts, unlike the
    // null-tolerant helpers above.
    const DvSystemParam &p = *app_pref_user;
    const int m = PREF_PHOTO_MODE;
    KX_DV_CONFIG_S &c = gsDvConfig;
    photo_entry().RecState = KX_REC_STATE_STOPPED;

    KX_DV_VI_PARAM_S &vi = c.sVi.sParam[0];
    const int32_t rotate = p.MovieRotate[m];
    app_set_vi_input(rotate);

    u8 in_code, enc_code;
    // 1080P captures and encodes 1080 at 60 fps, and 720P does both at 720 and 120 fps. Any other
    // value captures 720 at 120 fps but encodes WVGA.
    switch (p.MovieResolution[m]) {
    case PREF_RES_1080P:
        in_code = enc_code = PIC_HD1080;
        vi.u8FrameRate = 60;
        break;
    case PREF_RES_720P:
        in_code = enc_code = PIC_HD720;
        vi.u8FrameRate = 120;
        break;
    default:
        in_code = PIC_HD720;
        enc_code = PIC_WVGA;
        vi.u8FrameRate = 120;
        break;
    }
    vi.u8Resolution = in_code;
    c.sVpss.sParam[0].u8Resolution = c.sVpss.sParam[1].u8Resolution = in_code;

    // VPSS channels 0 to 2 are enabled. Channel 3 stays disabled but still gets a D1 size.
    for (u8 n = 0; n < 4; n++) {
        KX_DV_VPSS_PARAM_S &v = c.sVpss.sParam[n];
        v.u8Chn = n;
        v.bEnable = n < 3 ? 1 : 0;
        v.bRotate = rotate != PREF_ROTATE_NONE ? 1 : 0;
    }
    c.sVpss.sParam[3].u8Resolution = PIC_D1;

    // Only the JPEG encoder on channel 0 runs in this mode. The main encoder and channels 2 and 3
    // are configured but disabled.
    KX_DV_VENC_PARAM_S &jpeg = c.sVenc.sParam[0];
    jpeg.enType = PT_JPEG;
    jpeg.u8Chn = 0;
    jpeg.bEnable = 1;
    jpeg.u8FrameRate = jpeg.u8IPInterval = 10;
    jpeg.u8Resolution = enc_code;
    KX_DV_VENC_PARAM_S &main = c.sVenc.sParam[1];
    main.u8Chn = 1;
    main.bEnable = 0;
    main.u8Resolution = enc_code;
    for (u8 n = 2; n < 4; n++) {
        KX_DV_VENC_PARAM_S &e = c.sVenc.sParam[n];
        e.enType = PT_H264;
        e.u8Chn = n;
        e.bEnable = 0;
        e.u8FrameRate = e.u8IPInterval = 30;
    }

    c.sVo.sParam.eSync = (u32)p.TVout;
    c.sVo.sParam.u8VoSrc = (u8)p.TVOutStrategy;
    c.u8SceneAutoMode = (u8)p.MovieDefog[m];
    c.u8LensDistortion = (u8)p.MovieLensDistortionCorrection[m];

    // The 1920x1080 start value is overwritten by KX_DV_SYS_GetPicSize. The fourth OSD value is
    // the picture height less 30, e.g. 1050 for 1080 lines.
    SIZE_S size = {1920, 1080};
    KX_DV_SYS_GetPicSize(1, enc_code, &size, vi.enRotate);
    c.sOsd.sParam[0] = {1, (u8)(p.MovieTimestamp[m] ? 1 : 0), 30, (u16)(size.u32Height - 30), 456, 36};

    KX_REC_CMD_S &e = photo_entry();
    e.u8Param7 = kPhotoParam7;
    // Time lapse off gives mode 0 (single), anything else mode 2 (series). Mode 1 is never set
    // here.
    e.u8PhotoMode = p.SetTimeLapseShooting == PREF_LAPSE_OFF ? 0 : 2;
    e.u16PhotoInterval = photo_interval_ms(p.SetTimeLapseShooting);
    return 0;
}

int photo_flash_led(int on)
{
    const uint32_t cycle = photo_led_cycle_ms(time_lapse());
    if (!on)
        return pho_stop_led_flash();
    led_flag |= LED_FLAG_LED0 | LED_FLAG_LED2;
    // A single blink is used for single photos, or for a time-lapse value outside PREF_LAPSE_250MS
    // to PREF_LAPSE_1S in enum order.
    const bool single =
        photo_entry().u8PhotoMode == 0 || time_lapse() < PREF_LAPSE_250MS || time_lapse() > PREF_LAPSE_1S;
    pho_create_led_flash_thread(cycle, single ? 1 : 0);
    return 0;
}

int app_pho_mode_start(void)
{
    printf("%s \r\n ", console_words::kPhotoModeStart);
    app_pho_mode.flags |= APP_FLAGS_STARTED;
    init_photo_status();
    // A step that fails leaves the pipeline down: the photo key says so then.
    bool up = true;
    // Steps run in this order and stop at the first failure. Step 13 runs only when all of them
    // succeed. Keys, LEDs and TV detection are enabled either way.
    for (u32 step : {0u, 2u, 3u, 5u, 7u})
        if (KX_Video_Mode_Func(step, 0, 0) != 0) {
            printf("======the photo mode's step %u failed: no photo until the mode starts again\n", step);
            up = false;
            break;
        }
    if (up)
        KX_Video_Mode_Func(13, 0, 0);
    usleep(50 * 1000);
    button_enable();
    mode_leds(1);
    tv_detect_Enable(1);
    photo_flash_led(1);
    return 0;
}

int app_pho_mode_stop(void)
{
    printf("app_pho_mode_stop \r\n ");
    button_disable();
    photo_flash_led(0);
    tv_detect_Enable(0);
    if (get_Tv_State()) {
        video_out_proc(0);
        set_Tv_State(0);
    }
    // Snapshot and OSD threads stop before the pipeline steps are taken down, in descending order,
    // followed by the ISP and step 1.
    KX_DV_StopSnap();
    KX_DV_StopMainVencOsdThread();
    for (u32 step : {14u, 8u, 6u, 4u})
        KX_Video_Mode_Func(step, 0, 0);
    KX_DV_ISP_Stop();
    KX_Video_Mode_Func(1, 0, 0);
    mode_leds(0);
    return 0;
}

int app_pho_mode_on_message(uint32_t id, uint32_t, uint32_t)
{
    KX_REC_CMD_S &e = photo_entry();
    switch (id) {
    case HMSG_KEY_RELEASE | KEY_ID_REC:
        // Without a card, REC is ignored.
        if (card_state == CARD_STATE_PRESENT)
            on_rec_release();
        break;
    case HMSG_KEY_RELEASE | KEY_ID_MODE:
        // MODE leaves the photo mode only while no photo or series is running.
        if (e.RecState == KX_REC_STATE_STOPPED)
            appmgt_switch_to_app(APP_RECMODE1);
        break;
    case HMSG_KEY_HOLD | KEY_ID_MODE: {
        // With no preferences loaded, a MODE hold locks nothing.
        const int32_t lock = app_pref_user ? app_pref_user->EnableManualAELockorAWBLock : PREF_LOCK_NONE;
        printf("%s%d\r\n", console_words::kLockSetting, lock);
        if (lock != PREF_LOCK_NONE) {
            mode_leds(0);
            app_lock_3a(lock);
            usleep(500 * 1000);
            mode_leds(1);
        }
        break;
    }
    // A series starts its blink at its first photo, not at the key.
    case AMSG_SNAP_START:
        KX_SendCondtoPhoto_Led_Flash();
        break;
    case AMSG_SNAP_FAILED:
        // gRecFailure gives the reason to print, and every failure ends in the card-error blink.
        if (gRecFailure[KX_REC_ENTRY_PHOTO] == KxRecFailure::numbers_used_up)
            printf("%s: the photo numbers are used up (the last, %s, is taken)\n", console_words::kPhotoNotTaken,
                   REC_LAST_PHOTO_NAME);
        else if (gRecFailure[KX_REC_ENTRY_PHOTO] == KxRecFailure::card_full)
            printf("%s: the card is full\n", console_words::kPhotoNotTaken);
        else if (gRecFailure[KX_REC_ENTRY_PHOTO] == KxRecFailure::no_picture)
            printf("%s%s\n", console_words::kPhotoNotTaken, console_words::kPhotoNoPicture);
        else
            printf("%s or saved: check the card\n", console_words::kPhotoNotTaken);
        card_error_blink();
        break;
    case AMSG_SNAP_COMPLETE:
        // While the camera powers off the keys stay off.
        if (!Kx_GetPowerOffState())
            button_enable();
        // Reset even during power-off, so the next REC or MODE sees the mode idle.
        e.RecState = KX_REC_STATE_STOPPED;
        break;
    default:
        break;
    }
    return -1;
}
