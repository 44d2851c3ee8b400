// Scan conversion: layers and paints, the active-edge list, fill rules, the
// aliased span path and the scale-4 fast path for pixel-aligned edges.
#include "raster/Rasterizer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Turns bucketed edge lists into painted pixels on a bound target. bind fixes the target and a
// clip in sub-pixel units (scale 1, 2 or 4), prepare resets the buckets and lists, addShape and
// addEdges file edges by first row, and paint walks rows in order. Each row activates bucketed
// edges, keeps the active list sorted by x and applies each edge's fill rule, which links paints
// into a list ordered by descending key; spans are flushed whenever a visible change happens. At
// scale 1 spans go straight to paint procs; at 2 or 4 they become coverage runs resolved once per
// pixel row, except that stretches of pixel-aligned vertical edges at scale 4 are painted directly
// at pixel resolution. The usual order is bind, prepare, addShape calls, then paint or flush.
constexpr int kPumpInterval = 32;

// Done in unsigned arithmetic so overflow wraps modulo 2^32 instead of being undefined signed
// overflow; edge stepping depends on this.
inline int32_t wrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// Rounds down to a multiple of m for negative values too: floorTo(5,4) = 4, floorTo(-5,4) =
// -((5+3)/4)*4 = -8, so ceilTo(5,4) = 8.
int32_t floorTo(int32_t v, int32_t m) { return v >= 0 ? v - v % m : -((-v + m - 1) / m) * m; }
int32_t ceilTo(int32_t v, int32_t m) { return -floorTo(-v, m); }

// Any scale other than 2 or 4 gives shift 0, so it behaves as scale 1.
int log2Scale(int32_t s) { return s == 4 ? 2 : s == 2 ? 1 : 0; }
} // namespace

// ---- allocators ------------------------------------------------------------

void CoverageRunAllocator::init() {
    // Value-initialised, so every slot starts null; the block list ends at its first null entry.
    blocks = new CoverageRun*[kMaxBlocks]();
    // Sets used to blockSize so the first alloc moves on to block 0.
    resetRow();
}

// Bump allocation over fixed-size blocks; blocks survive resetRow and are reused for later rows,
// and are only freed by freeBlocks. Returns nullptr when the block list is full or malloc fails.
CoverageRun* CoverageRunAllocator::alloc() {
    if (used >= blockSize) {
        int next = blockIndex + 1;
        // The list ends at its first null entry; the last slot always stays
        // null, so a row needing more blocks fails like a failed allocation.
        if (!blocks || next >= kMaxBlocks - 1) return nullptr;
        // A block left from an earlier row is reused without allocating again.
        if (!blocks[next]) {
            // Runs are initialised when taken (header) and filled as recorded.
            blocks[next] = static_cast<CoverageRun*>(std::malloc(size_t(blockSize) * sizeof(CoverageRun)));
            if (!blocks[next]) return nullptr;
        }
        blockIndex = next;
        current = blocks[next];
        used = 0;
    }
    // The returned run is raw memory; the caller initialises what it reads.
    return &current[used++];
}

void CoverageRunAllocator::resetRow() {
    // The next alloc restarts at block 0, so runs of the previous row get overwritten.
    used = blockSize;
    blockIndex = -1;
    current = nullptr;
}

// Stops at the first null slot because blocks are always filled in index order.
void CoverageRunAllocator::freeBlocks() {
    if (blocks) {
        for (int i = 0; i < kMaxBlocks && blocks[i]; ++i) {
            std::free(blocks[i]);
            blocks[i] = nullptr;
        }
    }
    resetRow();
}

void CoverageRunAllocator::destroy() {
    freeBlocks();
    delete[] blocks;
    blocks = nullptr;
}

// ---- construction and binding ---------------------------------------------

Rasterizer::Rasterizer(RasterHost* h) : tables(&RasterTables::get()), host(h) {
    runAllocator.init();
    backgroundPaint = new RasterPaint(this);
    // Fixed fields are set once here; paintBackground rewrites the geometry before each use.
    for (RasterEdge& e : backgroundEdges) {
        e.paintA = backgroundPaint;
        e.fillRule = 1;
        e.direction = 0;
        e.isStraight = 1;
    }
}

Rasterizer::~Rasterizer() {
    delete[] buckets;
    freeErrorRows();
    // Reset before delete so the paint drops whatever it built before being freed.
    backgroundPaint->reset();
    delete backgroundPaint;
    // Active nodes can remain only if paint never ran after edges were activated; they go back to
    // nodeAllocator.
    for (ActiveEdge* a = edgeHead; a;) {
        ActiveEdge* n = a->next;
        nodeAllocator.release(a);
        a = n;
    }
    runAllocator.destroy();
}

