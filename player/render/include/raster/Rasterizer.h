// The scan-line rasteriser: shapes are added as lists of monotonic edges with
// their paints, one layer per shape; paint() then walks the target once from
// top to bottom, keeps the active edges sorted by x, applies each edge's fill
// rule to a list of active paints sorted by layer and emits spans to the
// paints' procedures. At anti-aliasing scale 2 or 4 every pixel row is
// scanned as sub-rows recorded in coverage runs and resolved per pixel row.
#pragma once
#include <cstdint>

#include "playercore/geometry.h"
#include "raster/RasterEdge.h"
#include "raster/RasterPaint.h"
#include "raster/SpanProcs.h"

class Rasterizer;

// Colours and inverse lookup of a palette target. colours are 0xAARRGGBB
// words; inverse has 4,096 cells indexed (r >> 4) << 8 | (g >> 4) << 4 | b >> 4.
struct RasterPalette {
    const uint32_t* colours = nullptr;
    int32_t count = 0;
    const uint8_t* inverse = nullptr;
};

// The pixel memory a rasteriser draws into.
struct RasterTarget {
    uint8_t* bits = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = SurfaceFormat::kArgb32;
    bool bottomUp = false;
    const RasterPalette* palette = nullptr;
};

// What the rasteriser needs of the core player that owns it.
class RasterHost {
public:
    virtual ~RasterHost() = default;
    // Effective content version of the running content.
    virtual int contentVersion() = 0;
    virtual bool usesFloatMatrices() = 0;
    // A shape reached the rasteriser without a paint: sets the player's
    // fatal-error flag and reports host message 142.
    virtual void reportFatalError() = 0;
    // The audio mixer's periodic refill, so that sound keeps playing during
    // long renders.
    virtual void pumpAudio() = 0;
    // Shared gradient ramps (257 entries of blue, green, red, alpha).
    virtual const uint8_t* acquireRamp(const GradientRecord& g) = 0;
    virtual void releaseRamp(const uint8_t* ramp) = 0;
};

// An edge being scanned.
struct ActiveEdge {
    ActiveEdge* next;
    ActiveEdge* prev;
    int32_t x;     // current x in sub-pixels, rounded
    int32_t yEnd;  // the edge covers sub-rows y0 <= y < yEnd
    int32_t dx, dy, ddx, ddy;
    int32_t x16, y16;
    int32_t stepsLeft;
    RasterPaint* paintA;
    RasterPaint* paintB;
    int32_t direction;
    int32_t edgeClass;
    int32_t fillRule;
    int32_t stepMode;  // 0 vertical line, 1 line, 2 curve, 3 curve with exact crossings
};

// One x-interval of a pixel row with the visible paints of each sub-row.
struct CoverageRun {
    int32_t x0, x1;
    CoverageRun* next;
    int32_t count;
    uint8_t varying;
    uint8_t differ;
    uint8_t transparent;
    uint8_t grouped;
    uint8_t paintCount[4];
    RasterPaint* lists[4][24];

    CoverageRun* split(Rasterizer& r, int32_t x);
    void addPaints(Rasterizer& r, RasterPaint* head);
    // Summed colour of the run at pixel x over its recorded sub-rows.
    WorkPixel pixelColour(Rasterizer& r, int32_t x, int32_t row);
};

class CoverageRunAllocator {
public:
    static constexpr int kBlockSize = 40;
    static constexpr int kMaxBlocks = 1024;

    CoverageRun* alloc();
    void resetRow();
    void freeBlocks();
    void destroy();
    void init();

    int32_t used = kBlockSize;
    int32_t blockSize = kBlockSize;
    CoverageRun* current = nullptr;
    CoverageRun** blocks = nullptr;  // kMaxBlocks entries, ended by the first null
    int32_t blockIndex = -1;
};

using ActiveEdgeAllocator = FixedPool<ActiveEdge, 256>;

