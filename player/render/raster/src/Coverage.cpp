// Anti-aliasing: coverage runs recorded per sub-row and resolved into pixels,
// compositing of transparent paints and blend groups.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "raster/Rasterizer.h"

namespace {

// Channel sums weighted by coverage. `resolveRowPlain` shifts them back down to one pixel.
struct Acc {
    uint32_t b = 0, g = 0, r = 0, a = 0;
    void add(const WorkPixel& c, uint32_t k) {
        b += c.b * k;
        g += c.g * k;
        r += c.r * k;
        a += c.a * k;
    }
};

// A paint that is itself of mask kind is never drawn. Any other paint is hidden when a mask in its
// chain, up to null or `kMaskChainEnd`, is inactive.
bool maskHidden(const RasterPaint* p) {
    if (!p->mask) return false;
    if (p->kind == kPaintMask) return true;
    for (const RasterPaint* m = p->mask; m && m != kMaskChainEnd; m = m->mask)
        if (!m->active) return true;
    return false;
}

void fill(WorkPixel* buf, const WorkPixel& c, int n) {
    for (int i = 0; i < n; ++i) buf[i] = c;
}

} // namespace

// ---- runs ------------------------------------------------------------------

CoverageRun* CoverageRun::split(Rasterizer& r, int32_t x) {
    // On allocation failure this returns null and leaves the run unchanged.
    CoverageRun* right = r.runAllocator.alloc();
    if (!right) return nullptr;
    // A transparent run copies each slot's whole paint list. Otherwise `addPaints` stopped each
    // list at its first opaque paint, so one entry per slot is enough.
    if (transparent) {
        std::memcpy(right, this, offsetof(CoverageRun, lists));
        for (int k = 0; k < count && k < 4; ++k)
            std::memcpy(right->lists[k], lists[k], sizeof(RasterPaint*) * paintCount[k]);
    } else {
        std::memcpy(right, this, offsetof(CoverageRun, lists));
        for (int k = 0; k < count && k < 4; ++k) right->lists[k][0] = lists[k][0];
    }
    // The run keeps [x0, x), the new run takes [x, x1) and is linked right after it.
    right->x0 = x;
    right->x1 = x1;
    right->next = next;
    x1 = x;
    next = right;
    return right;
}

// Records in slot `count` the paints visible in one more sub-row, at most 4 slots. It walks the
// active list from the top down, skips hidden paints, and stops after the first opaque one because
// nothing beneath it can show.
void CoverageRun::addPaints(Rasterizer& r, RasterPaint* head) {
    int k = count;
    if (k >= 4) return;
    int a = 0;
    for (RasterPaint* p = head; p; p = p->activeNext) {
        if (maskHidden(p)) continue;
        // Full lists: later paints overwrite the last slot (12 slots for
        // content of version 7 and older, 24 from version 8).
        if ((a > 11 && r.contentVersion <= 7) || a > 23) --a;
        lists[k][a] = p;
        // `differ` is set as soon as this sub-row's list departs from slot 0 in length or in any
        // entry, so that `pixelColour` evaluates slots separately.
        if (k > 0 && (a >= paintCount[0] || lists[0][a] != p)) differ = 1;
        if (p->kind != kPaintSolid) varying = 1;
        ++a;
        // The first opaque paint ends the list; only the transparent paints above it are kept.
        if (!p->transparent) break;
        if (p->kind == kPaintGlyphSubpixel) {
            grouped = 1;
            r.groupsUsed = 1;
        }
        if (p->groupStack) grouped = 1;
        transparent = 1;
    }
    // If every paint was hidden, `count` is not advanced and this sub-row adds no coverage.
    if (a == 0) return;
    paintCount[k] = uint8_t(a);
    if (k > 0 && a != paintCount[0]) differ = 1;
    count += 1;
}