void Rasterizer::freeErrorRows() {
    delete[] errorRows[0];
    delete[] errorRows[1];
    errorRows[0] = errorRows[1] = nullptr;
    errorLength = 0;
}

// Re-binding keeps the current scale when newScale is not 1, 2 or 4, and always drops the error
// rows.
void Rasterizer::bind(const RasterTarget& t, const IntRect* clipRect, int32_t newScale) {
    contentVersion = host ? host->contentVersion() : 0;
    targetBitmap = nullptr;
    if (newScale == 1 || newScale == 2 || newScale == 4) scale = newScale;
    freeErrorRows();
    palette = t.palette;
    bottomUp = t.bottomUp;
    height = std::max(0, t.height);
    width = std::max(0, t.width);
    bits = t.bits;
    rowBytes = t.rowBytes;
    format = t.format;
    // Formats 0 to 8 index the load and store tables; missing bits or another format leaves the
    // rasterizer unbound with zero size, so paint returns at once.
    bound = bits != nullptr && format >= 0 && format <= 8;
    if (bound) {
        loadProc = tables->load[format];
        storeProc = tables->store[format];
    } else {
        width = height = 0;
    }
    // ditherMode 2 selects index proc 2; every other mode selects 1.
    indexProc = tables->indexProc[ditherMode == 2 ? 2 : 1];
    IntRect whole = IntRect::fromPoints(0, 0, width, height);
    if (clipRect)
        IntRect::intersect(whole, *clipRect, clipPixels);
    else
        clipPixels = whole;
    // A degenerate intersection collapses to an empty rect at the origin.
    if (clipPixels.isEmpty() || clipPixels.width() <= 0 || clipPixels.height() <= 0) {
        clipPixels = IntRect::fromPoints(0, 0, 0, 0);
    }
    // Edges hold 16-bit sub-pixel coordinates clamped to +-16320: the painted
    // area never reaches beyond what they can describe.
    int32_t limit = 16319 / scale;
    clipPixels.xmax = std::min(clipPixels.xmax, limit);
    clipPixels.ymax = std::min(clipPixels.ymax, limit);
    // Clamping xmax may push it below xmin; this keeps xmin <= xmax.
    clipPixels.xmin = std::min(clipPixels.xmin, clipPixels.xmax);
    clipPixels.ymin = std::min(clipPixels.ymin, clipPixels.ymax);
    clip = clipPixels;
    clip.xmin *= scale;
    clip.xmax *= scale;
    clip.ymin *= scale;
    clip.ymax *= scale;
    // Counts ymax itself: clipPixels rows 0..10 at scale 4 give clip 0..40 and 41 buckets.
    int32_t rows = clip.ymax - clip.ymin + 1;
    // Zero rows when the clip is empty or nothing is bound, so activateEdges finds no bucket.
    bucketRows = (clipPixels.height() > 0 && bound) ? rows : 0;
}

// A null or invalid bitmap passes an unfilled target, which normally leaves the rasterizer
// unbound.
void Rasterizer::bind(PlatformBitmap* bitmap, const IntRect* clipRect, int32_t newScale) {
    RasterTarget t;
    if (bitmap && bitmap->isValid()) {
        t.bits = bitmap->bits();
        t.rowBytes = bitmap->rowBytes();
        t.width = bitmap->width();
        t.height = bitmap->height();
        t.format = bitmap->format;
        t.bottomUp = bitmap->isBottomUp();
        if (Palette* pal = bitmap->palette()) {
            // bitmapPalette is a member, so t.palette stays valid after this call; the count is
            // capped at 256 entries.
            bitmapPalette.colours = pal->table.colors;
            bitmapPalette.count = int32_t(std::min<uint32_t>(pal->table.count, 256));
            bitmapPalette.inverse = pal->inverse;
            t.palette = &bitmapPalette;
        }
    }
    bind(t, clipRect, newScale);
    // Kept only when bound, so paint calls beginPaint only on a bitmap that is actually drawn.
    targetBitmap = bound ? bitmap : nullptr;
}

void Rasterizer::prepare() {
    // Grows only when a bind needs more rows; on allocation failure buckets stays null and
    // capacity 0, after which paint returns without drawing.
    if (bucketCapacity < bucketRows || !buckets) {
        delete[] buckets;
        // At least one slot, so a zero-row bind still gets a non-null array.
        buckets = new (std::nothrow) RasterEdge*[size_t(std::max(bucketRows, 1))];
        bucketCapacity = buckets ? std::max(bucketRows, 1) : 0;
    }
    if (buckets) std::fill(buckets, buckets + bucketCapacity, nullptr);
    for (ActiveEdge* a = edgeHead; a;) {
        ActiveEdge* n = a->next;
        nodeAllocator.release(a);
        a = n;
    }
    edgeHead = nullptr;
    lastInserted_ = nullptr;
    clearActivePaints();
    // Inverted extremes so the first filed edge sets both minY and maxY.
    minY = 0x7FFFFFFF;
    maxY = 0;
    hasEdges = 0;
    // Layer numbers restart at zero for each pass.
    layerCounter = 0;
    quarterPixelSpans = 0;
    isEmpty = 1;
    std::fill(edgeClassCounts, edgeClassCounts + 4, 0);
}

