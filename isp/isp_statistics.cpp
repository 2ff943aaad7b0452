// Statistics: the per-frame buffer the driver fills (taken and given back by
// the run loop), what the hardware gathers, and the current statistics read
// straight from the registers.
#include "isp/isp_ctx.h"

#include <algorithm>
#include <cstring>

#include "isp/isp_requests.h"
#include "mpi/common/refusal_run.h"
#include "mpi/video/sys/mpi_sys.h"

namespace {

// Holds the state for taking and giving back per-frame statistics buffers. Init fills the base and
// the mapping, GetBuf fills stStatInfo and sets bRead, PutBuf clears bRead, and Exit resets
// everything.
struct ISP_STAT_CTX_S {
    // Physical start of the statistics area, written by the ISP_STAT_BUF_INIT request; buffer
    // addresses from the driver are checked against it.
    u32 u32PhyBase;
    // Mapping of ISP_STAT_AREA_SIZE bytes from u32PhyBase; a buffer's virtual address is this plus
    // its offset from u32PhyBase.
    u8 *pVirtBase;
    u32 bRead; // a buffer is held
    // The buffer last taken from the driver; its key is refreshed from ISP_EXT_STAT_KEY before it
    // is given back.
    ISP_STAT_INFO_S stStatInfo;
    // Set only after both the driver request and the mapping succeed, so Exit after a failed Init
    // does nothing.
    u32 bInit;
};
// Every function in this file uses entry 0, whatever IspDev it is given.
ISP_STAT_CTX_S g_astStatCtx[ISP_MAX_DEV_NUM];


// ---- configuration checks -------------------------------------------------------------------
// Each check prints its message on standard output and fails the call.
#define STAT_CHECK(cond, ...)                                                                              \
    do {                                                                                                   \
        if (!(cond)) {                                                                                     \
            printf(__VA_ARGS__);                                                                           \
            return DU_ERR_ISP_ILLEGAL_PARAM;                                                               \
        }                                                                                                  \
    } while (0)
// Fails with the same code as STAT_CHECK but prints nothing.
#define STAT_CHECK_QUIET(cond)                                                                             \
    do {                                                                                                   \
        if (!(cond))                                                                                       \
            return DU_ERR_ISP_ILLEGAL_PARAM;                                                               \
    } while (0)

// Checks the AE settings; the first failing check ends the call, so later fields are not examined.
// func only appears in the switch messages.
s32 check_ae(const ISP_AE_STATISTICS_CFG_S &ae, const char *func)
{
    // The four thresholds must not decrease: {10, 20, 20, 40} passes, while {10, 30, 20, 40} fails
    // at i = 2.
    for (u32 i = 1; i < 4; i++)
        STAT_CHECK(ae.au8AEThresh[i] >= ae.au8AEThresh[i - 1], "AE Thresh[%d] %d should not less than Thresh[%d] %d!\n",
                   i, ae.au8AEThresh[i], i - 1, ae.au8AEThresh[i - 1]);
    // Each switch must fit in 3 bits; the setter masks enAESwitch with 7 but writes the other two
    // as given, relying on this check.
    STAT_CHECK(ae.enAESwitch <= 7, "Invalid AE Switch %d in %s!\n", ae.enAESwitch, func);
    STAT_CHECK(ae.enHistSwitch <= 7, "Invalid AE 256 Histogram Switch %d in %s!\n", ae.enHistSwitch, func);
    STAT_CHECK(ae.enAESumSwitch <= 7, "Invalid AE Sum Switch %d in %s!\n", ae.enAESumSwitch, func);
    return 0;
}

// The limits match the register masks: Bayer white level is at most 0xFFF, RGB white level at most
// 0x3FF, and each black level at most its white level. au16Limit is not checked; wb_write cuts it
// to 12 bits.
s32 check_wb(const ISP_WB_STATISTICS_CFG_S &wb)
{
    // b and r name the Bayer and RGB halves, written to kBayerRegs and kRgbRegs respectively.
    const ISP_WB_STATISTICS_CFG_PARA_S &b = wb.stBayerCfg, &r = wb.stRGBCfg;
    STAT_CHECK(b.u16WhiteLevel <= 0xFFF, "Max value of Bayer Config u16WhiteLevel is 0xFFF! %d\n", b.u16WhiteLevel);
    STAT_CHECK(b.u16BlackLevel <= b.u16WhiteLevel, "Bayer Config BlackLevel %d should not larger than WhiteLevel %d!\n",
               b.u16BlackLevel, b.u16WhiteLevel);
    STAT_CHECK(b.u16CbMax <= 0xFFF, "Max value of Bayer Config u16CbMax is 0xFFF! %d\n", b.u16CbMax);
    STAT_CHECK(b.u16CbMin <= b.u16CbMax, "Bayer CbMin %d should not larger than CbMax %d!\n", b.u16CbMin, b.u16CbMax);
    STAT_CHECK(b.u16CrMax <= 0xFFF, "Max value of Bayer Config u16CrMax is 0xFFF! %d\n", b.u16CrMax);
    STAT_CHECK(b.u16CrMin <= b.u16CrMax, "Bayer CrMin %d should not larger than CrMax %d!\n", b.u16CrMin, b.u16CrMax);
    STAT_CHECK(r.u16WhiteLevel <= 0x3FF, "Max value of RGB Config u16WhiteLevel is 0x3FF! %d\n", r.u16WhiteLevel);
    STAT_CHECK(r.u16BlackLevel <= r.u16WhiteLevel, "RGB Config BlackLevel %d should not larger than WhiteLevel! %d\n",
               r.u16BlackLevel, r.u16WhiteLevel);
    STAT_CHECK(r.u16CbMax <= 0xFFF, "Max value of RGB Config u16CbMax is 0xFFF! %d\n", r.u16CbMax);
    STAT_CHECK(r.u16CbMin <= r.u16CbMax, "RGB Config CbMin %d should not larger than CbMax! %d\n", r.u16CbMin,
               r.u16CbMax);
    STAT_CHECK(r.u16CrMax <= 0xFFF, "Max value of RGB Config u16CrMax is 0xFFF!\n %d", r.u16CrMax);
    STAT_CHECK(r.u16CrMin <= r.u16CrMax, "RGB Config CrMin %d should not larger than CrMax! %d\n", r.u16CrMin,
               r.u16CrMax);
    return 0;
}

// Each bound keeps a value inside the register field af_write puts it in, so nothing is cut on
// write and af_read gives the same value back.
s32 check_af(const ISP_FOCUS_STATISTICS_CFG_S &af)
{
    const ISP_AF_CFG_S &c = af.stConfig;
    STAT_CHECK(af.bEnable <= 1, "Invalid AF bEnable input! %d\n", af.bEnable);
    // Hwnd and Vwnd go into 5-bit fields of VI_AF_GRID_REG, and read_af also uses them as the zone
    // column and row counts.
    STAT_CHECK(c.u16Hwnd >= 1 && c.u16Hwnd <= 17, "Invalid AF stConfig.u16Hwnd input! %d\n", c.u16Hwnd);
    STAT_CHECK(c.u16Vwnd >= 1 && c.u16Vwnd <= 15, "Invalid AF stConfig.u16Vwnd input! %d\n", c.u16Vwnd);
    // The sizes are stored minus 1 in 12-bit fields, so 1 to 4095 is stored as 0 to 4094.
    STAT_CHECK(c.u16Hsize >= 1 && c.u16Hsize <= 4095, "Invalid AF stConfig.u16Hsize input! %d\n", c.u16Hsize);
    STAT_CHECK(c.u16Vsize >= 1 && c.u16Vsize <= 4095, "Invalid AF stConfig.u16Vsize input! %d\n", c.u16Vsize);
    STAT_CHECK(c.enPeakMode <= 1, "Invalid AF stConfig.enPeakMode input! %d\n", c.enPeakMode);
    STAT_CHECK(c.enSquMode <= 1, "Invalid AF stConfig.enSquMode input! %d\n", c.enSquMode);

    const ISP_AF_H_PARAM_S &i0 = af.stHParam_IIR0, &i1 = af.stHParam_IIR1;
    for (u32 k = 0; k < 3; k++)
        STAT_CHECK(i0.abIIREn[k] <= 1, "Invalid AF stHParam_IIR0.abIIREn[%d] input! %d\n", k, i0.abIIREn[k]);
    // The first IIR gain fills an unsigned 8-bit field; the others fill 10-bit signed fields, so
    // -511 to 511 passes and -512 is refused, although the field could hold it.
    STAT_CHECK(i0.as16IIRGain[0] >= 0 && i0.as16IIRGain[0] <= 255, "Invalid AF stHParam_IIR0.as16IIRGain[0] input! %d\n",
               i0.as16IIRGain[0]);
    for (u32 k = 1; k < 7; k++)
        STAT_CHECK(i0.as16IIRGain[k] >= -511 && i0.as16IIRGain[k] <= 511,
                   "Invalid AF stHParam_IIR0.as16IIRGain[%d] input! %d\n", k, i0.as16IIRGain[k]);
    for (u32 k = 0; k < 4; k++)
        STAT_CHECK(i0.au16IIRShift[k] <= 15, "Invalid AF stHParam_IIR0.au16IIRShift[%d] input! %d\n", k,
                   i0.au16IIRShift[k]);
    // Thresholds fill 11-bit fields, so 0 to 2047 is allowed.
    STAT_CHECK(i0.u16IIRThd < 2048, "Invalid AF stHParam_IIR0.u16IIRThd input! %d\n", i0.u16IIRThd);

    for (u32 k = 0; k < 3; k++)
        STAT_CHECK(i1.abIIREn[k] <= 1, "Invalid AF stHParam_IIR1.abIIREn[%d] input! %d\n", k, i1.abIIREn[k]);
    // IIR1 gains have the same bounds as IIR0 but fail without a message.
    STAT_CHECK_QUIET(i1.as16IIRGain[0] >= 0 && i1.as16IIRGain[0] <= 255);
    for (u32 k = 1; k < 7; k++)
        STAT_CHECK_QUIET(i1.as16IIRGain[k] >= -511 && i1.as16IIRGain[k] <= 511);
    for (u32 k = 0; k < 4; k++)
        STAT_CHECK(i1.au16IIRShift[k] <= 15, "Invalid AF stHParam_IIR1.au16IIRShift[%d] input! %d\n", k,
                   i1.au16IIRShift[k]);
    STAT_CHECK(i1.u16IIRThd < 2048, "Invalid AF stHParam_IIR1.u16IIRThd input! %d\n", i1.u16IIRThd);

    const ISP_AF_V_PARAM_S &f0 = af.stVParam_FIR0, &f1 = af.stVParam_FIR1;
    // FIR taps fill 6-bit signed fields: -31 to 31.
    for (u32 k = 0; k < 5; k++)
        STAT_CHECK(f0.as16FIRH[k] >= -31 && f0.as16FIRH[k] <= 31, "Invalid AF stVParam_FIR0.as16FIRH[%d] input! %d\n", k,
                   f0.as16FIRH[k]);
    STAT_CHECK(f0.u16FIRThd < 2048, "Invalid AF stVParam_FIR0.u16FIRThd input! %d\n", f0.u16FIRThd);
    for (u32 k = 0; k < 5; k++)
        STAT_CHECK_QUIET(f1.as16FIRH[k] >= -31 && f1.as16FIRH[k] <= 31);
    STAT_CHECK(f1.u16FIRThd < 2048, "Invalid AF stVParam_FIR1.u16FIRThd input! %d\n", f1.u16FIRThd);

    const ISP_AF_FV_PARAM_S &fv = af.stFVParam;
    // Accumulation shifts fill 4-bit fields of VI_AF_ACC_SHIFT_REG.
    STAT_CHECK(fv.u16AccShiftY <= 15, "Invalid AF stFVParam.u16AccShiftY input! %d\n", fv.u16AccShiftY);
    for (u32 k = 0; k < 2; k++)
        STAT_CHECK(fv.au16AccShiftH[k] <= 15, "Invalid AF stFVParam.au16AccShiftH[%d] input! %d\n", k,
                   fv.au16AccShiftH[k]);
    for (u32 k = 0; k < 2; k++)
        STAT_CHECK(fv.au16AccShiftV[k] <= 15, "Invalid AF stFVParam.au16AccShiftV[%d] input! %d\n", k,
                   fv.au16AccShiftV[k]);
    return 0;
}

// ---- focus registers: one field of a video-input word ----------------------------------------------------
void af_set(u32 addr, u32 shift, u32 width, u32 value)
{
    // Read-modify-write of one field. For shift 16 and width 10 the mask is 0x03FF0000. A negative
    // value cast to u32, such as -1 as 0xFFFFFFFF, keeps only its low 10 bits, 0x3FF, which af_get
    // with sign_extend reads back as -1.
    u32 mask = ((1u << width) - 1) << shift;
    u32 old = IO_READ32_VI(addr);
    // For the control word, any bits outside VI_AF_CTRL_BITS are written back as 0.
    if (addr == VI_AF_CTRL_REG)
        old &= VI_AF_CTRL_BITS; // the switch word keeps only its own bits
    IO_WRITE32_VI(addr, (old & ~mask) | ((value << shift) & mask));
}

// Width must be below 32, or the shift is undefined.
u32 af_get(u32 addr, u32 shift, u32 width) { return (IO_READ32_VI(addr) >> shift) & ((1u << width) - 1); }

// Moves the field's top bit to bit 31, then shifts back arithmetically. For width 10, 0x3FF
// becomes -1 and 0x200 becomes -512.
s32 sign_extend(u32 v, u32 width) { return (s32)(v << (32 - width)) >> (32 - width); }

// The registers of one white-balance configuration (Bayer or RGB), in the
// record's field order.
struct WbRegs {
    // Field order must match the initializers of kBayerRegs and kRgbRegs. limit[] is, in order, Cb
    // max, Cb min, Cr max and Cr min. white_mask cuts both the white and the black level.
    u32 white, black, cbmax, cbmin, crmax, crmin, limit[4];
    u32 white_mask;
};
// White mask 0xFFF, the same bound check_wb puts on the Bayer white level.
const WbRegs kBayerRegs = {ISP_AWB_BAYER_WHITE_REG,
                           ISP_AWB_BAYER_BLACK_REG,
                           ISP_AWB_BAYER_CB_MAX_REG,
                           ISP_AWB_BAYER_CB_MIN_REG,
                           ISP_AWB_BAYER_CR_MAX_REG,
                           ISP_AWB_BAYER_CR_MIN_REG,
                           {ISP_AWB_BAYER_LIMIT_CB_MAX_REG, ISP_AWB_BAYER_LIMIT_CB_MIN_REG, ISP_AWB_BAYER_LIMIT_CR_MAX_REG,
                            ISP_AWB_BAYER_LIMIT_CR_MIN_REG},
                           0xFFF};
// White mask 0x3FF, the same bound check_wb puts on the RGB white level.
const WbRegs kRgbRegs = {ISP_AWB_WHITE_REG,
                         ISP_AWB_BLACK_REG,
                         ISP_AWB_CB_MAX_REG,
                         ISP_AWB_CB_MIN_REG,
                         ISP_AWB_CR_MAX_REG,
                         ISP_AWB_CR_MIN_REG,
                         {ISP_AWB_LIMIT_CB_MAX_REG, ISP_AWB_LIMIT_CB_MIN_REG, ISP_AWB_LIMIT_CR_MAX_REG, ISP_AWB_LIMIT_CR_MIN_REG},
                         0x3FF};

// Every value is masked before the 16-bit write, so out-of-range bits never reach neighbouring
// bits.
void wb_write(const WbRegs &r, const ISP_WB_STATISTICS_CFG_PARA_S &p)
{
    IO_WRITE16(r.white, p.u16WhiteLevel & r.white_mask);
    IO_WRITE16(r.black, p.u16BlackLevel & r.white_mask);
    IO_WRITE16(r.cbmax, p.u16CbMax & 0xFFF);
    IO_WRITE16(r.cbmin, p.u16CbMin & 0xFFF);
    IO_WRITE16(r.crmax, p.u16CrMax & 0xFFF);
    IO_WRITE16(r.crmin, p.u16CrMin & 0xFFF);
    // Limits are written in the order of limit[], so au16Limit[i] lands in the register named at
    // limit[i].
    for (u32 i = 0; i < 4; i++)
        IO_WRITE16(r.limit[i], p.au16Limit[i] & 0xFFF);
}

void wb_read(const WbRegs &r, ISP_WB_STATISTICS_CFG_PARA_S &p)
{
    // Mirrors wb_write with the same masks, so a value that passed check_wb reads back unchanged.
    p.u16WhiteLevel = IO_READ16(r.white) & r.white_mask;
    p.u16BlackLevel = IO_READ16(r.black) & r.white_mask;
    p.u16CbMax = IO_READ16(r.cbmax) & 0xFFF;
    p.u16CbMin = IO_READ16(r.cbmin) & 0xFFF;
    p.u16CrMax = IO_READ16(r.crmax) & 0xFFF;
    p.u16CrMin = IO_READ16(r.crmin) & 0xFFF;
    for (u32 i = 0; i < 4; i++)
        p.au16Limit[i] = IO_READ16(r.limit[i]) & 0xFFF;
}

// The control word holds bit 0 for enable, bits 1-3 for the IIR0 filter enables, bits 4-6 for
// IIR1, bit 7 for peak mode and bit 8 for square mode. Each IIR/FIR pair shares a word, with
// filter 0 in the low half and filter 1 from bit 16.
void af_write(const ISP_FOCUS_STATISTICS_CFG_S &af)
{
    const ISP_AF_H_PARAM_S *iir[2] = {&af.stHParam_IIR0, &af.stHParam_IIR1};
    const ISP_AF_V_PARAM_S *fir[2] = {&af.stVParam_FIR0, &af.stVParam_FIR1};
    // Each field is its own read-modify-write, so the other bits of the word keep their current
    // values.
    af_set(VI_AF_CTRL_REG, 0, 1, af.bEnable);
    for (u32 n = 0; n < 2; n++)
        for (u32 k = 0; k < 3; k++)
            af_set(VI_AF_CTRL_REG, 1 + 3 * n + k, 1, iir[n]->abIIREn[k]);
    af_set(VI_AF_CTRL_REG, 7, 1, af.stConfig.enPeakMode);
    af_set(VI_AF_CTRL_REG, 8, 1, af.stConfig.enSquMode);
    af_set(VI_AF_GRID_REG, 0, 5, af.stConfig.u16Hwnd);
    af_set(VI_AF_GRID_REG, 8, 5, af.stConfig.u16Vwnd);
    for (u32 n = 0; n < 2; n++) {
        // The gain's s16 is cast to u32 and af_set cuts it to the field width, keeping two's
        // complement bits for negative gains.
        af_set(VI_AF_IIR_GAIN_REG(0), 16 * n, 8, (u32)iir[n]->as16IIRGain[0]);
        for (u32 k = 1; k < 7; k++)
            af_set(VI_AF_IIR_GAIN_REG(k), 16 * n, 10, (u32)iir[n]->as16IIRGain[k]);
        for (u32 k = 0; k < 4; k++)
            af_set(VI_AF_IIR_SHIFT_REG, 16 * n + 4 * k, 4, iir[n]->au16IIRShift[k]);
        for (u32 k = 0; k < 5; k++)
            af_set(VI_AF_FIR_REG(k), 16 * n, 6, (u32)fir[n]->as16FIRH[k]);
        af_set(VI_AF_IIR_THRESH_REG, 16 * n, 11, iir[n]->u16IIRThd);
        af_set(VI_AF_FIR_THRESH_REG, 16 * n, 11, fir[n]->u16FIRThd);
    }
    const ISP_AF_FV_PARAM_S &fv = af.stFVParam;
    af_set(VI_AF_ACC_SHIFT_REG, 0, 4, fv.au16AccShiftH[0]);
    af_set(VI_AF_ACC_SHIFT_REG, 4, 4, fv.au16AccShiftH[1]);
    af_set(VI_AF_ACC_SHIFT_REG, 8, 4, fv.au16AccShiftV[0]);
    af_set(VI_AF_ACC_SHIFT_REG, 12, 4, fv.au16AccShiftV[1]);
    af_set(VI_AF_ACC_SHIFT_REG, 16, 4, fv.u16AccShiftY);
    // Stored minus 1: a Hsize of 4095 becomes 4094, and af_read adds the 1 back.
    af_set(VI_AF_SIZE_REG, 0, 12, af.stConfig.u16Hsize - 1u);
    af_set(VI_AF_SIZE_REG, 16, 12, af.stConfig.u16Vsize - 1u);
}

// The exact inverse of af_write's field layout. Signed fields are widened with sign_extend, so a
// stored 10-bit 0x3FF returns -1.
void af_read(ISP_FOCUS_STATISTICS_CFG_S &af)
{
    ISP_AF_H_PARAM_S *iir[2] = {&af.stHParam_IIR0, &af.stHParam_IIR1};
    ISP_AF_V_PARAM_S *fir[2] = {&af.stVParam_FIR0, &af.stVParam_FIR1};
    af.bEnable = af_get(VI_AF_CTRL_REG, 0, 1);
    for (u32 n = 0; n < 2; n++)
        for (u32 k = 0; k < 3; k++)
            iir[n]->abIIREn[k] = af_get(VI_AF_CTRL_REG, 1 + 3 * n + k, 1);
    af.stConfig.enPeakMode = af_get(VI_AF_CTRL_REG, 7, 1);
    af.stConfig.enSquMode = af_get(VI_AF_CTRL_REG, 8, 1);
    af.stConfig.u16Hwnd = (u16)af_get(VI_AF_GRID_REG, 0, 5);
    af.stConfig.u16Vwnd = (u16)af_get(VI_AF_GRID_REG, 8, 5);
    for (u32 n = 0; n < 2; n++) {
        // The first gain is unsigned, so it is not sign-extended.
        iir[n]->as16IIRGain[0] = (s16)af_get(VI_AF_IIR_GAIN_REG(0), 16 * n, 8);
        for (u32 k = 1; k < 7; k++)
            iir[n]->as16IIRGain[k] = (s16)sign_extend(af_get(VI_AF_IIR_GAIN_REG(k), 16 * n, 10), 10);
        for (u32 k = 0; k < 4; k++)
            iir[n]->au16IIRShift[k] = (u16)af_get(VI_AF_IIR_SHIFT_REG, 16 * n + 4 * k, 4);
        for (u32 k = 0; k < 5; k++)
            fir[n]->as16FIRH[k] = (s16)sign_extend(af_get(VI_AF_FIR_REG(k), 16 * n, 6), 6);
        iir[n]->u16IIRThd = (u16)af_get(VI_AF_IIR_THRESH_REG, 16 * n, 11);
        fir[n]->u16FIRThd = (u16)af_get(VI_AF_FIR_THRESH_REG, 16 * n, 11);
    }
    ISP_AF_FV_PARAM_S &fv = af.stFVParam;
    fv.au16AccShiftH[0] = (u16)af_get(VI_AF_ACC_SHIFT_REG, 0, 4);
    fv.au16AccShiftH[1] = (u16)af_get(VI_AF_ACC_SHIFT_REG, 4, 4);
    fv.au16AccShiftV[0] = (u16)af_get(VI_AF_ACC_SHIFT_REG, 8, 4);
    fv.au16AccShiftV[1] = (u16)af_get(VI_AF_ACC_SHIFT_REG, 12, 4);
    fv.u16AccShiftY = (u16)af_get(VI_AF_ACC_SHIFT_REG, 16, 4);
    // A stored 0 reads back as a size of 1.
    af.stConfig.u16Hsize = (u16)(af_get(VI_AF_SIZE_REG, 0, 12) + 1);
    af.stConfig.u16Vsize = (u16)(af_get(VI_AF_SIZE_REG, 16, 12) + 1);
}

// ---- reading the hardware's statistics --------------------------------------------------------------------

// Bins 0, 1, 3, 4 from two words; bin 2 is what they leave of 65535.
void hist5_from(u32 lo_word, u32 hi_word, u16 out[5])
{
    // Example: lo_word 0x00200010 and hi_word 0x00400030 give bins 16, 32, 48 and 64, which sum to
    // 160, so bin 2 is 65375.
    out[0] = lo_word & 0xFFFF;
    out[1] = lo_word >> 16;
    out[3] = hi_word & 0xFFFF;
    out[4] = hi_word >> 16;
    // The four bins can sum to as much as 4 × 65535; the clamp keeps the subtraction from wrapping
    // and sets bin 2 to 0 in that case.
    u32 sum = std::min<u32>(out[0] + out[1] + out[3] + out[4], 65535);
    out[2] = (u16)(65535 - sum);
}

// A 16-bit float count: exponent in bits 12-15, mantissa in bits 0-11.
u32 hist256_value(u32 reg)
{
    // Example: reg 0x3100 gives e = 3 and m = 256, so the count is (256 + 4096) << 2 = 17408. With
    // e = 15 the largest count is 8191 << 14, which still fits in 32 bits.
    u32 e = (reg >> 12) & 0xF, m = reg & 0xFFF;
    return e == 0 ? m : (m + 4096) << (e - 1);
}

// Means above the black offsets; a mean below its offset makes the whole
// measurement empty.
void rgb_remove_offsets(u16 *r, u16 *g, u16 *b, u16 *count, u16 *min, u16 *max)
{
    // An empty measurement is left as it is, without reading the black registers.
    if (*count == 0)
        return;
    // The offsets are black registers 0, 1 and 3 (register 2 is not read), each cut to 12 bits and
    // multiplied by 16. A black level of 64 gives 1024, so a mean of 1500 becomes 476.
    u32 off[3] = {16 * (IO_READ16(ISP_STAT_BLACK_REG(0)) & 0xFFF), 16 * (IO_READ16(ISP_STAT_BLACK_REG(1)) & 0xFFF),
                  16 * (IO_READ16(ISP_STAT_BLACK_REG(3)) & 0xFFF)};
    u16 *mean[3] = {r, g, b};
    // All three means are checked before any is changed, so a measurement is either fully offset
    // or fully cleared, never half of each.
    for (u32 i = 0; i < 3; i++) {
        if (*mean[i] < off[i]) {
            *r = *g = *b = *count = 0;
            *min = 65535;
            *max = 0;
            return;
        }
    }
    // Each mean is at least its offset here, so no subtraction wraps.
    for (u32 i = 0; i < 3; i++)
        *mean[i] = (u16)(*mean[i] - off[i]);
}

void read_ae(ISP_AE_STATISTICS_S &ae)
{
    // The global histogram comes as four 16-bit registers; they are joined into two words so
    // hist5_from can split them the same way as the zone words.
    u32 g[4];
    for (u32 i = 0; i < 4; i++)
        g[i] = IO_READ16(ISP_AE_HIST5_REG(i));
    hist5_from(g[0] | g[1] << 16, g[2] | g[3] << 16, ae.au16Hist5Value);
    // Runs over AWB_ZONE_NUM zones but places each one by AE_ZONE_COLUMN, so zone k goes to row k
    // / AE_ZONE_COLUMN. Each zone takes two words, 4 bytes apart.
    for (u32 k = 0; k < AWB_ZONE_NUM; k++)
        hist5_from(IO_READ32(ISP_AE_ZONE_HIST5_REG(k)), IO_READ32(ISP_AE_ZONE_HIST5_REG(k) + 4),
                   ae.au16ZoneHist5Value[k / AE_ZONE_COLUMN][k % AE_ZONE_COLUMN]);
    // Each of the 256 bins is decoded from its float form by hist256_value.
    for (u32 i = 0; i < 256; i++)
        ae.au32Hist256Value[i] = hist256_value(IO_READ32(ISP_AE_HIST256_REG(i)));
}

void read_wb(ISP_WB_STATISTICS_S &wb)
{
    wb.u16GlobalRg = IO_READ16(ISP_AWB_GLOBAL_GR_REG);
    wb.u16GlobalBg = IO_READ16(ISP_AWB_GLOBAL_GB_REG);
    wb.u16GlobalCountLow = IO_READ16(ISP_AWB_GLOBAL_COUNT_LO_REG);
    wb.u16GlobalCountHigh = IO_READ16(ISP_AWB_GLOBAL_COUNT_HI_REG);
    for (u32 k = 0; k < AWB_ZONE_NUM; k++) {
        u32 a = IO_READ32(ISP_AWB_ZONE_REG(k)), b = IO_READ32(ISP_AWB_ZONE_REG(k) + 4);
        // The zone record is filled from the low and high halves of a, then of b, in the record's
        // field order.
        wb.stZoneSta[k] = {(u16)(a & 0xFFFF), (u16)(a >> 16), (u16)(b & 0xFFFF), (u16)(b >> 16)};
    }

    // The six global RGB values sit in consecutive registers in this order, and the black offsets
    // are removed after all six are read.
    u16 *global[6] = {&wb.u16GlobalR, &wb.u16GlobalG, &wb.u16GlobalB, &wb.u16GlobalCount, &wb.u16GlobalMin,
                      &wb.u16GlobalMax};
    for (u32 i = 0; i < 6; i++)
        *global[i] = IO_READ16(ISP_RGB_GLOBAL_REG(i));
    rgb_remove_offsets(&wb.u16GlobalR, &wb.u16GlobalG, &wb.u16GlobalB, &wb.u16GlobalCount, &wb.u16GlobalMin,
                       &wb.u16GlobalMax);
    for (u32 k = 0; k < AWB_ZONE_NUM; k++) {
        // Each RGB zone takes three words, 4 bytes apart.
        const u32 z = ISP_RGB_ZONE_REG(k), w0 = IO_READ32(z), w1 = IO_READ32(z + 4), w2 = IO_READ32(z + 8);
        wb.au16ZoneAvgR[k] = w0 & 0xFFFF;
        wb.au16ZoneAvgG[k] = w0 >> 16;
        wb.au16ZoneAvgB[k] = w1 & 0xFFFF;
        wb.au16ZoneCount[k] = w1 >> 16;
        // In the third word the minimum is the high half and the maximum the low half, the reverse
        // of how the other pairs are read.
        wb.au16ZoneMin[k] = w2 >> 16;
        wb.au16ZoneMax[k] = w2 & 0xFFFF;
        rgb_remove_offsets(&wb.au16ZoneAvgR[k], &wb.au16ZoneAvgG[k], &wb.au16ZoneAvgB[k], &wb.au16ZoneCount[k],
                           &wb.au16ZoneMin[k], &wb.au16ZoneMax[k]);
    }

    // Bayer ratios are cut to 12 bits, both globally and per zone (low half, then bits 16-27);
    // sums are taken as whole words.
    wb.u16BayerGlobalRg = IO_READ16(ISP_BAYER_GLOBAL_RG_REG) & 0xFFF;
    wb.u16BayerGlobalBg = IO_READ16(ISP_BAYER_GLOBAL_BG_REG) & 0xFFF;
    wb.u32BayerGlobalSum = IO_READ32(ISP_BAYER_GLOBAL_SUM_REG);
    for (u32 k = 0; k < AWB_ZONE_NUM; k++) {
        u32 a = IO_READ32(ISP_BAYER_ZONE_REG(k));
        wb.au16BayerZoneRg[k] = a & 0xFFF;
        wb.au16BayerZoneBg[k] = (a >> 16) & 0xFFF;
        wb.au32BayerZoneSum[k] = IO_READ32(ISP_BAYER_ZONE_REG(k) + 4);
    }
}

// The focus zones the hardware measures; counts beyond the record are cut.
void read_af(ISP_FOCUS_STATISTICS_S &af)
{
    // Rows come from Vwnd (bits 8-12) and columns from Hwnd (bits 0-4), as af_write stored them,
    // cut to the record's size.
    u32 rows = std::min<u32>(af_get(VI_AF_GRID_REG, 8, 5), AE_ZONE_ROW);
    u32 cols = std::min<u32>(af_get(VI_AF_GRID_REG, 0, 5), AE_ZONE_COLUMN);
    if (rows == 0)
        return;
    for (u32 r = 0; r < rows; r++) {
        for (u32 c = 0; c < cols; c++) {
            // Zones are numbered with the clamped column count, three words each. Zones past rows
            // × cols are left as the caller gave them.
            u32 a = VI_AF_ZONE_REG(r * cols + c);
            u32 w0 = IO_READ32_VI(a), w1 = IO_READ32_VI(a + 4), w2 = IO_READ32_VI(a + 8);
            af.stZoneMetrics[r][c] = {(u16)(w0 >> 16), (u16)(w0 & 0xFFFF), (u16)(w1 >> 16), (u16)(w1 & 0xFFFF),
                                      (u16)(w2 & 0xFFFF)};
        }
    }
}

} // namespace