// Returns the sum over the run's sub-row slots, not their average. When no slot differs, the last
// slot is evaluated once and weighted by `count`. Opaque non-solid paints are forced to alpha 255.
WorkPixel CoverageRun::pixelColour(Rasterizer& r, int32_t x, int32_t rowIndex) {
    Acc sum;
    if (!transparent) {
        if (differ) {
            for (int k = 0; k < count; ++k) {
                WorkPixel c = lists[k][0]->colourAt(x, rowIndex);
                if (lists[k][0]->kind != kPaintSolid) c.a = 255;
                sum.add(c, 1);
            }
        } else {
            WorkPixel c = lists[count - 1][0]->colourAt(x, rowIndex);
            if (lists[count - 1][0]->kind != kPaintSolid) c.a = 255;
            sum.add(c, uint32_t(count));
        }
    } else {
        // Lists are composited from their bottom entry upward, each paint placed over the result
        // so far.
        int first = differ ? 0 : count - 1;
        for (int k = count - 1; k >= first; --k) {
            RasterPaint** list = lists[k];
            int n = paintCount[k];
            WorkPixel c;
            if (grouped) {
                // A grouped list starts from the destination pixel itself, because group blend
                // modes need what lies beneath.
                r.loadProc(r, x, x + 1, &c);
                int i = n - 1;
                while (i >= 0) {
                    RasterPaint* p = list[i];
                    if (p->groupStack) {
                        // `compositeGroup` returns how many entries it left unconsumed, so the
                        // next paint to draw is one below that.
                        i = r.compositeGroup(list, i + 1, x, x + 1, &c, -1) - 1;
                        continue;
                    }
                    if (p->kind == kPaintGlyphSubpixel || p->kind == kPaintGlyphGrey)
                        p->colourProc(*p, x, x + 1, &c);
                    else
                        ColorOps::overPixel(p->colourAt(x, rowIndex), c);
                    --i;
                }
            } else {
                c = list[n - 1]->colourAt(x, rowIndex);
                for (int i = n - 2; i >= 0; --i) ColorOps::overPixel(list[i]->colourAt(x, rowIndex), c);
            }
            sum.add(c, differ ? 1 : uint32_t(count));
        }
    }
    return WorkPixel{uint16_t(sum.b), uint16_t(sum.g), uint16_t(sum.r), uint16_t(sum.a)};
}

// ---- resolving a pixel row -------------------------------------------------

void Rasterizer::writePixel(int32_t x, const WorkPixel& c) {
    // Opaque pixels on 16-bit and 32-bit targets are packed straight into the row. Example for
    // 565: r=255, g=128, b=0 gives 31<<11 | 32<<5 | 0 = 0xFC00.
    if ((c.a & 0xFF) == 255) {
        unsigned r = c.r & 0xFF, g = c.g & 0xFF, b = c.b & 0xFF;
        switch (format) {
        case SurfaceFormat::kRgb555:
            reinterpret_cast<uint16_t*>(row)[x] = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
            return;
        case SurfaceFormat::kRgb565:
            reinterpret_cast<uint16_t*>(row)[x] = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
            return;
        case SurfaceFormat::kRgb32:
        case SurfaceFormat::kArgb32:
            reinterpret_cast<uint32_t*>(row)[x] = 0xFF000000u | r << 16 | g << 8 | b;
            return;
        default:
            storeProc(*this, x, x + 1, &c);
            return;
        }
    }
    // Partially covered pixels are read, composited over, and written back.
    WorkPixel d;
    loadProc(*this, x, x + 1, &d);
    ColorOps::overPixel(c, d);
    storeProc(*this, x, x + 1, &d);
}

// Works in chunks of `kSpanChunk` so the stack buffer is never exceeded.
void Rasterizer::blendSpan(int32_t x0, int32_t x1, const WorkPixel* colours) {
    WorkPixel buf[kSpanChunk];
    while (x0 < x1) {
        int n = std::min(x1 - x0, kSpanChunk);
        loadProc(*this, x0, x0 + n, buf);
        ColorOps::compositeOver(colours, buf, n);
        storeProc(*this, x0, x0 + n, buf);
        x0 += n;
        colours += n;
    }
}