// ---- shapes ----------------------------------------------------------------

void Rasterizer::addShape(RasterEdge* edges, RasterPaint* paints, RasterPaint* maskPaint, BlendGroupStack* stack) {
    // A shape whose paints are all solid with zero alpha is dropped: no edges are filed and the
    // layer counter does not advance. A null paint list is never dropped.
    if (paints) {
        bool allClear = true;
        for (RasterPaint* p = paints; p; p = p->next) {
            if (p->kind != kPaintSolid || p->colour.a != 0) {
                allClear = false;
                break;
            }
        }
        if (allClear) return;
    }
    addEdges(edges);
    // Records the layer number (upper 16 bits of layerCounter) in the innermost group.
    if (stack && stack->depth > 0) stack->layer[stack->depth - 1] = uint16_t(layerCounter >> 16);
    for (RasterPaint* p = paints; p; p = p->next) {
        // The upper 16 bits carry the layer and the lower 16 keep the paint's own value, so a
        // later shape's paints sort above earlier ones in insertPaint.
        p->key = layerCounter | (p->key & 0xFFFF);
        p->mask = maskPaint;
        // A copy left from an earlier addShape on the same paint is freed before a new one is
        // made.
        delete p->groupStack;
        p->groupStack = nullptr;
        if (stack && stack->depth > 0) {
            groupsUsed = 1;
            // When the innermost group's blend mode is not 1 and depth allows, a mode-1 group is
            // pushed onto the caller's stack, so this and later copies end with it.
            if (stack->blendMode[stack->depth - 1] != 1 && stack->depth < BlendGroupStack::kMaxDepth) {
                stack->push(1, nullptr);
                stack->layer[stack->depth - 1] = uint16_t(layerCounter >> 16);
            }
            // The copy uses nothrow; if it fails the paint has no group stack but is still marked
            // transparent.
            p->groupStack = new (std::nothrow) BlendGroupStack;
            if (p->groupStack) p->groupStack->copyFrom(*stack);
            p->transparent = 1;
            RasterPaint::useGroupProcs(*p);
        }
    }
    // Next shape is one layer higher: after three shapes layerCounter is 0x30000.
    layerCounter += 0x10000;
}

void Rasterizer::addEdges(RasterEdge* edges) {
    // Without buckets the edges are not filed, yet the pass still counts as non-empty.
    if (!edges || !buckets) {
        if (edges) hasEdges = 1, isEmpty = 0;
        return;
    }
    for (RasterEdge* e = edges; e; e = e->next) {
        // An edge without paintA stops the rest of the list; edges already filed stay filed.
        if (!e->paintA) {
            if (host) host->reportFatalError();
            break;
        }
        // y1 is exclusive: an edge ending at or above clip.ymin, or starting below clip.ymax,
        // never covers a clip row.
        if (e->y0 > clip.ymax || e->y1 <= clip.ymin) continue;
        minY = std::min(minY, int32_t(e->y0));
        maxY = std::max(maxY, int32_t(e->y1));
        // Edges starting above the clip go to bucket 0; initActiveEdge advances them. Example:
        // clip.ymin 8, y0 3 gives index 0 and an edge stepped 5 rows on activation.
        int32_t index = std::max(0, e->y0 - clip.ymin);
        // Pushed at the front, so each bucket holds its edges in reverse order of addition.
        e->bucketNext = buckets[index];
        buckets[index] = e;
    }
    hasEdges = 1;
    isEmpty = 0;
}

void Rasterizer::skipLayer(BlendGroupStack* stack) {
    // Uses up a layer number without edges, so later shapes get the same keys they would have had
    // if this layer had been drawn.
    if (stack && stack->depth > 0) stack->layer[stack->depth - 1] = uint16_t(layerCounter >> 16);
    layerCounter += 0x10000;
}

