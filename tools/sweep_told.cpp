// What names a failed step: each request number with its names as the
// request headers give them (the unit and what the request does:
// VENC_GET_STREAM_CTRL), and each file call kind with the words that name
// it. A console line tells a failure when it names the call that failed:
// "DU_DUZ_VENC_GetStream failed" names VENC_GET_STREAM, a bare "-1" or
// "failed" names nothing.
#include "tools/sweep.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/gpio_requests.h"
#include "board/mcu_requests.h"
#include "board/mipi_requests.h"
#include "board/rtc_requests.h"
#include "board/tlv320aic31_requests.h"
#include "isp/3a/iris/iris_requests.h"
#include "isp/isp_requests.h"
#include "isp/sensor/i2c_requests.h"
#include "ive/ive_requests.h"
#include "mpi/audio/adec/adec_requests.h"
#include "mpi/audio/aenc/aenc_requests.h"
#include "mpi/audio/ai/ai_requests.h"
#include "mpi/audio/ao/ao_requests.h"
#include "mpi/audio/comm/audio_requests.h"
#include "mpi/common/common_requests.h"
#include "mpi/common/video_frame_requests.h"
#include "mpi/video/rgn/rgn_requests.h"
#include "mpi/video/sys/mmz_requests.h"
#include "mpi/video/sys/sys_requests.h"
#include "mpi/video/vb/vb_requests.h"
#include "mpi/video/vda/vda_requests.h"
#include "mpi/video/venc/venc_requests.h"
#include "mpi/video/vi/vi_requests.h"
#include "mpi/video/vo/vo_requests.h"
#include "mpi/video/vpss/vpss_requests.h"

