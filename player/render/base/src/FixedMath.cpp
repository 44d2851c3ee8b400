/*
 * Fixed-point helpers for rounding division with saturation, sine and cosine from an interpolated
 * 512-entry table, and arctangent from a polynomial. Angles are in degrees carrying inBits
 * fraction bits, and results carry outBits fraction bits. sin and cos fold the angle into the
 * range 0 to 90 degrees using symmetry and then call sinTableLookup. atan handles arguments above
 * one as 90 minus the arctangent of the reciprocal, which it gets from div. atan2 divides y by x,
 * calls atan, and then shifts the result into the right half-plane.
 */
#include "render/FixedMath.h"

#include <climits>
#include <cmath>

namespace FixedMath {

// Read only by sinTableLookup, which masks its index with 0x1FF so that the neighbour of entry 511
// is entry 0. The interpolation there copes with adjacent entries that either rise or fall.
const uint32_t kSineTable[512] = {
    0x00000000u, 0x008EFA17u, 0x011DF37Cu, 0x01ACEB7Cu, 0x023BE165u, 0x02CAD484u,
    0x0359C428u, 0x03E8AF9Du, 0x04779632u, 0x05067734u, 0x059551F1u, 0x062425B6u,
    0x06B2F1D2u, 0x0741B592u, 0x07D07044u, 0x085F2136u, 0x08EDC7B6u, 0x097C6312u,
    0x0A0AF299u, 0x0A997597u, 0x0B27EB5Cu, 0x0BB65335u, 0x0C44AC72u, 0x0CD2F660u,
    0x0D61304Du, 0x0DEF5989u, 0x0E7D7162u, 0x0F0B7727u, 0x0F996A26u, 0x102749AEu,
    0x10B5150Fu, 0x1142CB97u, 0x11D06C96u, 0x125DF75Bu, 0x12EB6B35u, 0x1378C774u,
    0x14060B67u, 0x1493365Fu, 0x152047AAu, 0x15AD3E9Au, 0x163A1A7Eu, 0x16C6DAA6u,
    0x17537E63u, 0x17E00505u, 0x186C6DDDu, 0x18F8B83Cu, 0x1984E373u, 0x1A10EED2u,
    0x1A9CD9ACu, 0x1B28A351u, 0x1BB44B13u, 0x1C3FD044u, 0x1CCB3236u, 0x1D56703Bu,
    0x1DE189A5u, 0x1E6C7DC7u, 0x1EF74BF2u, 0x1F81F37Bu, 0x200C73B4u, 0x2096CBF0u,
    0x2120FB83u, 0x21AB01BFu, 0x2234DDFAu, 0x22BE8F87u, 0x234815BAu, 0x23D16FE7u,
    0x245A9D64u, 0x24E39D85u, 0x256C6F9Fu, 0x25F51307u, 0x267D8713u, 0x2705CB19u,
    0x278DDE6Eu, 0x2815C069u, 0x289D7061u, 0x2924EDABu, 0x29AC37A0u, 0x2A334D95u,
    0x2ABA2EE3u, 0x2B40DAE2u, 0x2BC750E9u, 0x2C4D9050u, 0x2CD39870u, 0x2D5968A2u,
    0x2DDF003Fu, 0x2E645EA0u, 0x2EE9831Fu, 0x2F6E6D15u, 0x2FF31BDDu, 0x30778ED2u,
    0x30FBC54Du, 0x317FBEAAu, 0x32037A45u, 0x3286F778u, 0x330A35A1u, 0x338D341Au,
    0x340FF242u, 0x34926F73u, 0x3514AB0Du, 0x3596A46Cu, 0x36185AEEu, 0x3699CDF1u,
    0x371AFCD4u, 0x379BE6F6u, 0x381C8BB5u, 0x389CEA71u, 0x391D028Bu, 0x399CD362u,
    0x3A1C5C56u, 0x3A9B9CC9u, 0x3B1A941Cu, 0x3B9941B0u, 0x3C17A4E8u, 0x3C95BD25u,
    0x3D1389CBu, 0x3D910A3Cu, 0x3E0E3DDBu, 0x3E8B240Eu, 0x3F07BC37u, 0x3F8405BBu,
    0x40000000u, 0x407BAA69u, 0x40F7045Fu, 0x41720D45u, 0x41ECC483u, 0x42672980u,
    0x42E13BA3u, 0x435AFA54u, 0x43D464FAu, 0x444D7AFFu, 0x44C63BCBu, 0x453EA6C7u,
    0x45B6BB5Du, 0x462E78F8u, 0x46A5DF02u, 0x471CECE6u, 0x4793A210u, 0x4809FDEBu,
    0x487FFFE3u, 0x48F5A767u, 0x496AF3E1u, 0x49DFE4C2u, 0x4A547975u, 0x4AC8B16Bu,
    0x4B3C8C11u, 0x4BB008D8u, 0x4C232730u, 0x4C95E687u, 0x4D084651u, 0x4D7A45FDu,
    0x4DEBE4FEu, 0x4E5D22C5u, 0x4ECDFEC6u, 0x4F3E7874u, 0x4FAE8F42u, 0x501E42A5u,
    0x508D9211u, 0x50FC7CFBu, 0x516B02D8u, 0x51D92320u, 0x5246DD48u, 0x52B430C8u,
    0x53211D18u, 0x538DA1AEu, 0x53F9BE04u, 0x54657194u, 0x54D0BBD6u, 0x553B9C45u,
    0x55A6125Bu, 0x56101D94u, 0x5679BD6Bu, 0x56E2F15Du, 0x574BB8E6u, 0x57B41383u,
    0x581C00B3u, 0x58837FF3u, 0x58EA90C3u, 0x595132A2u, 0x59B7650Fu, 0x5A1D278Cu,
    0x5A827999u, 0x5AE75AB9u, 0x5B4BCA6Cu, 0x5BAFC836u, 0x5C13539Au, 0x5C766C1Cu,
    0x5CD91140u, 0x5D3B428Bu, 0x5D9CFF83u, 0x5DFE47ADu, 0x5E5F1A90u, 0x5EBF77B4u,
    0x5F1F5EA0u, 0x5F7ECEDDu, 0x5FDDC7F3u, 0x603C496Cu, 0x609A52D2u, 0x60F7E3B0u,
    0x6154FB90u, 0x61B19A00u, 0x620DBE8Bu, 0x626968BEu, 0x62C49827u, 0x631F4C54u,
    0x637984D4u, 0x63D34136u, 0x642C810Bu, 0x648543E3u, 0x64DD894Fu, 0x653550E2u,
    0x658C9A2Du, 0x65E364C4u, 0x6639B03Au, 0x668F7C24u, 0x66E4C817u, 0x673993A8u,
    0x678DDE6Eu, 0x67E1A7FFu, 0x6834EFF3u, 0x6887B5E1u, 0x68D9F964u, 0x692BBA13u,
    0x697CF789u, 0x69CDB161u, 0x6A1DE736u, 0x6A6D98A4u, 0x6ABCC547u, 0x6B0B6CBCu,
    0x6B598EA2u, 0x6BA72A97u, 0x6BF4403Au, 0x6C40CF2Bu, 0x6C8CD70Bu, 0x6CD8577Au,
    0x6D23501Au, 0x6D6DC08Eu, 0x6DB7A879u, 0x6E01077Fu, 0x6E49DD44u, 0x6E92296Du,
    0x6ED9EBA1u, 0x6F212385u, 0x6F67D0C0u, 0x6FADF2FCu, 0x6FF389DFu, 0x70389513u,
    0x707D1443u, 0x70C10717u, 0x71046D3Du, 0x71474660u, 0x7189922Bu, 0x71CB504Eu,
    0x720C8074u, 0x724D224Eu, 0x728D358Bu, 0x72CCB9DAu, 0x730BAEEDu, 0x734A1474u,
    0x7387EA23u, 0x73C52FABu, 0x7401E4C0u, 0x743E0917u, 0x74799C65u, 0x74B49E5Fu,
    0x74EF0EBBu, 0x7528ED32u, 0x75623979u, 0x759AF34Bu, 0x75D31A60u, 0x760AAE72u,
    0x7641AF3Cu, 0x76781C79u, 0x76ADF5E6u, 0x76E33B3Eu, 0x7717EC41u, 0x774C08ABu,
    0x777F903Bu, 0x77B282B3u, 0x77E4DFD1u, 0x7816A758u, 0x7847D909u, 0x787874A6u,
    0x78A879F4u, 0x78D7E8B5u, 0x7906C0AFu, 0x793501A8u, 0x7962AB66u, 0x798FBDB0u,
    0x79BC384Du, 0x79E81B06u, 0x7A1365A4u, 0x7A3E17F2u, 0x7A6831B9u, 0x7A91B2C7u,
    0x7ABA9AE6u, 0x7AE2E9E3u, 0x7B0A9F8Du, 0x7B31BBB2u, 0x7B583E20u, 0x7B7E26A9u,
    0x7BA3751Du, 0x7BC8294Cu, 0x7BEC430Au, 0x7C0FC229u, 0x7C32A67Du, 0x7C54EFDBu,
    0x7C769E17u, 0x7C97B108u, 0x7CB82885u, 0x7CD80464u, 0x7CF7447Eu, 0x7D15E8ADu,
    0x7D33F0C9u, 0x7D515CAEu, 0x7D6E2C37u, 0x7D8A5F3Fu, 0x7DA5F5A4u, 0x7DC0EF44u,
    0x7DDB4BFBu, 0x7DF50BABu, 0x7E0E2E32u, 0x7E26B371u, 0x7E3E9B49u, 0x7E55E59Du,
    0x7E6C9250u, 0x7E82A146u, 0x7E981262u, 0x7EACE58Au, 0x7EC11AA4u, 0x7ED4B197u,
    0x7EE7AA4Bu, 0x7EFA04A8u, 0x7F0BC096u, 0x7F1CDE00u, 0x7F2D5CD1u, 0x7F3D3CF3u,
    0x7F4C7E53u, 0x7F5B20DFu, 0x7F692483u, 0x7F76892Eu, 0x7F834ED0u, 0x7F8F7558u,
    0x7F9AFCB8u, 0x7FA5E4E1u, 0x7FB02DC5u, 0x7FB9D758u, 0x7FC2E18Eu, 0x7FCB4C5Au,
    0x7FD317B4u, 0x7FDA4390u, 0x7FE0CFE7u, 0x7FE6BCAFu, 0x7FEC09E2u, 0x7FF0B779u,
    0x7FF4C56Eu, 0x7FF833BDu, 0x7FFB025Fu, 0x7FFD3153u, 0x7FFEC096u, 0x7FFFB025u,
    0x80000000u, 0x7FFFB025u, 0x7FFEC096u, 0x7FFD3153u, 0x7FFB025Fu, 0x7FF833BDu,
    0x7FF4C56Eu, 0x7FF0B779u, 0x7FEC09E2u, 0x7FE6BCAFu, 0x7FE0CFE7u, 0x7FDA4390u,
    0x7FD317B4u, 0x7FCB4C5Au, 0x7FC2E18Eu, 0x7FB9D758u, 0x7FB02DC5u, 0x7FA5E4E1u,
    0x7F9AFCB8u, 0x7F8F7558u, 0x7F834ED0u, 0x7F76892Eu, 0x7F692483u, 0x7F5B20DFu,
    0x7F4C7E53u, 0x7F3D3CF3u, 0x7F2D5CD1u, 0x7F1CDE00u, 0x7F0BC096u, 0x7EFA04A8u,
    0x7EE7AA4Bu, 0x7ED4B197u, 0x7EC11AA4u, 0x7EACE58Au, 0x7E981262u, 0x7E82A146u,
    0x7E6C9250u, 0x7E55E59Du, 0x7E3E9B49u, 0x7E26B371u, 0x7E0E2E32u, 0x7DF50BABu,
    0x7DDB4BFBu, 0x7DC0EF44u, 0x7DA5F5A4u, 0x7D8A5F3Fu, 0x7D6E2C37u, 0x7D515CAEu,
    0x7D33F0C9u, 0x7D15E8ADu, 0x7CF7447Eu, 0x7CD80464u, 0x7CB82885u, 0x7C97B108u,
    0x7C769E17u, 0x7C54EFDBu, 0x7C32A67Du, 0x7C0FC229u, 0x7BEC430Au, 0x7BC8294Cu,
    0x7BA3751Du, 0x7B7E26A9u, 0x7B583E20u, 0x7B31BBB2u, 0x7B0A9F8Du, 0x7AE2E9E3u,
    0x7ABA9AE6u, 0x7A91B2C7u, 0x7A6831B9u, 0x7A3E17F2u, 0x7A1365A4u, 0x79E81B06u,
    0x79BC384Du, 0x798FBDB0u, 0x7962AB66u, 0x793501A8u, 0x7906C0AFu, 0x78D7E8B5u,
    0x78A879F4u, 0x787874A6u, 0x7847D909u, 0x7816A758u, 0x77E4DFD1u, 0x77B282B3u,
    0x777F903Bu, 0x774C08ABu, 0x7717EC41u, 0x76E33B3Eu, 0x76ADF5E6u, 0x76781C79u,
    0x7641AF3Cu, 0x760AAE72u, 0x75D31A60u, 0x759AF34Bu, 0x75623979u, 0x7528ED32u,
    0x74EF0EBBu, 0x74B49E5Fu, 0x74799C65u, 0x743E0917u, 0x7401E4C0u, 0x73C52FABu,
    0x7387EA23u, 0x734A1474u, 0x730BAEEDu, 0x72CCB9DAu, 0x728D358Bu, 0x724D224Eu,
    0x720C8074u, 0x71CB504Eu, 0x7189922Bu, 0x71474660u, 0x71046D3Du, 0x70C10717u,
    0x707D1443u, 0x70389513u, 0x6FF389DFu, 0x6FADF2FCu, 0x6F67D0C0u, 0x6F212385u,
    0x6ED9EBA1u, 0x6E92296Du, 0x6E49DD44u, 0x6E01077Fu, 0x6DB7A879u, 0x6D6DC08Eu,
    0x6D23501Au, 0x6CD8577Au, 0x6C8CD70Bu, 0x6C40CF2Bu, 0x6BF4403Au, 0x6BA72A97u,
    0x6B598EA2u, 0x6B0B6CBCu, 0x6ABCC547u, 0x6A6D98A4u, 0x6A1DE736u, 0x69CDB161u,
    0x697CF789u, 0x692BBA13u, 0x68D9F964u, 0x6887B5E1u, 0x6834EFF3u, 0x67E1A7FFu,
    0x678DDE6Eu, 0x673993A8u, 0x66E4C817u, 0x668F7C24u, 0x6639B03Au, 0x65E364C4u,
    0x658C9A2Du, 0x653550E2u,
};

namespace {

// div returns these limits when a quotient cannot be represented; the sign of the limit follows
// the sign of the true quotient.
constexpr int32_t kSaturatePos = 0x7FFFFFFF;
constexpr int32_t kSaturateNeg = INT32_MIN;

// INT32_MIN is clamped to 0x7FFFFFFF so the negation below cannot overflow, which leaves its
// magnitude one short of exact.
uint32_t magnitude(int32_t v) {
    if (v == INT32_MIN) return 0x7FFFFFFFu;
    return v < 0 ? uint32_t(-v) : uint32_t(v);
}

// n degrees (n * 2^20 with 20 fraction bits) rounded to outBits fraction bits.
int32_t degrees(int32_t n, int outBits) {
    // n must be small enough that n << 20 fits, and the later left shift must fit too: 180 allows
    // outBits up to 23 and 90 allows up to 24.
    int32_t v = n << 20;
    if (outBits >= 20) return v << (outBits - 20);
    // Adds half of the dropped part before shifting, so the result rounds to nearest; for n = 90
    // and outBits = 16, (94371840 + 8) >> 4 = 5898240, which is 90 * 65536.
    return (v + (1 << (19 - outBits))) >> (20 - outBits);
}

// Reduces an angle to 0..full (full itself can remain after a negative input).
uint32_t reduce(int32_t angle, uint32_t full) {
    // Negative angles are handled as their unsigned bit pattern, which the branch below pushes
    // back into range by adding a multiple of full.
    uint32_t a = uint32_t(angle);
    if (angle >= int32_t(full)) a = a % full;
    else if (angle < 0) a += full * ((0u - a) / full + 1);
    // For angle -10 with full 360, 0u - a is 10, so 360 * (10 / 360 + 1) = 360 is added and the
    // wrap gives 350; for -360 the multiple is 720 and the result is full itself.
    return a;
}

// The 25-bit fixed-point Newton-form arctangent polynomial.
constexpr int32_t kAtanNodes[10] = {0, 3355, 16777, 33554, 335544, 3355443,
                                    10066329, 16777216, 23488102, 30198988};
// atanUnit starts from kAtanCoeffs[10]; for each k from 9 down to 0 it multiplies the running
// value by (X - kAtanNodes[k]) and then adds kAtanCoeffs[k], with all values on the
// 25-fraction-bit scale of X.
constexpr int32_t kAtanCoeffs[11] = {0, 1922527331, -384492, -640841711, 4459892, 381432251,
                                     -104783335, -174281885, 172290461, -51671014, -30088283};

} // namespace

// a and b share one scale, and the quotient is produced with fracBits fraction bits. A zero
// divisor returns the saturated limit, negative when a is negative.
int32_t div(int32_t a, int32_t b, int fracBits) {
    bool negative = (a < 0) != (b < 0);
    int32_t saturated = negative ? kSaturateNeg : kSaturatePos;
    uint32_t ua = magnitude(a), ub = magnitude(b);
    if (ub == 0) return saturated;
    // The integer part of the quotient must fit in 31 - fracBits bits, or the left shift below
    // would pass 31 bits; with fracBits 16, ua / ub = 32768 already saturates.
    if ((ua / ub) >> (31 - fracBits)) return saturated;
    uint64_t n = uint64_t(ua) << fracBits;
    uint64_t q = n / ub, r = n % ub;
    // Rounds the magnitude half up, so after the sign is applied the result rounds half away from
    // zero; for 2/3 with fracBits 16, q = 43690 and r = 2, and since 4 >= 3 the result is 43691.
    if (2 * r >= ub) ++q;
    // Rounding can lift a quotient that passed the early check up to exactly 2^31, which does not
    // fit a positive int32.
    if (q >= 0x80000000u) return saturated;
    return negative ? -int32_t(q) : int32_t(q);
}

// Each table step spans 2^(inBits-2) input units, which is a quarter degree, so 90 degrees lands
// on index 360 and 30 degrees with inBits 16 gives 1966080 >> 14 = 120. inBits must be at least 2.
// The callers pass angles from 0 to 90 degrees only.
int32_t sinTableLookup(int32_t angle, int inBits, int outBits) {
    int shift = inBits - 2;
    uint32_t index = (uint32_t(angle) >> shift) & 0x1FF;
    // rem is the position inside the current step, from 0 to 2^shift - 1; it weights the
    // straight-line blend between the two neighbouring entries.
    uint32_t rem = uint32_t(angle) - (index << shift);
    uint32_t t0 = kSineTable[index], t1 = kSineTable[(index + 1) & 0x1FF];
    // Adds half of one step before the shift so the interpolation rounds; with shift 0 the angle
    // sits exactly on an entry and no rounding term is needed.
    uint64_t half = shift > 0 ? (uint64_t(1) << (shift - 1)) : 0;
    uint32_t v;
    // The two branches keep the unsigned difference non-negative whichever neighbour is larger.
    if (t1 >= t0)
        v = t0 + uint32_t((uint64_t(t1 - t0) * rem + half) >> shift);
    else
        v = t0 - uint32_t((uint64_t(t0 - t1) * rem + half) >> shift);
    // Treats the interpolated value as having 31 fraction bits and rounds it to outBits, which
    // must be at most 30; for example 0x60000000 at outBits 16 gives 49152.
    return int32_t((v + (1u << (30 - outBits))) >> (31 - outBits));
}

// Uses sin(a) = -sin(a - 180) and sin(a) = sin(180 - a) to reach the first quarter. For 270
// degrees the first rule gives 90 with negate set, and for 100 degrees the second gives 80.
int32_t sin(int32_t angle, int inBits, int outBits) {
    uint32_t full = 360u << inBits, half = 180u << inBits, quarter = 90u << inBits;
    uint32_t a = reduce(angle, full);
    bool negate = false;
    if (a >= half) {
        negate = true;
        a -= half;
    }
    // This also covers an angle equal to full, which reduce can return: the half subtraction
    // leaves half, and half - half gives 0.
    if (a > quarter) a = half - a;
    int32_t r = sinTableLookup(int32_t(a), inBits, outBits);
    return negate ? -r : r;
}

// Works from cos(a) = sin(a - 270) for a >= 270, sin(90 - a) below 90, and -sin(a - 90) otherwise;
// for 180 degrees this is -sin(90), and for full it is sin(90).
int32_t cos(int32_t angle, int inBits, int outBits) {
    uint32_t full = 360u << inBits, half = 180u << inBits, quarter = 90u << inBits;
    uint32_t a = reduce(angle, full);
    bool negate = false;
    if (a >= 3 * quarter) {
        a -= 3 * quarter;
    } else if (a < quarter) {
        a = quarter - a;
    } else {
        a -= quarter;
        negate = true;
        if (a > quarter) a = half - a;
    }
    int32_t r = sinTableLookup(int32_t(a), inBits, outBits);
    return negate ? -r : r;
}

// Expects x from 0 to 1 on the inBits scale and returns degrees at outBits. The value is rescaled
// to 25 fraction bits, and the shift is done in unsigned arithmetic so negative bit patterns shift
// without signed overflow.
int32_t atanUnit(int32_t x, int inBits, int outBits) {
    int32_t X = inBits <= 25 ? int32_t(uint32_t(x) << (25 - inBits)) : x >> (inBits - 25);
    int32_t d = kAtanCoeffs[10];
    for (int k = 9; k >= 0; --k) {
        int64_t p = int64_t(d) * (int64_t(X) - kAtanNodes[k]);
        // The product has 50 fraction bits. Shifting by 25 and adding bit 24 rounds it back to 25
        // bits, and the sum is formed as unsigned so it wraps instead of overflowing a signed
        // value.
        d = int32_t(uint32_t((p >> 25) + ((p >> 24) & 1)) + uint32_t(kAtanCoeffs[k]));
    }
    // Rounds to nearest when dropping bits; for outBits of 25 or more the value is only shifted
    // left.
    if (outBits < 25) return (d + (1 << (24 - outBits))) >> (25 - outBits);
    return int32_t(uint32_t(d) << (outBits - 25));
}

// Works on |x| and restores the sign at the end because arctangent is odd; INT32_MIN is clamped to
// INT32_MAX so it can be negated. inBits must leave 1 << inBits positive.
int32_t atan(int32_t x, int inBits, int outBits) {
    int32_t one = 1 << inBits;
    int32_t m = x == INT32_MIN ? INT32_MAX : (x < 0 ? -x : x);
    int32_t r;
    // Above one, atanUnit would be outside its range, so this uses 90 - atan(1/m): x = 2.0 with
    // inBits 16 gives div(65536, 131072) = 32768, which is 0.5.
    if (m > one)
        r = degrees(90, outBits) - atanUnit(div(one, m, inBits), inBits, outBits);
    else
        r = atanUnit(m, inBits, outBits);
    return x < 0 ? -r : r;
}

// Returns values from just above -180 to 180 degrees; a zero x returns ±90 directly, and +90 when
// y is also zero. degrees(180, outBits) limits outBits to 23.
int32_t atan2(int32_t y, int32_t x, int inBits, int outBits) {
    if (x == 0) return y < 0 ? -degrees(90, outBits) : degrees(90, outBits);
    // The ratio y/x keeps inBits fraction bits; div saturates for very steep ratios, so atan then
    // returns close to ±90.
    int32_t r = atan(div(y, x, inBits), inBits, outBits);
    if (x > 0) return r;
    // For negative x the atan result lies in the wrong half-plane: adding 180 when y >= 0 gives
    // (90, 180], and subtracting 180 otherwise gives (-180, -90).
    return y >= 0 ? r + degrees(180, outBits) : r - degrees(180, outBits);
}

} // namespace FixedMath