// Builds a two-edge rectangle over the whole clip with fill rule 1, so the left edge links the
// paint and the right edge unlinks it; key 0 puts every other shape above it.
void Rasterizer::paintBackground(uint8_t red, uint8_t green, uint8_t blue) {
    RasterPaint& p = *backgroundPaint;
    p.setKind(kPaintSolid);
    // WorkPixel takes blue, green, red, alpha in that order.
    p.colour = WorkPixel{blue, green, red, 255};
    p.transparent = 0;
    p.key = 0;
    p.next = nullptr;
    p.built = 0;
    RasterPaint::buildProcs(p);
    for (int i = 0; i < 2; ++i) {
        int32_t x = i == 0 ? clip.xmin : clip.xmax;
        RasterEdge& e = backgroundEdges[i];
        e.x0 = e.cx = e.x1 = int16_t(x);
        e.y0 = int16_t(clip.ymin);
        e.y1 = int16_t(clip.ymax);
        e.cy = int16_t((clip.ymin + clip.ymax) >> 1);
        e.isStraight = 1;
        e.paintA = backgroundPaint;
        e.paintB = nullptr;
        e.fillRule = 1;
        e.direction = 0;
        e.next = i == 0 ? &backgroundEdges[1] : nullptr;
    }
    // Alpha 255, so the all-clear test in addShape never drops it.
    addShape(&backgroundEdges[0], backgroundPaint, nullptr, nullptr);
}

// colour packs red, green and blue in bits 16..23, 8..15 and 0..7; -1 clears hasBackground, which
// makes later paint passes start from white instead of loading the target's pixels.
void Rasterizer::drawBackground(int32_t colour) {
    prepare();
    paintBackground(uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour));
    int32_t saved = format;
    // An ARGB32 target is painted as RGB32 for the background only and restored afterwards.
    if (format == SurfaceFormat::kArgb32) format = SurfaceFormat::kRgb32;
    paint();
    backgroundPaint->releaseData();
    format = saved;
    hasBackground = colour != -1;
}

void Rasterizer::flush() {
    // Paints only when edges reached the buckets, then readies a new pass; hasBackground makes
    // later passes load the pixels already painted.
    if (!hasEdges) return;
    if (!isEmpty) paint();
    prepare();
    hasBackground = 1;
}

// ---- matrices and points ---------------------------------------------------

void Rasterizer::toPixelMatrix(const Matrix2D& m, Matrix2D& out) const {
    out = m;
    unscaleMatrix(out);
}

void Rasterizer::unscaleMatrix(Matrix2D& m) const {
    // Post-multiplies by 1/scale; the fixed form is 16.16, so scale 4 gives 0x4000 (one quarter).
    if (scale == 1) return;
    Matrix2D s;
    if (host && host->usesFloatMatrices())
        s.setScaleFloat(1.0f / float(scale), 1.0f / float(scale));
    else
        s.setScaleFixed(0x10000 / scale, 0x10000 / scale);
    Matrix2D::concat(m, s, m);
}

IntPoint Rasterizer::unscalePoint(const IntPoint& p) const {
    // Arithmetic shift rounds toward negative infinity: x = -5 at scale 4 gives -2.
    int sh = log2Scale(scale);
    return IntPoint{p.x >> sh, p.y >> sh};
}

void Rasterizer::unscaleRect(IntRect& r) const {
    int sh = log2Scale(scale);
    r.xmin >>= sh;
    r.xmax >>= sh;
    r.ymin >>= sh;
    r.ymax >>= sh;
}

void Rasterizer::scaleRect(IntRect& r) const {
    r.xmin *= scale;
    r.xmax *= scale;
    r.ymin *= scale;
    r.ymax *= scale;
}

// ---- active edges ----------------------------------------------------------

int32_t Rasterizer::edgeClass(const RasterEdge& e) const {
    // Aligned means a straight vertical edge at an x that is a multiple of 4 whose ends lie on
    // 4-row boundaries or outside the clip. Example: x0 = x1 = 12, y0 = 8, y1 = 20 is aligned; x0
    // = x1 = 13 is class 2. Aligned edges give class 0 when paintA is a mask paint, otherwise
    // class 1.
    bool aligned = e.isStraight && e.x0 == e.x1 && (e.x0 & 3) == 0 && ((e.y0 & 3) == 0 || e.y0 < clip.ymin) &&
                   ((e.y1 & 3) == 0 || e.y1 > clip.ymax);
    if (!aligned) return 2;
    return (e.paintA && e.paintA->kind == kPaintMask) ? 0 : 1;
}

