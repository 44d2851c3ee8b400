// Turns quadratic segments into monotonic rasteriser edges: pieces running
// top to bottom, at most 256 units tall (and, for newer content, wide),
// inside the 16-bit coordinate range, with winding, paints and fill rule.
#pragma once
#include <cstdint>

#include "playercore/geometry.h"
#include "raster/RasterEdge.h"
#include "render/CurveSegment.h"

// What the edge builder reads of the display list being drawn.
struct EdgeTarget {
    bool printMode = false;
};

class EdgeBuilder {
public:
    // Stores the pool, display list and list head, reads the content version
    // and clears the per-shape settings.
    void init(RasterEdgePool* pool, int contentVersion, const EdgeTarget* displayList, RasterEdge** edgeList);
    void addCurve(const CurveSegment& seg);

    int32_t contentVersion = 0;
    int32_t flags = 0;  // bit 0 measure only; bit 1 / bit 2 widen the second / first coverage rectangle
    Matrix2D matrix;
    uint8_t hasMatrix = 0;
    const EdgeTarget* displayList = nullptr;
    RasterEdgePool* pool = nullptr;
    RasterPaint* paintA = nullptr;
    RasterPaint* paintB = nullptr;
    uint8_t fillRule = 0;
    int16_t lineWidth = 0;
    RasterEdge** edgeList = nullptr;
    int32_t depth = 0;

private:
    void addSplit(const CurveSegment& a, const CurveSegment& b);
    void measure(const CurveSegment& s);
};
