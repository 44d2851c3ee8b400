// Paints of the rasteriser: solid colours, transformed bitmaps, gradients,
// glyph layers and masks, with the span and colour procedures chosen once per
// build from the paint's kind, the destination format and the quality.
#pragma once
#include <cstdint>

#include "playercore/geometry.h"
#include "raster/ColorXform.h"
#include "raster/SpanProcs.h"
#include "render/PixelBuffer.h"

class Rasterizer;

enum PaintKind : uint8_t {
    kPaintSolid = 0,
    kPaintBitmap = 1,
    kPaintGradient = 2,
    kPaintGlyphSubpixel = 3,
    kPaintGlyphGrey = 4,
    kPaintMask = 5,
};

// The blend groups that enclose a shape.
struct BlendGroupStack {
    static constexpr int kMaxDepth = 24;
    struct Entry {
        ColorXform xform;
        ColorLookup* lookup = nullptr;
    };

    uint8_t depth = 0;
    uint8_t cursor = 0;  // bit 7 and an index in bits 0-6, used while compositing
    uint16_t layer[kMaxDepth] = {};
    uint8_t blendMode[kMaxDepth] = {};
    Entry* transform[kMaxDepth] = {};

    BlendGroupStack() = default;
    ~BlendGroupStack() { clear(); }
    BlendGroupStack(const BlendGroupStack&) = delete;
    BlendGroupStack& operator=(const BlendGroupStack&) = delete;

    // Pushes an entry; false when the stack is full.
    bool push(uint8_t mode, const ColorXform* xform);
    void pop();
    void copyFrom(const BlendGroupStack& other);
    void setTransform(int index, const ColorXform* xform);
    void dropTransform(int index);
    void clearTransforms();
    void clear();
    ColorLookup* ensureLookup(int index);
    // The next lookup from the cursor (see compositing), or null.
    ColorLookup* nextLookup(int& counter);
};

struct SolidRecord {
    // Formats 4 and 5: the 16-bit value twice; 6: blue, green, red bytes;
    // 7 and 8: 0xAARRGGBB; palette formats: four pattern rows.
    uint32_t value;
    uint32_t rows[4];
};

struct BitmapSampler;
using SampleProc = void (*)(BitmapSampler& s, int32_t& u, int32_t& v, int count, WorkPixel* out);

struct BitmapSampler {
    RasterPaint* paint = nullptr;
    int32_t du = 0, dv = 0;
    const uint8_t* bits = nullptr;
    int32_t rowBytes = 0;
    const uint32_t* colours = nullptr;
    int32_t width = 0, height = 0;
    PixelBufferOwner* owner = nullptr;
    int32_t duRow = 0, dvRow = 0;
    int32_t sourceFormat = 0;
    bool transparentPaint = false;
};

struct BitmapRecord {
    uint8_t flags = 0;          // bit 0 clamp at the edges (else repeat); bit 1 never smooth
    uint8_t samplingFlags = 0;  // bit 0 smoothing; bit 1 content 8 or later; bit 2 best quality
    PixelBuffer* source = nullptr;
    Matrix2D matrix;  // device to bitmap, 16.16
    ColorXform xform;
    ColorLookup* lookup = nullptr;
    SampleProc sampler = nullptr;
    SampleProc clampSampler = nullptr;
    BitmapSampler state;
    int32_t offX = 0, offY = 0;
    bool locked = false;
};

struct GradientRecord {
    int32_t type = 0x10;  // 0x10 linear, 0x12 radial, 0x13 focal radial
    Matrix2D matrix;      // device to gradient square
    int32_t stopCount = 0;
    uint8_t ratios[16] = {};
    uint32_t colours[16] = {};  // red in the low byte
    const uint8_t* ramp = nullptr;  // 257 entries blue, green, red, alpha
    uint8_t flags = 0;      // bits 2-3 spread (0 pad, 4 reflect, 8 repeat); bits 0-1: 1 linear RGB
    int16_t focalRatio = 0;
};

namespace GradientRamp {
// Fills 257 premultiplied entries (blue, green, red, alpha) from the stops.
void build(uint8_t* ramp, const GradientRecord& stops, uint8_t flags);
} // namespace GradientRamp

struct RasterPaint {
    uint32_t colourKey = 0x80008000;
    WorkPixel colour = {0, 0, 0, 0};
    Rasterizer* rasterizer;
    uint32_t reserved[2] = {0, 0};
    RasterPaint* next = nullptr;
    uint32_t key = 0;
    RasterPaint* mask = nullptr;
    uint8_t transparent = 0;
    int8_t active = 0;
    uint8_t kind = kPaintSolid;
    uint8_t built = 0;
    SpanProc spanProc;
    ColourProc colourProc;
    IntRect* bounds = nullptr;
    BlendGroupStack* groupStack = nullptr;
    void* kindData = nullptr;
    // Link in the rasteriser's active-paint list and whether the paint is in it.
    RasterPaint* activeNext = nullptr;
    uint8_t linked = 0;

    explicit RasterPaint(Rasterizer* r);
    ~RasterPaint();
    RasterPaint(const RasterPaint&) = delete;
    RasterPaint& operator=(const RasterPaint&) = delete;

    void setKind(uint8_t newKind);
    // The first and second coverage rectangles, made empty on first use.
    IntRect* coverageBounds();
    static void buildProcs(RasterPaint& p);
    // Switches to the procedures that composite inside blend groups.
    static void useGroupProcs(RasterPaint& p);
    void releaseData();
    void reset();

    // Sets the paint's colour from an 0xAARRGGBB word (premultiplied here)
    // and its transparency.
    void setColour(uint32_t argb);

    SolidRecord* solid() { return static_cast<SolidRecord*>(kindData); }
    BitmapRecord* bitmap() { return static_cast<BitmapRecord*>(kindData); }
    GradientRecord* gradient() { return static_cast<GradientRecord*>(kindData); }

    // The colour of the paint at one pixel, cached by position.
    const WorkPixel& colourAt(int32_t x, int32_t row);
};

// Per-pixel colour procedures (anti-aliasing), by paint kind.
namespace PixelColour {
void bitmap(RasterPaint& p, int x, int row);
void gradient(RasterPaint& p, int x, int row);
extern const PixelColourProc byKind[6];
} // namespace PixelColour

// Mask sentinel that ends a mask chain.
inline RasterPaint* const kMaskChainEnd = reinterpret_cast<RasterPaint*>(1);