// Straight edges step a 16.16 x by dx per row. Example: x0 0, x1 10, y0 0, y1 4 gives dx 163840
// (2.5 px); activated at row 2, x16 is 327680 and x is 5.
void Rasterizer::initActiveEdge(ActiveEdge* a, const RasterEdge* e, int32_t row) {
    a->yEnd = e->y1;
    a->paintA = e->paintA;
    a->paintB = e->paintB;
    a->direction = e->direction;
    a->fillRule = e->fillRule;
    int32_t h = e->y1 - e->y0;
    // Curves from the edge builder are at most 256 rows tall; anything taller
    // (a clamped vertical edge) is stepped as the line between its anchors.
    if (e->isStraight || h > 256 || h <= 0) {
        a->stepMode = 1;
        a->dx = h > 0 ? int32_t((int64_t(e->x1 - e->x0) << 16) / h) : 0;
        int64_t x16 = int64_t(e->x0) << 16;
        if (row != e->y0) x16 += int64_t(row - e->y0) * a->dx;
        a->x16 = int32_t(x16);
        a->x = int32_t((x16 + 0x8000) >> 16);
        // Vertical lines use mode 0, so stepEdge never touches x.
        if (a->dx == 0) a->stepMode = 0;
        return;
    }
    // Curves are walked by forward differences in 2h small steps; mode 3, used at scale 1, also
    // interpolates x at the row boundary.
    a->stepMode = scale == 1 ? 3 : 2;
    // h is at most 256 here, so n stays within 512 when it indexes reciprocal24.
    int32_t n = 2 * h;
    int32_t r = int32_t(tables->reciprocal24[n]);
    a->dx = wrapMul(2 * (e->cx - e->x0), r);
    a->dy = wrapMul(2 * (e->cy - e->y0), r);
    // hh is r squared, shifted down 24 bits with rounding, for the second differences.
    int32_t hh = int32_t((int64_t(r) * r + (1 << 23)) >> 24);
    a->ddx = wrapMul(2 * hh, e->x0 - 2 * e->cx + e->x1);
    a->ddy = wrapMul(2 * hh, e->y0 - 2 * e->cy + e->y1);
    a->x16 = int32_t(uint32_t(int32_t(e->x0)) << 16);
    a->y16 = int32_t(uint32_t(int32_t(e->y0)) << 16);
    a->x = e->x0;
    a->stepsLeft = n;
    // A curve starting above the activation row is stepped forward to that row.
    if (e->y0 < row) stepEdge(a, row);
}

void Rasterizer::stepEdge(ActiveEdge* a, int32_t nextRow) {
    switch (a->stepMode) {
    case 0:
        return;
    case 1:
        a->x16 = wrapAdd(a->x16, a->dx);
        a->x = int32_t((int64_t(a->x16) + 0x8000) >> 16);
        return;
    default: {
        int32_t target = int32_t(uint32_t(nextRow) << 16);
        int32_t xOld = a->x16, yOld = a->y16;
        bool moved = false;
        // Steps until y reaches the row or the step budget is used up; dx and dy carry 8 extra
        // fraction bits, dropped by the shift.
        while (a->y16 < target && a->stepsLeft >= 0) {
            xOld = a->x16;
            yOld = a->y16;
            a->x16 = wrapAdd(a->x16, a->dx >> 8);
            a->y16 = wrapAdd(a->y16, a->dy >> 8);
            a->dx = wrapAdd(a->dx, a->ddx);
            a->dy = wrapAdd(a->dy, a->ddy);
            a->stepsLeft -= 1;
            moved = true;
        }
        // Moves back along the last step's chord to where it crosses the row: q = (x16 - xOld) *
        // (target - y16) / (y16 - yOld), which is zero or negative. Example: xOld 0, yOld 0, x16
        // 4.0, y16 2.0, target 1.0 gives x = 2.
        if (a->stepMode == 3 && moved && a->y16 != yOld) {
            int64_t prod = int64_t(a->x16 - xOld) * int64_t(target - a->y16);
            int32_t num = int32_t((prod >> 16) + ((prod >> 15) & 1));
            int32_t q = FixedMath::div16(num, a->y16 - yOld);
            a->x = int32_t((int64_t(a->x16) + q + 0x8000) >> 16);
        } else {
            a->x = int32_t((int64_t(a->x16) + 0x8000) >> 16);
        }
        return;
    }
    }
}

void Rasterizer::activateEdges(int32_t sy) {
    int32_t index = sy - clip.ymin;
    // Rows outside the buckets activate nothing; a failed node allocation drops the rest of the
    // bucket.
    if (!buckets || index < 0 || index >= bucketRows) return;
    for (RasterEdge* e = buckets[index]; e; e = e->bucketNext) {
        // An edge filed in bucket 0 may already have ended before the activation row.
        if (e->y1 <= sy) continue;
        ActiveEdge* a = nodeAllocator.alloc();
        if (!a) break;
        initActiveEdge(a, e, sy);
        a->edgeClass = edgeClass(*e);
        edgeClassCounts[a->edgeClass]++;
        // Insert sorted by x, searching from the previously inserted node;
        // equal x goes after the existing nodes.
        ActiveEdge* at = lastInserted_;
        // The previously inserted node is only a starting point: the forward and backward walks
        // find the right place from anywhere, so the hint affects speed only.
        if (!at) at = edgeHead;
        if (!at) {
            a->prev = a->next = nullptr;
            edgeHead = a;
        } else {
            while (at->next && at->next->x <= a->x) at = at->next;
            while (at && at->x > a->x) at = at->prev;
            // Insert after `at` (or at the head when null).
            a->prev = at;
            a->next = at ? at->next : edgeHead;
            if (a->next) a->next->prev = a;
            if (at)
                at->next = a;
            else
                edgeHead = a;
        }
        lastInserted_ = a;
    }
}