namespace sweep {
namespace {

struct Named {
    unsigned long request;
    const char *name;
};

#define R(name) {name, #name}
const Named kRequests[] = {
    R(ADEC_BIND_CHN_CTRL),
    R(ADEC_CHN_STAT_CTRL),
    R(ADEC_CREATE_CHN_CTRL),
    R(ADEC_DESTROY_CHN_CTRL),
    R(AENC_BIND_CHN_CTRL),
    R(AENC_CREATE_CHN_CTRL),
    R(AENC_DBG_INFO_CTRL),
    R(AENC_DESTROY_CHN_CTRL),
    R(AENC_GET_FRAME_CTRL),
    R(AENC_GET_SAVEFILE_CTRL),
    R(AENC_GET_STREAM_CTRL),
    R(AENC_QUERY_PAYLOAD_CTRL),
    R(AENC_RELEASE_FRAME_CTRL),
    R(AENC_RELEASE_STREAM_CTRL),
    R(AENC_SEND_FRAME_CTRL),
    R(AENC_SET_SAVEFILE_CTRL),
    R(AENC_STRMBUF_DEINIT_CTRL),
    R(AENC_STRMBUF_INIT_CTRL),
    R(AENC_UPDATE_WRTAIL_CTRL),
    R(AENC_WRTAIL_DONE_CTRL),
    R(AIC31_ADC_L_GAIN),
    R(AIC31_ADC_R_GAIN),
    R(AIC31_AGC_L),
    R(AIC31_AGC_R),
    R(AIC31_DAC_L_POWER),
    R(AIC31_DAC_L_TO_HPL),
    R(AIC31_DAC_L_VOLUME),
    R(AIC31_DAC_R_POWER),
    R(AIC31_DAC_R_TO_HPR),
    R(AIC31_DAC_R_VOLUME),
    R(AIC31_HPL_LEVEL),
    R(AIC31_HPR_LEVEL),
    R(AIC31_LINE1L_TO_ADC),
    R(AIC31_LINE1R_TO_ADC),
    R(AIC31_LINE2L_TO_ADC),
    R(AIC31_LINE2R_TO_ADC),
    R(AIC31_LINE_IN_ROUTE),
    R(AIC31_LOP_L_LEVEL),
    R(AIC31_LOP_R_LEVEL),
    R(AIC31_MIC3_TO_ADC),
    R(AIC31_MIC_BIAS),
    R(AIC31_MIC_IN_ROUTE),
    R(AIC31_SET_CLOCK_DIR),
    R(AIC31_SET_DAC_PATH),
    R(AIC31_SET_DATA_OFFSET),
    R(AIC31_SET_PLL),
    R(AIC31_SET_SAMPLE_RATE),
    R(AIC31_SET_TRANSFER_MODE),
    R(AIC31_SOFT_RESET),
    R(AI_BIND_CHN_CTRL),
    R(AI_CLR_PUBATTR_CTRL),
    R(AI_DISABLE_AECREF_CTRL),
    R(AI_DISABLE_CHN_CTRL),
    R(AI_DISABLE_CTRL),
    R(AI_ENABLE_AECREF_CTRL),
    R(AI_ENABLE_CHN_CTRL),
    R(AI_ENABLE_CTRL),
    R(AI_GET_CHNPARAM_CTRL),
    R(AI_GET_CLKDIR_CTRL),
    R(AI_GET_CODEC_GAIN_CTRL),
    R(AI_GET_FRAME_CTRL),
    R(AI_GET_POOLID_CTRL),
    R(AI_GET_PUBATTR_CTRL),
    R(AI_GET_SAVEFILE_CTRL),
    R(AI_GET_TRACKMODE_CTRL),
    R(AI_LINK_AEC_CTRL),
    R(AI_RELEASE_FRAME_CTRL),
    R(AI_RESMP_STATUS_CTRL),
    R(AI_SET_CHNPARAM_CTRL),
    R(AI_SET_CLKDIR_CTRL),
    R(AI_SET_CODEC_GAIN_CTRL),
    R(AI_SET_PUBATTR_CTRL),
    R(AI_SET_SAVEFILE_CTRL),
    R(AI_SET_TRACKMODE_CTRL),
    R(AI_SET_VQE_VOLUME_CTRL),
    R(AI_UNLINK_AEC_CTRL),
    R(AI_VQE_STATUS_CTRL),
    R(AO_BIND_CHN_CTRL),
    R(AO_CLEAR_CHNBUF_CTRL),
    R(AO_CLR_PUBATTR_CTRL),
    R(AO_DISABLE_CHN_CTRL),
    R(AO_DISABLE_CTRL),
    R(AO_ENABLE_CHN_CTRL),
    R(AO_ENABLE_CTRL),
    R(AO_GET_CHNSTATE_CTRL),
    R(AO_GET_CLKDIR_CTRL),
    R(AO_GET_MUTE_CTRL),
    R(AO_GET_PUBATTR_CTRL),
    R(AO_GET_SAVEFILE_CTRL),
    R(AO_GET_TRACKMODE_CTRL),
    R(AO_GET_VOLUME_CTRL),
    R(AO_PAUSE_CHN_CTRL),
    R(AO_QUERY_CHNSTAT_CTRL),
    R(AO_RESMP_STATUS_CTRL),
    R(AO_RESUME_CHN_CTRL),
    R(AO_SEND_FRAME_CTRL),
    R(AO_SET_CLKDIR_CTRL),
    R(AO_SET_MUTE_CTRL),
    R(AO_SET_PUBATTR_CTRL),
    R(AO_SET_SAVEFILE_CTRL),
    R(AO_SET_TRACKMODE_CTRL),
    R(AO_SET_VOLUME_CTRL),
    R(AO_VQE_STATUS_CTRL),
    R(DU_RTC_PREPARE),
    R(DU_RTC_RD_TIME),
    R(DU_RTC_SET_TIME),
    R(GPIO_REQ_DIRECTION),
    R(GPIO_REQ_GET),
    R(GPIO_REQ_MUX),
    R(GPIO_REQ_SET_HIGH),
    R(GPIO_REQ_SET_LOW),
    R(I2C_CMD_SET_DATA_WIDTH),
    R(I2C_CMD_SET_DEV),
    R(I2C_CMD_SET_REG_WIDTH),
    R(ISP_ACM_ATTR_GET),
    R(ISP_ACM_ATTR_SET),
    R(ISP_ACM_COEF_GET),
    R(ISP_ACM_COEF_SET),
    R(ISP_DCF_BUF_EXIT),
    R(ISP_DCF_BUF_INIT),
    R(ISP_DCF_INFO_GET),
    R(ISP_DCF_INFO_SET),
    R(ISP_DEV_SET_FD),
    R(ISP_GET_FRAME_EDGE),
    R(ISP_GET_VD_TIMEOUT),
    R(ISP_LIB_INFO_SET),
    R(ISP_MEM_INFO_GET),
    R(ISP_MEM_INFO_SET),
    R(ISP_MOD_PARAM_GET),
    R(ISP_MOD_PARAM_SET),
    R(ISP_PROC_EXIT),
    R(ISP_PROC_INIT),
    R(ISP_PROC_PARAM_GET),
    R(ISP_PROC_WRITE_ING),
    R(ISP_PROC_WRITE_OK),
    R(ISP_PWM_NUM_GET),
    R(ISP_REG_CFG_SET),
    R(ISP_RES_SWITCH_SET),
    R(ISP_SET_INT_ENABLE),
    R(ISP_STAT_BUF_EXIT),
    R(ISP_STAT_BUF_GET),
    R(ISP_STAT_BUF_INIT),
    R(ISP_STAT_BUF_PUT),
    R(ISP_SYNC_CFG_SET),
    R(ISP_WDR_CFG_SET),
    R(IVE_16BIT_TO_8BIT),
    R(IVE_ADD),
    R(IVE_AND),
    R(IVE_ANN_MLP_PREDICT),
    R(IVE_CANNY_HYS_EDGE),
    R(IVE_CCL),
    R(IVE_CSC),
    R(IVE_DILATE),
    R(IVE_DMA),
    R(IVE_EQUALIZE_HIST),
    R(IVE_ERODE),
    R(IVE_FILTER),
    R(IVE_FILTER_AND_CSC),
    R(IVE_GMM),
    R(IVE_GRAD_FG),
    R(IVE_HIST),
    R(IVE_INTEG),
    R(IVE_LBP),
    R(IVE_LK_OPTICAL_FLOW),
    R(IVE_MAG_AND_ANG),
    R(IVE_MAP),
    R(IVE_MATCH_BG_MODEL),
    R(IVE_NCC),
    R(IVE_NORM_GRAD),
    R(IVE_OR),
    R(IVE_ORD_STAT_FILTER),
    R(IVE_QUERY),
    R(IVE_SAD),
    R(IVE_SOBEL),
    R(IVE_ST_CANDI_CORNER),
    R(IVE_SUB),
    R(IVE_SVM_PREDICT),
    R(IVE_THRESH),
    R(IVE_THRESH_S16),
    R(IVE_THRESH_U16),
    R(IVE_UPDATE_BG_MODEL),
    R(IVE_XOR),
    R(LOG_GET_LEVEL_CTRL),
    R(LOG_SET_LEVEL_CTRL),
    R(LOG_SET_WAIT_CTRL),
    R(MIPI_SET_DEV_ATTR),
    R(MMZ_ALLOC_CTRL),
    R(MMZ_FLUSH_DCACHE_ALL),
    R(MMZ_FLUSH_DCACHE_DIRTY),
    R(MMZ_FREE_CTRL),
    R(MMZ_GET_PHYADDR_CTRL),
    R(MMZ_REMAP_CACHED_CTRL),
    R(MMZ_REMAP_CTRL),
    R(MMZ_UNMAP_CTRL),
    R(PIRIS_CLOSE_SET),
    R(PIRIS_ORIGIN_SET),
    R(PIRIS_POS_SET),
    R(PIRIS_STATUS_GET),
    R(PWM_CMD_WRITE),
    R(RGN_ATTACH_CTRL),
    R(RGN_CREATE_CTRL),
    R(RGN_DESTROY_CTRL),
    R(RGN_DETACH_CTRL),
    R(RGN_GET_ATTACH_FIELD_CTRL),
    R(RGN_GET_ATTR_CTRL),
    R(RGN_GET_CANVAS_CTRL),
    R(RGN_GET_DISPLAY_ATTR_CTRL),
    R(RGN_SET_ATTACH_FIELD_CTRL),
    R(RGN_SET_ATTR_CTRL),
    R(RGN_SET_BITMAP_CTRL),
    R(RGN_SET_DISPLAY_ATTR_CTRL),
    R(RGN_UPDATE_BITMAP_CTRL),
    R(RGN_UPDATE_CANVAS_CTRL),
    R(SYS_BIND_CTRL),
    R(SYS_EXIT_CTRL),
    R(SYS_GETBINDBYDEST),
    R(SYS_GET_CONFIG_CTRL),
    R(SYS_GET_CURPTS),
    R(SYS_GET_KERNELCONFIG),
    R(SYS_GET_MEMCONF),
    R(SYS_GET_SCALE_COEF),
    R(SYS_GET_VIVPSSMODE),
    R(SYS_INIT_CTRL),
    R(SYS_INIT_PTSBASE),
    R(SYS_MFLUSH_CACHE),
    R(SYS_SET_CONFIG_CTRL),
    R(SYS_SET_MEMCONF),
    R(SYS_SET_PROFILE),
    R(SYS_SET_SCALE_COEF),
    R(SYS_SYNC_PTS),
    R(SYS_UNBIND_CTRL),
    R(VB_CREATE_POOL),
    R(VB_DESTROY_POOL),
    R(VB_EXIT),
    R(VB_EXIT_MOD_POOL),
    R(VB_GET_BLOCK),
    R(VB_GET_CONF),
    R(VB_GET_MOD_POOL_CONF),
    R(VB_GET_POOL_INFO),
    R(VB_GET_SUPPLEMENT_ADDR),
    R(VB_GET_SUPPLEMENT_CONF),
    R(VB_HANDLE2PHYS),
    R(VB_HANDLE2POOLID),
    R(VB_INIT),
    R(VB_INIT_MOD_POOL),
    R(VB_QUERY_POOL_USED),
    R(VB_RELEASE_BLOCK),
    R(VB_SET_CONF),
    R(VB_SET_MOD_POOL_CONF),
    R(VB_SET_SUPPLEMENT_CONF),
    R(VDA_BIND_FD),
    R(VDA_CREATE_CHN),
    R(VDA_DESTROY_CHN),
    R(VDA_GET_BUF),
    R(VDA_GET_CHN_ATTR),
    R(VDA_GET_DATA),
    R(VDA_QUERY),
    R(VDA_RELEASE_DATA),
    R(VDA_RESET_OD_REGION),
    R(VDA_SEND_PIC),
    R(VDA_SET_CHN_ATTR),
    R(VDA_START_RECV),
    R(VDA_STOP_RECV),
    R(VDA_UPDATE_REF),
    R(VENC_ATTACH_VBPOOL_CTRL),
    R(VENC_BIND_CHN_CTRL),
    R(VENC_CREATE_CHN_CTRL),
    R(VENC_DESTROY_CHN_CTRL),
    R(VENC_DETACH_VBPOOL_CTRL),
    R(VENC_ENABLE_IDR_CTRL),
    R(VENC_ENABLE_INTER_PSKIP_CTRL),
    R(VENC_GET_CHN_ATTR_CTRL),
    R(VENC_GET_CHN_PRIORITY_CTRL),
    R(VENC_GET_COST_ALG_FLAG_CTRL),
    R(VENC_GET_JPEG_SNAP_MODE_CTRL),
    R(VENC_GET_MAX_STREAM_CNT_CTRL),
    R(VENC_GET_MOD_PARAM_CTRL),
    R(VENC_GET_RC_PARAM_CTRL),
    R(VENC_GET_RC_PRIORITY_CTRL),
    R(VENC_GET_ROI_CFG_CTRL),
    R(VENC_GET_STREAM_CTRL),
    R(VENC_GET_STRMBUF_INFO_CTRL),
    R(VENC_INSERT_USERDATA_CTRL),
    R(VENC_QUERY_CTRL),
    R(VENC_RELEASE_STREAM_CTRL),
    R(VENC_REQUEST_IDR_CTRL),
    R(VENC_RESET_CHN_CTRL),
    R(VENC_SEND_FRAME_CTRL),
    R(VENC_SET_CHN_ATTR_CTRL),
    R(VENC_SET_CHN_PRIORITY_CTRL),
    R(VENC_SET_COST_ALG_FLAG_CTRL),
    R(VENC_SET_GETSTREAM_TIMEOUT_CTRL),
    R(VENC_SET_JPEG_SNAP_MODE_CTRL),
    R(VENC_SET_MAX_STREAM_CNT_CTRL),
    R(VENC_SET_MOD_PARAM_CTRL),
    R(VENC_SET_RC_PARAM_CTRL),
    R(VENC_SET_RC_PRIORITY_CTRL),
    R(VENC_SET_ROI_CFG_CTRL),
    R(VENC_SET_SENDFRAME_TIMEOUT_CTRL),
    R(VENC_START_RECV_CTRL),
    R(VENC_START_RECV_EX_CTRL),
    R(VENC_STOP_RECV_CTRL),
    R(VENC_VPSS_QUERY_CTRL),
    R(VENC_VPSS_SEND_CTRL),
#define VENC_PAIR_NAMED(name, rec, size, set_nr, get_nr, get_dir) R(VENC_SET_##name##_CTRL), R(VENC_GET_##name##_CTRL),
    VENC_ALL_PARAM_PAIRS(VENC_PAIR_NAMED)
#undef VENC_PAIR_NAMED
    R(VI_BIND_CHN),
    R(VI_BIND_FD),
    R(VI_DISABLE_BAYER_DUMP),
    R(VI_DISABLE_BAYER_READ),
    R(VI_DISABLE_CHN),
    R(VI_DISABLE_CHN_INT),
    R(VI_DISABLE_DEV),
    R(VI_DISABLE_USER_PIC),
    R(VI_ENABLE_BAYER_DUMP),
    R(VI_ENABLE_BAYER_READ),
    R(VI_ENABLE_CHN),
    R(VI_ENABLE_CHN_INT),
    R(VI_ENABLE_DEV),
    R(VI_ENABLE_USER_PIC),
    R(VI_FPN_GET),
    R(VI_FPN_SET),
    R(VI_GET_CHN_ATTR),
    R(VI_GET_CHN_BIND),
    R(VI_GET_CHN_LUMA),
    R(VI_GET_CSC_ATTR),
    R(VI_GET_DCI_PARAM),
    R(VI_GET_DEV_ATTR),
    R(VI_GET_DEV_ATTR_EX),
    R(VI_GET_DIS_ATTR),
    R(VI_GET_DUMP_ATTR),
    R(VI_GET_EXT_CHN_ATTR),
    R(VI_GET_EXT_CHN_CROP),
    R(VI_GET_FLASH_CONFIG),
    R(VI_GET_FRAME),
    R(VI_GET_FRAME_DEPTH),
    R(VI_GET_LDC_ATTR),
    R(VI_GET_MOD_PARAM),
    R(VI_GET_ROTATE),
    R(VI_GET_WDR_ATTR),
    R(VI_QUERY),
    R(VI_RELEASE_FRAME),
    R(VI_SEND_BAYER_DATA),
    R(VI_SET_CHN_ATTR),
    R(VI_SET_CSC_ATTR),
    R(VI_SET_DCI_PARAM),
    R(VI_SET_DEV_ATTR),
    R(VI_SET_DEV_ATTR_EX),
    R(VI_SET_DIS_ATTR),
    R(VI_SET_DUMP_ATTR),
    R(VI_SET_EXT_CHN_ATTR),
    R(VI_SET_EXT_CHN_CROP),
    R(VI_SET_FLASH_CONFIG),
    R(VI_SET_FRAME_DEPTH),
    R(VI_SET_LDC_ATTR),
    R(VI_SET_MOD_PARAM),
    R(VI_SET_REG_DELAY),
    R(VI_SET_ROTATE),
    R(VI_SET_USER_PIC),
    R(VI_SET_USR_FRM_MODE),
    R(VI_SET_WDR_ATTR),
    R(VI_TRIGGER_FLASH),
    R(VI_UNBIND_CHN),
    R(VO_BIND_FD),
    R(VO_CLEAR_CHN_BUFFER),
    R(VO_DISABLE),
    R(VO_DISABLE_CHN),
    R(VO_DISABLE_LAYER),
    R(VO_ENABLE),
    R(VO_ENABLE_CHN),
    R(VO_ENABLE_LAYER),
    R(VO_GET_CHN_ATTR),
    R(VO_GET_CHN_BORDER),
    R(VO_GET_CHN_FIELD),
    R(VO_GET_CHN_FRAME),
    R(VO_GET_CHN_FRAME_RATE),
    R(VO_GET_CHN_PTS),
    R(VO_GET_CHN_REGION_LUMA),
    R(VO_GET_DEV_FRAME_RATE),
    R(VO_GET_DISP_BUF_LEN),
    R(VO_GET_GFX_CSC),
    R(VO_GET_LAYER_ATTR),
    R(VO_GET_LAYER_CSC),
    R(VO_GET_LAYER_PRIORITY),
    R(VO_GET_PART_MODE),
    R(VO_GET_PLAY_TOLERATION),
    R(VO_GET_PUB_ATTR),
    R(VO_GET_RECV_THRESHOLD),
    R(VO_GET_SCREEN_FRAME),
    R(VO_GET_ZOOM_WINDOW),
    R(VO_HIDE_CHN),
    R(VO_PAUSE_CHN),
    R(VO_QUERY_CHN_STAT),
    R(VO_REFRESH_CHN),
    R(VO_RELEASE_CHN_FRAME),
    R(VO_RELEASE_SCREEN_FRAME),
    R(VO_RESUME_CHN),
    R(VO_SEND_FRAME),
    R(VO_SET_ATTR_BEGIN),
    R(VO_SET_ATTR_END),
    R(VO_SET_CHN_ATTR),
    R(VO_SET_CHN_BORDER),
    R(VO_SET_CHN_FIELD),
    R(VO_SET_CHN_FRAME_RATE),
    R(VO_SET_DEV_FRAME_RATE),
    R(VO_SET_DISP_BUF_LEN),
    R(VO_SET_GFX_CSC),
    R(VO_SET_LAYER_ATTR),
    R(VO_SET_LAYER_CSC),
    R(VO_SET_LAYER_PRIORITY),
    R(VO_SET_PART_MODE),
    R(VO_SET_PLAY_TOLERATION),
    R(VO_SET_PUB_ATTR),
    R(VO_SET_RECV_THRESHOLD),
    R(VO_SET_ZOOM_WINDOW),
    R(VO_SHOW_CHN),
    R(VO_STEP_CHN),
    R(VPSS_BIND_FD),
    R(VPSS_CREATE_GRP),
    R(VPSS_DESTROY_GRP),
    R(VPSS_DISABLE_BACKUP),
    R(VPSS_DISABLE_CHN),
    R(VPSS_ENABLE_BACKUP),
    R(VPSS_ENABLE_CHN),
    R(VPSS_GET_CHN_ATTR),
    R(VPSS_GET_CHN_COVER),
    R(VPSS_GET_CHN_CROP),
    R(VPSS_GET_CHN_FRAME),
    R(VPSS_GET_CHN_MODE),
    R(VPSS_GET_CHN_NR),
    R(VPSS_GET_CHN_OVERLAY),
    R(VPSS_GET_CHN_PARAM),
    R(VPSS_GET_DEPTH),
    R(VPSS_GET_EXT_CHN_ATTR),
    R(VPSS_GET_EXT_CHN_CROP),
    R(VPSS_GET_GRP_ATTR),
    R(VPSS_GET_GRP_CROP),
    R(VPSS_GET_GRP_DELAY),
    R(VPSS_GET_GRP_FRAME),
    R(VPSS_GET_GRP_FRAME_RATE),
    R(VPSS_GET_GRP_PARAM),
    R(VPSS_GET_GRP_PARAM_V2),
    R(VPSS_GET_IQ_CFG),
    R(VPSS_GET_IQ_CFG_NEW),
    R(VPSS_GET_LDC_ATTR),
    R(VPSS_GET_LEVEL2_PARAM),
    R(VPSS_GET_LOW_DELAY),
    R(VPSS_GET_MOD_PARAM),
    R(VPSS_GET_NRB_PARAM),
    R(VPSS_GET_NRV2_PARAM),
    R(VPSS_GET_NRV3_PARAM),
    R(VPSS_GET_NR_PARAM),
    R(VPSS_GET_REF_SELECT),
    R(VPSS_GET_REGION_LUMA),
    R(VPSS_GET_ROTATE),
    R(VPSS_RELEASE_CHN_FRAME),
    R(VPSS_RELEASE_GRP_FRAME),
    R(VPSS_RESET_GRP),
    R(VPSS_SEND_FRAME),
    R(VPSS_SET_CHN_ATTR),
    R(VPSS_SET_CHN_COVER),
    R(VPSS_SET_CHN_CROP),
    R(VPSS_SET_CHN_MODE),
    R(VPSS_SET_CHN_NR),
    R(VPSS_SET_CHN_OVERLAY),
    R(VPSS_SET_CHN_PARAM),
    R(VPSS_SET_DEPTH),
    R(VPSS_SET_EXT_CHN_ATTR),
    R(VPSS_SET_EXT_CHN_CROP),
    R(VPSS_SET_GRP_ATTR),
    R(VPSS_SET_GRP_CROP),
    R(VPSS_SET_GRP_DELAY),
    R(VPSS_SET_GRP_FRAME_RATE),
    R(VPSS_SET_GRP_PARAM),
    R(VPSS_SET_GRP_PARAM_V2),
    R(VPSS_SET_IQ_CFG),
    R(VPSS_SET_IQ_CFG_NEW),
    R(VPSS_SET_LDC_ATTR),
    R(VPSS_SET_LEVEL2_PARAM),
    R(VPSS_SET_LOW_DELAY),
    R(VPSS_SET_MOD_PARAM),
    R(VPSS_SET_NRB_PARAM),
    R(VPSS_SET_NRV2_PARAM),
    R(VPSS_SET_NRV3_PARAM),
    R(VPSS_SET_NR_PARAM),
    R(VPSS_SET_REF_SELECT),
    R(VPSS_SET_ROTATE),
    R(VPSS_START_GRP),
    R(VPSS_STOP_GRP),
    R(VREG_DRV_EXIT),
    R(VREG_DRV_GETADDR),
    R(VREG_DRV_INIT),
    R(VREG_DRV_RELEASE_ALL),
};
#undef R

// A file call's kind (as events.log names it) and the words that name it.
struct FileWords {
    const char *call;
    std::vector<std::string> words;
};
const FileWords kFileWords[] = {
    {"open", {"open"}},
    {"read", {"read"}},
    {"write", {"write", "writing", "written"}},
    {"fsync", {"fsync", "sync"}},
    {"rename", {"rename", "renaming"}},
    {"remove", {"remove", "removal", "delete", "unlink"}},
    {"mkdir", {"mkdir", "make", "folder"}},
    {"stat", {"stat", "checked"}},
    {"lseek", {"seek"}},
    {"ftruncate", {"truncate"}},
    {"statvfs", {"statvfs", "space"}},
    // Made only while a file is opened as an ordinary file: the open names them.
    {"fstat", {"fstat", "stat", "open"}},
    {"fcntl", {"fcntl", "flags", "open"}},
};

// Letters and digits only, lower case.
std::string squeezed(const std::string &text)
{
    std::string s;
    for (unsigned char c : text)
        if (isalnum(c))
            s += (char)tolower(c);
    return s;
}

// A request's name without its "_CTRL" / "_REQ" word, squeezed.
std::string request_words(const char *name)
{
    std::string n = name;
    for (const char *tail : {"_CTRL"})
        if (n.size() > strlen(tail) && n.compare(n.size() - strlen(tail), std::string::npos, tail) == 0)
            n.resize(n.size() - strlen(tail));
    return squeezed(n);
}

} // namespace

std::string request_name(uint32_t request)
{
    for (const Named &n : kRequests)
        if ((uint32_t)n.request == request)
            return n.name;
    return "";
}

std::vector<std::string> words_for(const std::string &fault_event)
{
    std::vector<std::string> words;
    unsigned long request = 0;
    const char *r = strstr(fault_event.c_str(), ": request 0x");
    if (r && sscanf(r + strlen(": request "), "%lx", &request) == 1) {
        for (const Named &n : kRequests)
            if ((uint32_t)n.request == (uint32_t)request)
                words.push_back(request_words(n.name));
        return words;
    }
    // "fail_file_once: write call 3 failed (EIO) on /mnt/..."
    const size_t colon = fault_event.find("_once: ") != std::string::npos ? fault_event.find("_once: ") + 7
                         : fault_event.find("_from: ") != std::string::npos ? fault_event.find("_from: ") + 7
                                                                            : std::string::npos;
    if (colon == std::string::npos)
        return words;
    const std::string call = fault_event.substr(colon, fault_event.find(' ', colon) - colon);
    if (call == "system") {
        // The shell command's program names it: "rm", "cp", "mkfs.vfat".
        const size_t on = fault_event.find(") on ");
        if (on != std::string::npos) {
            const std::string cmd = fault_event.substr(on + 5);
            words.push_back(squeezed(cmd.substr(0, cmd.find(' '))));
        }
        words.push_back("system");
        return words;
    }
    for (const FileWords &f : kFileWords)
        if (call == f.call)
            for (const std::string &w : f.words)
                words.push_back(squeezed(w));
    return words;
}

bool names_any(const std::string &line, const std::vector<std::string> &words)
{
    const std::string s = squeezed(line);
    for (const std::string &w : words)
        if (!w.empty() && s.find(w) != std::string::npos)
            return true;
    return false;
}

} // namespace sweep