// ---- the per-frame buffer --------------------------------------------------------------------------

s32 ISP_StatisticsInit(ISP_DEV IspDev)
{
    // Clearing first drops any held buffer and bInit, so a failed Init leaves the context as not
    // initialised.
    ISP_STAT_CTX_S &c = g_astStatCtx[0];
    memset(&c, 0, sizeof c);
    // The driver writes the statistics area's physical base into u32PhyBase.
    s32 ret = isp_ioctl(ISP_STAT_BUF_INIT, &c.u32PhyBase);
    if (ret != 0) {
        ISP_TRACE("init statistics bufs failed %x!\n", ret);
        return ret;
    }
    c.pVirtBase = static_cast<u8 *>(isp_map_kernel_buf(c.u32PhyBase, ISP_STAT_AREA_SIZE, ISP_STAT_BUF_EXIT,
                                                        __FUNCTION__, "mmap statistics bufs failed!"));
    if (!c.pVirtBase)
        return DU_ERR_ISP_NOMEM;
    // Only now may Exit give the area back.
    c.bInit = 1;
    return 0;
}

s32 ISP_StatisticsExit(ISP_DEV IspDev)
{
    // Without a successful Init, nothing is unmapped and the driver is not asked to exit.
    ISP_STAT_CTX_S &c = g_astStatCtx[0];
    if (!c.bInit)
        return 0;
    // Local state is reset before the driver request, so it stays reset even when the request
    // fails.
    if (c.pVirtBase)
        DU_DUZ_SYS_Munmap(c.pVirtBase, ISP_STAT_AREA_SIZE);
    c.pVirtBase = nullptr;
    c.bInit = 0;
    c.bRead = 0;
    s32 ret = isp_ioctl(ISP_STAT_BUF_EXIT, nullptr);
    if (ret != 0) {
        ISP_TRACE("exit statistics bufs failed %x!\n", ret);
        return ret;
    }
    return 0;
}