// `y` counts sub-rows and run x values are in sub-pixel columns, `scale` of each per pixel (a
// shift of 2 for scale 4, otherwise 1). Full pixels are drawn as spans. Pixels cut by a run
// boundary build up their coverage in `acc`, and `flush` writes them.
void Rasterizer::resolveRowPlain() {
    const int shift = scale == 4 ? 2 : 1;
    const int32_t fracMask = scale - 1;
    // The full weight of a pixel is scale * scale: the `pixelColour` sum over the sub-rows times
    // the number of covered columns. Example at scale 4: two runs of 2 columns over 4 sub-rows of
    // an opaque white give 1020*2 + 1020*2 = 4080, and >> 4 gives 255.
    const int accShift = scale == 4 ? 4 : 2;
    setRow(y >> shift);
    CoverageRun* run = firstRun;
    firstRun = runCursor = nullptr;
    Acc acc;
    // This column is one that no run maps to, so the first real pixel starts a fresh accumulation.
    int32_t pending = -32000;
    auto flush = [&] {
        // A pixel that gathered no alpha is not written.
        if ((acc.a) != 0) {
            WorkPixel c{uint16_t((acc.b >> accShift) & 0xFF), uint16_t((acc.g >> accShift) & 0xFF),
                        uint16_t((acc.r >> accShift) & 0xFF), uint16_t((acc.a >> accShift) & 0xFF)};
            writePixel(pending, c);
        }
        acc = Acc();
    };
    // Several runs that meet inside one pixel add into the same `acc`. Moving to another pixel
    // first writes the previous one.
    auto makePending = [&](int32_t px) {
        if (pending != px) {
            flush();
            pending = px;
        }
    };
    WorkPixel colours[kSpanChunk];
    for (; run; run = run->next) {
        if (run->count <= 0) continue;
        int32_t px0 = run->x0 >> shift, f0 = run->x0 & fracMask;
        int32_t px1 = run->x1 >> shift, f1 = run->x1 & fracMask;
        // When the run starts and ends inside one pixel, its weight is the number of columns it
        // covers.
        if (px0 == px1) {
            makePending(px0);
            acc.add(run->pixelColour(*this, px0, rowY), uint32_t(f1 - f0));
            continue;
        }
        WorkPixel colour{};
        bool have = false;
        // The leading partial pixel is weighted by the columns from f0 to the pixel's end. Its
        // colour is kept so the trailing pixel can reuse it.
        if (f0 != 0) {
            makePending(px0);
            colour = run->pixelColour(*this, px0, rowY);
            have = true;
            acc.add(colour, uint32_t(scale - f0));
            ++px0;
        }
        if (px0 < px1) {
            // If every sub-row is covered by the same paints, the span is fully covered and is
            // drawn directly, with no averaging.
            if (!run->differ && run->count == scale) {
                if (run->transparent)
                    compositeSpan(px0, px1, run->lists[0], run->paintCount[0]);
                else
                    run->lists[0][0]->spanProc(*run->lists[0][0], px0, px1);
            } else {
                // `reduce` turns a sum over `count` sub-rows into an average out of `scale`, so
                // partial vertical coverage lowers alpha. Example at scale 4: count 2 of an opaque
                // colour gives 510 >> 2 = 127.
                const int divShift = scale >> 1;
                auto reduce = [&](const WorkPixel& c) {
                    return WorkPixel{uint16_t((c.b >> divShift) & 0xFF), uint16_t((c.g >> divShift) & 0xFF),
                                     uint16_t((c.r >> divShift) & 0xFF), uint16_t((c.a >> divShift) & 0xFF)};
                };
                WorkPixel once{};
                bool onceMade = false;
                for (int32_t x = px0; x < px1;) {
                    int n = std::min(px1 - x, kSpanChunk);
                    for (int i = 0; i < n; ++i) {
                        // A run of solid paints only has the same colour at every x, so that
                        // colour is computed once.
                        if (run->varying) {
                            colours[i] = reduce(run->pixelColour(*this, x + i, rowY));
                        } else {
                            if (!onceMade) {
                                once = reduce(run->pixelColour(*this, x + i, rowY));
                                onceMade = true;
                            }
                            colours[i] = once;
                        }
                    }
                    // Fully covered opaque colours replace the destination; anything else is
                    // blended over it.
                    if (run->count == scale && !run->transparent)
                        storeProc(*this, x, x + n, colours);
                    else
                        blendSpan(x, x + n, colours);
                    x += n;
                }
            }
        }
        if (f1 != 0) {
            makePending(px1);
            // The trailing partial pixel needs a new colour only when colours vary along x or none
            // was computed for the leading pixel.
            if (run->varying || !have) colour = run->pixelColour(*this, px1, rowY);
            acc.add(colour, uint32_t(f1));
        }
    }
    // The last partial pixel of the row is still pending here.
    flush();
}

// ---- compositing -----------------------------------------------------------

