// Test fixtures for the rasteriser: a host double, pixel surfaces of every
// format, path helpers and PNG output of scenes that fail to match.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "raster/EdgeBuilder.h"
#include "raster/Rasterizer.h"
#include "raster/Stroker.h"

// Host double: builds gradient ramps itself, counts audio pumps and fatal
// errors.
class FakeHost : public RasterHost {
public:
    int version = 10;
    bool floatMatrices = false;
    int pumps = 0;
    int fatalErrors = 0;
    int rampsHeld = 0;

    int contentVersion() override { return version; }
    bool usesFloatMatrices() override { return floatMatrices; }
    void reportFatalError() override { ++fatalErrors; }
    void pumpAudio() override { ++pumps; }
    const uint8_t* acquireRamp(const GradientRecord& g) override;
    void releaseRamp(const uint8_t* ramp) override;
};

// Pixel memory of one surface format, with a palette for formats 0-3.
struct Surface {
    int width, height, format;
    bool bottomUp = false;
    std::vector<uint8_t> memory;
    int rowBytes;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> inverse;
    RasterPalette palette;

    Surface(int w, int h, int fmt, bool bottomUp = false);
    RasterTarget target();
    void fill(uint32_t argb);  // for 32-bit formats: the raw word
    uint8_t* rowPtr(int y);
    // The pixel as 0xAARRGGBB (palette formats through the colour table).
    uint32_t pixel(int x, int y);
    uint32_t raw(int x, int y);  // stored value: index, 16-bit word or 32-bit word
    void setPalette(const std::vector<uint32_t>& colours);
    // Writes the surface as an RGBA PNG.
    bool writePng(const std::string& path);
};

// The nearest-colour inverse table of a palette (sum of channel differences
// from each cell's representative level; ties keep the lower index).
std::vector<uint8_t> buildInverse(const std::vector<uint32_t>& colours);

// Builds edges from a polygon or path, in sub-pixel units.
struct PathBuilder {
    RasterEdgePool pool;
    RasterEdge* edges = nullptr;
    EdgeBuilder builder;
    int version;

    explicit PathBuilder(int contentVersion = 10);
    ~PathBuilder();
    void begin(RasterPaint* a, RasterPaint* b, uint8_t fillRule);
    void line(int x0, int y0, int x1, int y1);
    void curve(int x0, int y0, int cx, int cy, int x1, int y1);
    // Closed polygon of points (x, y pairs).
    void polygon(const std::vector<int>& xy);
    void rect(int x0, int y0, int x1, int y1);  // clockwise
    RasterEdge* take();
    int count() const;
};

// Compares the surface with expected 0xAARRGGBB pixels (or raw values);
// on a mismatch writes both as PNGs into the test output folder and returns
// a description of the first differences.
std::string compareScene(const std::string& name, Surface& s, const std::vector<uint32_t>& expected,
                         bool raw = false);
std::string outputFolder();