s32 ISP_StatisticsGetBuf(ISP_DEV IspDev, void **ppStat)
{
    ISP_STAT_CTX_S &c = g_astStatCtx[0];
    // While a buffer is held, repeated calls return the same pointer without asking the driver for
    // another.
    if (!c.bRead) {
        s32 ret = isp_ioctl(ISP_STAT_BUF_GET, &c.stStatInfo);
        if (ret != 0)
            return ret;
        // The driver's address must name a whole buffer inside our mapping.
        u32 off = c.stStatInfo.u32PhyAddr - c.u32PhyBase;
        // off is unsigned, so the first test rejects addresses below the base that would otherwise
        // wrap to a large offset. Example: base 0x1000 and an address of 0x1000 +
        // ISP_STAT_AREA_SIZE - ISP_STAT_BUF_SIZE is the last one accepted.
        bool inside = c.stStatInfo.u32PhyAddr >= c.u32PhyBase && off <= ISP_STAT_AREA_SIZE - ISP_STAT_BUF_SIZE;
        if (!c.pVirtBase || !inside) {
            // A rejected buffer is given straight back with the current key, and bRead stays 0, so
            // the next call asks the driver again.
            c.stStatInfo.u32Key = IO_READ32(ISP_EXT_STAT_KEY);
            isp_ioctl(ISP_STAT_BUF_PUT, &c.stStatInfo);
            c.stStatInfo.pVirtAddr = nullptr;
            return -1;
        }
        c.stStatInfo.pVirtAddr = c.pVirtBase + off;
        c.bRead = 1;
    }
    // Returns -1 rather than a null pointer if no usable address is held.
    if (!c.stStatInfo.pVirtAddr)
        return -1;
    *ppStat = c.stStatInfo.pVirtAddr;
    return 0;
}

