// Helpers of the decoder tests: files, a reference PNG decode through libpng,
// and a small GIF writer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testimg {

std::vector<uint8_t> readFile(const std::string& path);
std::vector<std::string> listDir(const std::string& dir, const std::string& suffix);

// A PNG decoded by libpng to 8-bit straight RGBA words 0xAARRGGBB: palette
// and low depths expanded, tRNS turned into alpha, 16-bit samples cut to their
// high byte, no gamma applied. gamma is the gAMA value (0 when absent).
struct RefImage {
    bool ok = false;
    int width = 0, height = 0;
    uint32_t gamma = 0;
    std::vector<uint32_t> pixels;
};
RefImage decodeWithLibpng(const std::vector<uint8_t>& file);

// GIF code stream of literal codes only (the decoder still grows its table),
// split into sub-blocks and terminated. With clears, a clear code is sent
// before the table would overflow.
std::vector<uint8_t> gifLiteralStream(const std::vector<uint8_t>& indices, int minCodeSize, bool clears = true);

struct GifSpec {
    int screenW = 1, screenH = 1;
    int background = 0;
    std::vector<uint32_t> global;  // 0xRRGGBB; size a power of two, or empty
    int transparent = -1;          // graphic control block when >= 0
    int left = 0, top = 0, width = 1, height = 1;
    bool interlaced = false;
    std::vector<uint32_t> local;
    std::vector<uint8_t> indices;
    int minCodeSize = 2;
};
std::vector<uint8_t> makeGif(const GifSpec& desc);

} // namespace testimg