void Rasterizer::compositeSpan(int32_t x0, int32_t x1, RasterPaint** paints, int32_t count) {
    // `paints` is ordered top first, and each chunk is built from the bottom entry up.
    if (count <= 0) return;
    WorkPixel buf[kSpanChunk];
    while (x0 < x1) {
        int n = std::min(x1 - x0, kSpanChunk);
        RasterPaint* bottom = paints[count - 1];
        int start;
        // These bottom paints draw onto what is already there, so the destination pixels are
        // loaded first.
        if (bottom->transparent || bottom->groupStack || bottom->kind == kPaintGlyphSubpixel) {
            loadProc(*this, x0, x0 + n, buf);
            start = count - 1;
        } else if (bottom->kind == kPaintSolid) {
            WorkPixel c = bottom->colour;
            int i = count - 2;
            while (i >= 0 && paints[i]->kind == kPaintSolid && !paints[i]->groupStack) {
                ColorOps::overPixel(paints[i]->colour, c);
                --i;
            }
            fill(buf, c, n);
            start = i;
        } else {
            // Any other opaque bottom paint writes its own colours into `buf` when its colour
            // procedure runs.
            start = count - 1;
        }
        int i = start;
        while (i >= 0) {
            RasterPaint* p = paints[i];
            if (p->groupStack) {
                // A group consumes several entries at once; drawing resumes below the ones it
                // left.
                i = compositeGroup(paints, i + 1, x0, x0 + n, buf, -1) - 1;
                continue;
            }
            p->colourProc(*p, x0, x0 + n, buf);
            --i;
        }
        storeProc(*this, x0, x0 + n, buf);
        x0 += n;
    }
}

// Draws, onto `buf`, the paints from index count-1 downward that share the group `layer` at level
// max(entry, 0), and returns how many paints remain. `entry` is the level already being
// composited, -1 at top level. Nested groups are composited into a zeroed buffer by recursion and
// then blended in with their mode.
int32_t Rasterizer::compositeGroup(RasterPaint** paints, int32_t count, int32_t x0, int32_t x1, WorkPixel* buf,
                                   int32_t entry) {
    const int32_t base = std::max(entry, 0);
    RasterPaint* first = paints[count - 1];
    if (!first->groupStack || first->groupStack->depth <= base) {
        // Not part of a group at this level: a plain paint.
        first->colourProc(*first, x0, x1, buf);
        return count - 1;
    }
    const uint16_t key = first->groupStack->layer[base];
    const int n = x1 - x0;
    while (count > 0) {
        RasterPaint* p = paints[count - 1];
        BlendGroupStack* st = p->groupStack;
        if (!st || st->depth <= base || st->layer[base] != key) break;
        int e = entry + 1;
        while (e < st->depth && st->blendMode[e] == 1) ++e;
        if (e >= st->depth) {
            // Directly inside the group at this level: drawn normally.
            p->colourProc(*p, x0, x1, buf);
            --count;
            continue;
        }
        const int mode = st->blendMode[e];
        // At top level a paint is consumed without drawing when any level from `e` upward has
        // blend mode 11 or 12.
        if (entry == -1) {
            bool dropped = false;
            for (int k = e; k < st->depth; ++k)
                if (st->blendMode[k] == 11 || st->blendMode[k] == 12) dropped = true;
            if (dropped) {
                --count;
                continue;
            }
        }
        RasterPaint* q = count >= 2 ? paints[count - 2] : nullptr;
        // If the next paint shares the layer at level `e`, the two belong to one nested group,
        // which must be composited on its own before it is blended.
        if (q && q->groupStack && q->groupStack->depth > e && q->groupStack->layer[e] == st->layer[e]) {
            WorkPixel sub[kSpanChunk];
            std::memset(sub, 0, sizeof(WorkPixel) * size_t(n));
            int32_t left = compositeGroup(paints, count, x0, x1, sub, e);
            if (left >= count) left = count - 1;  // always make progress
            uint8_t savedCursor = st->cursor;
            // With the high bit clear, `nextLookup` yields only the transform of level `e`. The
            // cursor is restored afterwards because the stack is shared by the group's paints.
            st->cursor = uint8_t(e);
            int counter = 0;
            while (ColorLookup* l = st->nextLookup(counter)) ColorLookup::apply(*l, sub, n);
            st->cursor = savedCursor;
            ColorOps::blendModeSpan(sub, buf, n, mode, false);
            count = left;
        } else {
            uint8_t savedTransparent = p->transparent;
            uint8_t savedCursor = st->cursor;
            // A lone paint carries the mode itself. Through `transparent` (>= 2 means blend) and
            // the cursor's high bit, `deliver` applies every transform from `e` upward and then
            // blends. Both fields are put back after the draw.
            p->transparent = uint8_t(mode < 2 ? 1 : mode);
            st->cursor = uint8_t(e | 0x80);
            p->colourProc(*p, x0, x1, buf);
            p->transparent = savedTransparent;
            st->cursor = savedCursor;
            --count;
        }
    }
    return count;
}