// Unlinks the node, keeps the class counts right, and moves the hint to a neighbour so it never
// names a released node.
void Rasterizer::retire(ActiveEdge* a) {
    if (a->prev)
        a->prev->next = a->next;
    else
        edgeHead = a->next;
    if (a->next) a->next->prev = a->prev;
    edgeClassCounts[a->edgeClass]--;
    if (lastInserted_ == a) lastInserted_ = a->prev ? a->prev : a->next;
    nodeAllocator.release(a);
}

void Rasterizer::sortActiveEdges() {
    // Insertion passes over a nearly sorted list (stable, like bubble passes).
    ActiveEdge* a = edgeHead ? edgeHead->next : nullptr;
    while (a) {
        ActiveEdge* next = a->next;
        ActiveEdge* p = a->prev;
        if (p && p->x > a->x) {
            // Unlink a.
            p->next = a->next;
            if (a->next) a->next->prev = p;
            while (p->prev && p->prev->x > a->x) p = p->prev;
            // Insert a before p.
            a->prev = p->prev;
            a->next = p;
            if (p->prev)
                p->prev->next = a;
            else
                edgeHead = a;
            p->prev = a;
        }
        a = next;
    }
}

int32_t Rasterizer::nextEdgeRow(int32_t sy) const {
    // First row after sy with a non-empty bucket, or one past the last bucket row when none
    // remains.
    for (int32_t i = sy - clip.ymin + 1; i < bucketRows; ++i)
        if (i >= 0 && buckets[i]) return clip.ymin + i;
    return clip.ymin + bucketRows;
}

// ---- paints and fill rules -------------------------------------------------

bool Rasterizer::exposedAt(RasterPaint* before) const {
    // True when nothing above `before` is opaque, unmasked and ungrouped, that is, when a change
    // at `before` can alter the visible colour.
    for (RasterPaint* q = paintHead; q && q != before; q = q->activeNext)
        if (!q->transparent && !q->mask && !q->groupStack) return false;
    return true;
}

// The list runs in descending key order; the linked flag stops double insertion. A key not above
// the tail's goes straight to the end, and equal keys go after those already present.
void Rasterizer::insertPaint(RasterPaint* p, int32_t x) {
    if (p->linked) return;
    RasterPaint* prev = nullptr;
    RasterPaint* at = paintHead;
    if (paintTail && p->key <= paintTail->key) {
        prev = paintTail;
        at = nullptr;
    } else {
        while (at && at->key >= p->key) {
            prev = at;
            at = at->activeNext;
        }
    }
    // The span up to x is drawn with the old list before the change, but only when the change
    // would be visible.
    if (exposedAt(at)) emitSpans(x);
    p->activeNext = at;
    if (prev)
        prev->activeNext = p;
    else
        paintHead = p;
    if (!at) paintTail = p;
    p->linked = 1;
}

void Rasterizer::removePaint(RasterPaint* p, int32_t x) {
    if (!p->linked) return;
    // Checks visibility from the paints above p before unlinking it.
    if (exposedAt(p)) emitSpans(x);
    RasterPaint* prev = nullptr;
    for (RasterPaint* q = paintHead; q && q != p; q = q->activeNext) prev = q;
    if (prev)
        prev->activeNext = p->activeNext;
    else
        paintHead = p->activeNext;
    if (paintTail == p) paintTail = prev;
    p->activeNext = nullptr;
    p->linked = 0;
}

void Rasterizer::togglePaint(RasterPaint* p, int32_t x) {
    if (!p) return;
    // active is a plain on/off flag for fill rules 0 and 1.
    if (p->active) {
        removePaint(p, x);
        p->active = 0;
    } else {
        insertPaint(p, x);
        p->active = 1;
    }
}

// Rule 0 toggles both sides' paints, rule 1 toggles paintA (even-odd), other values count winding.
// Example: two +1 edges move the count 0 to 1 (insert) to 2; two -1 edges bring it back to 0
// (remove).
void Rasterizer::applyFillRule(ActiveEdge* a) {
    int32_t x = a->x;
    switch (a->fillRule) {
    case 0:
        // Two-style: the fills on either side; a side without a fill has
        // no paint.
        togglePaint(a->paintA, x);
        togglePaint(a->paintB, x);
        break;
    case 1:
        togglePaint(a->paintA, x);
        break;
    default: {
        RasterPaint* p = a->paintA;
        if (!p) break;
        int32_t count = p->active;
        int32_t next = count + a->direction;
        // The count stays within int8_t range; a crossing that would pass 127 is ignored.
        if (next < -127 || next > 127) break;  // winding saturates
        if (count != 0 && next == 0)
            removePaint(p, x);
        else if (count == 0 && next != 0)
            insertPaint(p, x);
        p->active = int8_t(next);
        break;
    }
    }
}

