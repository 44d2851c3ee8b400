// Monotonic edges of the rasteriser and the pool they are taken from.
#pragma once
#include <cstdint>

#include "raster/FixedPool.h"

struct RasterPaint;
struct CurveSegment;

// One piece of an outline, monotonic in y (top to bottom), in sub-pixels.
struct RasterEdge {
    RasterEdge* next = nullptr;        // link in the builder's list
    RasterEdge* bucketNext = nullptr;  // link in the rasteriser's start-row bucket
    RasterPaint* paintA = nullptr;
    RasterPaint* paintB = nullptr;
    int16_t x0 = 0, y0 = 0;
    int16_t cx = 0, cy = 0;
    int16_t x1 = 0, y1 = 0;
    uint8_t isStraight = 0;
    uint8_t fillRule = 0;  // 0 two-style, 1 even-odd, 2 non-zero
    int8_t direction = 0;  // +1 downward as given, -1 reversed
    int16_t lineWidth = 0;

    // Copies the six coordinates (truncated to 16 bits) and the straight flag.
    void setFromSegment(const CurveSegment& s);
};

// The pool edges are taken from, reused from frame to frame.
class RasterEdgePool : public FixedPool<RasterEdge, 128> {
public:
    // Gives every edge of a list (linked through next) back to the pool.
    void releaseList(RasterEdge* head) {
        while (head) {
            RasterEdge* n = head->next;
            release(head);
            head = n;
        }
    }
};