s32 ISP_StatisticsPutBuf(ISP_DEV IspDev)
{
    ISP_STAT_CTX_S &c = g_astStatCtx[0];
    // The key is refreshed on every call, even when no buffer is held.
    c.stStatInfo.u32Key = IO_READ32(ISP_EXT_STAT_KEY);
    // The driver is asked only for a held buffer; a refusal is only traced, and the call still
    // returns 0.
    if (c.bRead) {
        // Given back once a frame: a lasting refusal is told once a run.
        static RefusalRun s_put_refused;
        s32 ret = isp_ioctl(ISP_STAT_BUF_PUT, &c.stStatInfo);
        if (s_put_refused.tell(ret != 0))
            ISP_TRACE("Release ISP stat buf Failed with ec %#x!\n", ret);
    }
    // The context is cleared whatever the driver answered, so the next GetBuf asks for a new
    // buffer.
    c.stStatInfo.pVirtAddr = nullptr;
    c.bRead = 0;
    return 0;
}

// ---- the statistics interface ---------------------------------------------------------------------

s32 DU_DUZ_ISP_SetStatisticsConfig(ISP_DEV IspDev, const ISP_STATISTICS_CFG_S *pstStatCfg)
{
    // All three checks run before any register is written, so a refused configuration leaves the
    // hardware unchanged.
    ISP_CHECK_REC(IspDev, pstStatCfg);
    ISP_RETURN_IF_FAILED(check_ae(pstStatCfg->stAECfg, __FUNCTION__));
    ISP_RETURN_IF_FAILED(check_wb(pstStatCfg->stWBCfg));
    ISP_RETURN_IF_FAILED(check_af(pstStatCfg->stFocusCfg));

    const ISP_AE_STATISTICS_CFG_S &ae = pstStatCfg->stAECfg;
    // The key is written before the settings it applies to.
    IO_WRITE32(ISP_EXT_STAT_KEY, pstStatCfg->unKey);
    for (u32 i = 0; i < 4; i++)
        IO_WRITE8(ISP_AE_THRESH_REG(i), ae.au8AEThresh[i]);
    // Switch values fit 3 bits after check_ae; only the AE switch is masked again here.
    IO_WRITE8(ISP_AE_SWITCH_REG, ae.enAESwitch & 7);
    IO_WRITE8(ISP_AE_HIST_SWITCH_REG, ae.enHistSwitch);
    IO_WRITE8(ISP_AE_SUM_SWITCH_REG, ae.enAESumSwitch);
    // Bayer and RGB use the same layout and differ only in register addresses and white mask.
    wb_write(kBayerRegs, pstStatCfg->stWBCfg.stBayerCfg);
    wb_write(kRgbRegs, pstStatCfg->stWBCfg.stRGBCfg);
    af_write(pstStatCfg->stFocusCfg);
    return 0;
}