// A mask paint never draws itself; a masked paint is hidden wherever any paint on its mask chain
// is inactive.
static bool maskHidden(const RasterPaint* p) {
    if (!p->mask) return false;
    if (p->kind == kPaintMask) return true;
    for (const RasterPaint* m = p->mask; m && m != kMaskChainEnd; m = m->mask)
        if (!m->active) return true;
    return false;
}

void Rasterizer::emitSpans(int32_t x) {
    // Outside the pixel-aligned pass, scale 2 and 4 record coverage instead of drawing.
    if (scale != 1 && !quarterPixelSpans) {
        recordSpan(spanStart, x);
        return;
    }
    int32_t x0 = spanStart, x1 = x;
    spanStart = x;
    if (!paintHead) return;
    // In the pixel-aligned pass x is in sub-pixels: 12..40 becomes pixels 3..10.
    if (quarterPixelSpans) {
        x0 >>= 2;
        x1 >>= 2;
    }
    x0 = std::max(x0, clipPixels.xmin);
    x1 = std::min(x1, clipPixels.xmax);
    if (x0 >= x1) return;
    // At most 255 paints are collected; further ones overwrite the last slot.
    RasterPaint* list[255];
    int n = 0;
    // Collects from the top down and stops at the first opaque paint, since everything below it is
    // covered.
    for (RasterPaint* q = paintHead; q; q = q->activeNext) {
        if (maskHidden(q)) continue;
        list[std::min(n, 254)] = q;
        if (n < 255) ++n;
        if (!q->transparent) break;
    }
    if (n == 0) return;
    // An opaque top paint is drawn alone; otherwise the collected stack is composited.
    if (!list[0]->transparent)
        list[0]->spanProc(*list[0], x0, x1);
    else
        compositeSpan(x0, x1, list, n);
}

// Spans of one sub-row arrive left to right, so runCursor only moves forward; runs are split at xs
// and xe so paints are added to exact ranges. A failed split clears the cursor, and later spans of
// that sub-row record nothing.
void Rasterizer::recordSpan(int32_t xs, int32_t xe) {
    spanStart = xe;
    if (!paintHead || xs >= xe) return;
    CoverageRun* run = runCursor;
    while (run && run->x1 <= xs) run = run->next;
    if (!run) {
        runCursor = nullptr;
        return;
    }
    // The run lies entirely right of the span; it stays the cursor for the next span.
    if (run->x0 >= xe) {
        runCursor = run;
        return;
    }
    if (run->x0 < xs) {
        run = run->split(*this, xs);
        if (!run) {
            runCursor = nullptr;
            return;
        }
    }
    while (run && run->x0 < xe) {
        if (run->x1 > xe) {
            CoverageRun* right = run->split(*this, xe);
            if (!right) {
                runCursor = nullptr;
                return;
            }
            run->addPaints(*this, paintHead);
            runCursor = right;
            return;
        }
        run->addPaints(*this, paintHead);
        run = run->next;
    }
    runCursor = run;
}

void Rasterizer::setRow(int32_t r) {
    rowY = r;
    // Bottom-up targets store row r at height - r - 1: height 100 and r 0 address stored row 99.
    row = bits + ptrdiff_t(rowBytes) * (bottomUp ? height - r - 1 : r);
    // Swapped only when error rows exist, which paint's caller state decides.
    if (errorRows[0]) {
        std::swap(errorRows[0], errorRows[1]);
        // The new current row holds the terms spread from the row above; the
        // other one collects the terms for the row below.
        std::fill(errorRows[1], errorRows[1] + errorLength * 3, 0);
    }
}

// Marks every paint of the active list inactive and empties the list.
void Rasterizer::clearActivePaints() {
    for (RasterPaint* p = paintHead; p;) {
        RasterPaint* n = p->activeNext;
        p->active = 0;
        p->linked = 0;
        p->activeNext = nullptr;
        p = n;
    }
    paintHead = paintTail = nullptr;
}