class Rasterizer {
public:
    explicit Rasterizer(RasterHost* host);
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // Binds a target; clip in pixels (or null for the whole target); a
    // non-zero scale replaces the current one.
    void bind(const RasterTarget& target, const IntRect* clip, int32_t scale);
    // Binds a drawing surface (its pixels, format and palette).
    void bind(PlatformBitmap* bitmap, const IntRect* clip, int32_t scale);
    void prepare();
    void addShape(RasterEdge* edges, RasterPaint* paints, RasterPaint* mask, BlendGroupStack* stack);
    void addEdges(RasterEdge* edges);
    void skipLayer(BlendGroupStack* stack);
    void paintBackground(uint8_t red, uint8_t green, uint8_t blue);
    void drawBackground(int32_t colour);
    void paint();
    void flush();

    void toPixelMatrix(const Matrix2D& m, Matrix2D& out) const;
    void unscaleMatrix(Matrix2D& m) const;
    IntPoint scalePoint(const IntPoint& p) const { return IntPoint{p.x * scale, p.y * scale}; }
    IntPoint unscalePoint(const IntPoint& p) const;
    void unscaleRect(IntRect& r) const;
    void scaleRect(IntRect& r) const;

    // Span and pixel output used by the paints and the coverage resolve.
    void setRow(int32_t r);
    void emitSpans(int32_t x);
    void compositeSpan(int32_t x0, int32_t x1, RasterPaint** paints, int32_t count);
    int32_t compositeGroup(RasterPaint** paints, int32_t count, int32_t x0, int32_t x1, WorkPixel* buf,
                           int32_t entry);
    void blendSpan(int32_t x0, int32_t x1, const WorkPixel* colours);
    void writePixel(int32_t x, const WorkPixel& c);
    void resolveRowPlain();
    int32_t edgeClass(const RasterEdge& e) const;

    // Fields (the paints, procedures and tests read them directly).
    int32_t scale = 4;
    int32_t qualityFlags = 0;
    int32_t ditherMode = 1;
    uint32_t layerCounter = 0;
    uint8_t hasBackground = 0;
    uint8_t hasEdges = 0;
    uint8_t isEmpty = 1;
    CoverageRunAllocator runAllocator;
    ActiveEdgeAllocator nodeAllocator;
    const RasterPalette* palette = nullptr;
    IntRect clip;
    IntRect clipPixels;
    const RasterTables* tables;
    RasterHost* host;
    RasterPaint* paintHead = nullptr;
    RasterPaint* paintTail = nullptr;
    int32_t spanStart = 0;
    int32_t* errorRows[2] = {nullptr, nullptr};
    int32_t errorLength = 0;
    ActiveEdge* edgeHead = nullptr;
    RasterEdge** buckets = nullptr;
    int32_t bucketCapacity = 0;
    int32_t bucketRows = 0;
    int32_t y = 0;
    int32_t minY = 0x7FFFFFFF;
    int32_t maxY = 0;
    CoverageRun* firstRun = nullptr;
    CoverageRun* runCursor = nullptr;
    int32_t contentVersion = 0;
    int32_t bottomUp = 0;
    int32_t groupsUsed = 0;
    uint8_t* bits = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = -1;
    uint8_t* row = nullptr;
    int32_t rowY = 0;
    StoreProc storeProc = nullptr;
    IndexProc indexProc = nullptr;
    LoadProc loadProc = nullptr;
    RasterPaint* backgroundPaint = nullptr;
    RasterEdge backgroundEdges[2];
    int32_t edgeClassCounts[4] = {0, 0, 0, 0};
    uint8_t quarterPixelSpans = 0;
    bool bound = false;
    PlatformBitmap* targetBitmap = nullptr;
    RasterPalette bitmapPalette;

private:
    void activateEdges(int32_t sy);
    void initActiveEdge(ActiveEdge* a, const RasterEdge* e, int32_t row);
    void stepEdge(ActiveEdge* a, int32_t nextRow);
    void retire(ActiveEdge* a);
    void sortActiveEdges();
    int32_t nextEdgeRow(int32_t sy) const;
    void stepRow();
    void stepRowsFast(bool draw, int32_t limit);
    void applyFillRule(ActiveEdge* a);
    void togglePaint(RasterPaint* p, int32_t x);
    bool exposedAt(RasterPaint* before) const;
    void insertPaint(RasterPaint* p, int32_t x);
    void removePaint(RasterPaint* p, int32_t x);
    void recordSpan(int32_t xs, int32_t xe);
    void freeErrorRows();
    void clearActivePaints();
    ActiveEdge* lastInserted_ = nullptr;
};