// ---- blend group stacks ----------------------------------------------------

bool BlendGroupStack::push(uint8_t mode, const ColorXform* xform) {
    // Returns false once `kMaxDepth` levels exist. A new level starts with layer 0 and no
    // transform.
    if (depth >= kMaxDepth) return false;
    blendMode[depth] = mode;
    layer[depth] = 0;
    transform[depth] = nullptr;
    ++depth;
    if (xform) setTransform(depth - 1, xform);
    return true;
}

void BlendGroupStack::pop() {
    if (depth == 0) return;
    // The popped level's transform and lookup are freed.
    dropTransform(depth - 1);
    --depth;
}

// Deep copy of the levels. Only each transform's `xform` is copied, never the source's lookup. A
// failed allocation leaves that level without a transform.
void BlendGroupStack::copyFrom(const BlendGroupStack& o) {
    clear();
    depth = o.depth;
    cursor = o.cursor;
    for (int i = 0; i < kMaxDepth; ++i) {
        layer[i] = o.layer[i];
        blendMode[i] = o.blendMode[i];
        transform[i] = nullptr;
        if (i < o.depth && o.transform[i]) {
            transform[i] = new (std::nothrow) Entry;
            if (transform[i]) transform[i]->xform = o.transform[i]->xform;
        }
    }
}

// A null `xform` drops the level's entry. Otherwise the old lookup is deleted, since it was built
// from the previous values, and `ensureLookup` builds a new one on demand.
void BlendGroupStack::setTransform(int index, const ColorXform* xform) {
    if (index < 0 || index >= kMaxDepth) return;
    if (!xform) {
        dropTransform(index);
        return;
    }
    if (!transform[index]) transform[index] = new (std::nothrow) Entry;
    if (!transform[index]) return;
    delete transform[index]->lookup;
    transform[index]->lookup = nullptr;
    transform[index]->xform = *xform;
}

void BlendGroupStack::dropTransform(int index) {
    if (index < 0 || index >= kMaxDepth || !transform[index]) return;
    delete transform[index]->lookup;
    delete transform[index];
    transform[index] = nullptr;
}

// Unlike `clear`, this only forgets the pointers of the current levels; nothing is deleted.
void BlendGroupStack::clearTransforms() {
    for (int i = 0; i < depth; ++i) transform[i] = nullptr;
}

void BlendGroupStack::clear() {
    for (int i = 0; i < kMaxDepth; ++i) dropTransform(i);
}

// Lookups are built lazily on first use and then cached in the entry. An identity transform yields
// null, so the caller applies nothing. Alpha-only transforms use mode 3, all others mode 1, which
// unpremultiplies.
ColorLookup* BlendGroupStack::ensureLookup(int index) {
    if (index < 0 || index >= depth || !transform[index]) return nullptr;
    Entry& e = *transform[index];
    if (e.xform.flags == 0) return nullptr;
    if (!e.lookup) {
        e.lookup = new (std::nothrow) ColorLookup;
        if (!e.lookup) return nullptr;
        e.lookup->buildTables(e.xform);
        e.lookup->mode = e.xform.isAlphaOnly() ? 3 : 1;
    }
    return e.lookup;
}

// The low 7 bits of `cursor` give the base level. When bit 0x80 is set, successive calls return
// the lookup of each level from the base up to `depth`, skipping levels with none. Otherwise only
// the base level's lookup is returned, once. `counter` must start at 0 and records the position
// relative to the base.
ColorLookup* BlendGroupStack::nextLookup(int& counter) {
    int base = cursor & 0x7F;
    if (cursor & 0x80) {
        for (int i = base + counter; i < depth; ++i) {
            if (transform[i]) {
                counter = i - base + 1;
                if (ColorLookup* l = ensureLookup(i)) return l;
            }
        }
        counter = depth - base;
        return nullptr;
    }
    if (counter > 0) return nullptr;
    counter = 1;
    return ensureLookup(base);
}