// Advances one sub-row: at scale 1 it targets the pixel row directly; otherwise it starts from one
// run covering the whole clip width. Every edge's fill rule is then applied in x order, drawing or
// recording spans, and each edge is stepped or retired.
void Rasterizer::stepRow() {
    bool record = true;
    if (scale == 1) {
        setRow(y);
    } else {
        if (!firstRun) {
            firstRun = runAllocator.alloc();
            if (firstRun) {
                // Only the header: list slots are read up to the recorded counts.
                std::memset(firstRun, 0, offsetof(CoverageRun, lists));
                firstRun->x0 = clip.xmin;
                firstRun->x1 = clip.xmax;
            }
        }
        runCursor = firstRun;
        // Without a run the sub-row records nothing, but its edges still step.
        record = firstRun != nullptr;
    }
    clearActivePaints();
    spanStart = clip.xmin;
    for (ActiveEdge* a = edgeHead; a;) {
        ActiveEdge* n = a->next;
        if (record) applyFillRule(a);
        // yEnd is exclusive, so an edge whose last row is y is retired now.
        if (y + 1 < a->yEnd)
            stepEdge(a, y + 1);
        else
            retire(a);
        a = n;
    }
}

// With only aligned vertical edges all four sub-rows cross at the same x, so one pass of fill
// rules draws a full pixel row; x never changes, so edges are only retired. With draw false (mask
// edges only) nothing visible changes and the rows are skipped.
void Rasterizer::stepRowsFast(bool draw, int32_t limit) {
    setRow(y >> 2);
    clearActivePaints();
    spanStart = clip.xmin;
    for (ActiveEdge* a = edgeHead; a;) {
        ActiveEdge* n = a->next;
        if (draw) applyFillRule(a);
        if (a->yEnd <= limit) retire(a);
        a = n;
    }
}

// Does nothing unless bound with buckets; afterwards every edge, run and active paint is released,
// so a new prepare is needed before more shapes.
void Rasterizer::paint() {
    if (!bound || !buckets) return;
    if (targetBitmap) targetBitmap->beginPaint();
    loadProc = hasBackground ? tables->load[format] : Load::white;
    // Rows are widened to whole pixels: scale 4, minY 13 and maxY 30 paint sub-rows 12 to 31.
    int32_t start = std::max(clip.ymin, floorTo(minY, scale));
    int32_t end = std::min(clip.ymax, ceilTo(maxY, scale));
    y = start;
    spanStart = clip.xmin;
    if (scale == 4) {
        while (y < end) {
            activateEdges(y);
            // Takes the fast path only with no class-2 edge active and at least four sub-rows
            // before the next bucket; scale is set to 1 meanwhile so emitSpans draws directly and
            // shifts x down.
            if (edgeClassCounts[2] == 0) {
                int32_t g = std::min(nextEdgeRow(y), end);
                if (g - y > 3) {
                    sortActiveEdges();
                    quarterPixelSpans = 1;
                    scale = 1;
                    int32_t before = y;
                    if (edgeClassCounts[1] > 0) {
                        // y stays a multiple of 4 here: y 8 and g 21 draw three pixel rows and
                        // leave y at 20.
                        for (int32_t k = (g - y) / 4; k > 0; --k) {
                            stepRowsFast(true, y + 4);
                            y += 4;
                        }
                    } else {
                        // Only mask edges are active: jumps to g rounded down to a multiple of 4,
                        // retiring edges that end by then.
                        int32_t g4 = g & ~3;
                        stepRowsFast(false, g4);
                        y = g4;
                    }
                    scale = 4;
                    quarterPixelSpans = 0;
                    // The host is pumped whenever the skip crossed a multiple of kPumpInterval
                    // sub-rows.
                    if (host && (y / kPumpInterval) != (before / kPumpInterval)) host->pumpAudio();
                    continue;
                }
            }
            // Three sub-rows are stepped, activating the next row's edges each time; the fourth
            // resolves the whole pixel row.
            for (int k = 0; k < 3; ++k) {
                sortActiveEdges();
                stepRow();
                y += 1;
                activateEdges(y);
            }
            sortActiveEdges();
            stepRow();
            resolveRowPlain();
            y += 1;
            // Run blocks are reused for the next pixel row.
            runAllocator.resetRow();
            if (y % kPumpInterval == 0 && host) host->pumpAudio();
        }
    } else {
        while (y < end) {
            activateEdges(y);
            sortActiveEdges();
            stepRow();
            // At scale 2 the pixel row is resolved after its second, odd sub-row; at scale 1
            // stepRow has already drawn the row.
            if (scale == 2 && (y & 1)) {
                resolveRowPlain();
                runAllocator.resetRow();
            }
            if (y % kPumpInterval == 0 && host) host->pumpAudio();
            y += 1;
        }
    }
    runAllocator.freeBlocks();
    firstRun = runCursor = nullptr;
    for (ActiveEdge* a = edgeHead; a;) {
        ActiveEdge* n = a->next;
        nodeAllocator.release(a);
        a = n;
    }
    edgeHead = nullptr;
    lastInserted_ = nullptr;
    std::fill(edgeClassCounts, edgeClassCounts + 4, 0);
    clearActivePaints();
    freeErrorRows();
}