s32 DU_DUZ_ISP_GetStatisticsConfig(ISP_DEV IspDev, ISP_STATISTICS_CFG_S *pstStatCfg)
{
    ISP_CHECK_REC(IspDev, pstStatCfg);
    ISP_AE_STATISTICS_CFG_S &ae = pstStatCfg->stAECfg;
    // Reads back what the hardware holds, so values come back masked and the AF sizes come back
    // with 1 added.
    pstStatCfg->unKey = IO_READ32(ISP_EXT_STAT_KEY);
    for (u32 i = 0; i < 4; i++)
        ae.au8AEThresh[i] = (u8)IO_READ8(ISP_AE_THRESH_REG(i));
    ae.enAESwitch = IO_READ8(ISP_AE_SWITCH_REG) & 7;
    ae.enHistSwitch = IO_READ8(ISP_AE_HIST_SWITCH_REG);
    ae.enAESumSwitch = IO_READ8(ISP_AE_SUM_SWITCH_REG);
    wb_read(kBayerRegs, pstStatCfg->stWBCfg.stBayerCfg);
    wb_read(kRgbRegs, pstStatCfg->stWBCfg.stRGBCfg);
    af_read(pstStatCfg->stFocusCfg);
    return 0;
}

s32 DU_DUZ_ISP_GetStatistics(ISP_DEV IspDev, ISP_STATISTICS_S *pstStat)
{
    ISP_CHECK_REC(IspDev, pstStat);
    // Reads the live registers directly, not the per-frame buffer, so the values may belong to
    // different frames if the hardware updates between reads.
    read_ae(pstStat->stAEStat);
    read_wb(pstStat->stWBStat);
    read_af(pstStat->stFocusStat);
    return 0;
}
