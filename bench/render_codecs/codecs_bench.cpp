// PNG decode against libpng and GIF decode against giflib on the same files:
// the test suites' files (small, many chunk and colour kinds) and larger
// synthetic images. Both sides produce 32-bit pixels.
#define _FILE_OFFSET_BITS 64
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "render/GifDecoder.h"
#include "render/PixelBuffer.h"
#include "render/PngDecoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened yields an empty vector rather than an error, because the stream
// iterator starts at its end.
Bytes readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Keeps names whose last four characters equal `suffix`, and with skipCorrupt drops names starting
// with 'x'. Sorting makes the set and its order the same on every run, whatever order readdir
// returns. A directory that cannot be opened gives an empty set.
std::vector<Bytes> readDir(const std::string& dir, const char* suffix, bool skipCorrupt) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, suffix) == 0 && !(skipCorrupt && n[0] == 'x'))
                names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<Bytes> files;
    for (auto& n : names) files.push_back(readFile(dir + "/" + n));
    return files;
}

// A photo-like picture: smooth gradients with a little noise.
std::vector<uint8_t> synthetic(int w, int h, int channels, uint32_t seed) {
    // The fixed seed gives identical pixels on every run. The uint8_t cast wraps, so on large
    // images the ramps repeat as bands. For example, channel 0 at x=10, y=5 is (10 + 15) / 5 = 5
    // plus noise 0..7. Channel 3 (alpha) also gets 128 added.
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                px[(size_t(y) * w + x) * channels + c] =
                    uint8_t((x * (c + 1) + y * (3 - c % 3)) / 5 + (rng() & 7) + (c == 3 ? 128 : 0));
    return px;
}

void writeCallback(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

Bytes encodePng(int w, int h, int colorType, int interlace) {
    // Any colour type other than RGBA is written with three channels.
    int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    auto px = synthetic(w, h, channels, 7);
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Encodes straight into `out`: libpng calls writeCallback with each run of encoded bytes,
    // using the Bytes object registered here as its io pointer.
    png_set_write_fn(png, &out, writeCallback, nullptr);
    png_set_IHDR(png, info, w, h, 8, colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(h);
    // Row pointers point into px, so px must outlive png_write_image.
    for (int y = 0; y < h; ++y) rows[y] = px.data() + size_t(y) * w * channels;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Reports all n bytes as written, since appending to the vector cannot fall short.
int gifWrite(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

Bytes encodeGif(int w, int h) {
    auto rgb = synthetic(w, h, 3, 11);
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &err);
    GifColorType colors[256];
    // Palette index i is laid out as 3 bits red, 3 green, 2 blue. Red and green levels step by 36
    // (0..252) and blue by 85 (0..255); i=0xFF gives 252,252,255.
    for (int i = 0; i < 256; ++i) colors[i] = GifColorType{uint8_t((i >> 5) * 36), uint8_t(((i >> 2) & 7) * 36), uint8_t((i & 3) * 85)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    // Screen descriptor: colour resolution 8, background index 0, and the 3-3-2 palette as the
    // global map.
    EGifPutScreenDesc(gif, w, h, 8, 0, map);
    // One non-interlaced image covering the whole screen, with no local map.
    EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> line(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // Takes the top bits of each channel in the same 3-3-2 layout. (200,100,50) gives 192
            // | 12 | 0 = 204, whose palette entry is (216,108,0).
            line[x] = GifPixelType((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
        }
        EGifPutLine(gif, line.data(), w);
    }
    EGifCloseFile(gif, &err);
    GifFreeMapObject(map);
    return out;
}

// --- our decoders --------------------------------------------------------

bool ourPng(const Bytes& f) {
    PixelBuffer pb;
    PngDecoder dec(f.data(), uint32_t(f.size()), &pb);
    // decode() runs only after readHeader() succeeds; the result goes back to runSet.
    bool ok = dec.readHeader() && dec.decode();
    benchmark::DoNotOptimize(pb.pixels);
    pb.release();
    return ok;
}

bool ourGif(const Bytes& f) {
    PixelBuffer pb;
    GifDecoder dec(f.data(), uint32_t(f.size()), &pb);
    bool ok = dec.readHeader() && dec.decode();
    benchmark::DoNotOptimize(pb.pixels);
    pb.release();
    return ok;
}

// --- the reference libraries ----------------------------------------------

struct PngRead {
    const Bytes* data;
    // Count of bytes already handed to libpng; `data` is not owned.
    size_t pos;
};

void readCallback(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    // A request past the end calls png_error, which long-jumps to the setjmp in libpngDecodeT, so
    // truncated files return false.
    if (r->pos + n > r->data->size()) png_error(png, "short");
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

// libpng to 8-bit BGRA words, the same layout as our buffers; with Premultiply
// also the premultiplication our decoder does, for the same output.
template <bool Premultiply>
bool libpngDecodeT(const Bytes& f) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngRead r{&f, 0};
    std::vector<uint32_t> pixels;
    std::vector<png_bytep> rows;
    // Every libpng error after this point, including the short-read one from readCallback, lands
    // here. The structs are destroyed and the decode counts as failed.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &r, readCallback);
    png_read_info(png, info);
    // These transforms turn every colour type into four 8-bit bytes B,G,R,A per pixel: palettes,
    // low bit depths and tRNS are expanded, 16-bit samples are cut to 8, grey is copied to RGB,
    // opaque 0xFF alpha is added where none exists, and red and blue are swapped.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    // With this set, png_read_image runs all Adam7 passes itself and hands back complete rows.
    png_set_interlace_handling(png);
    // Updated here so that the info reflects the transforms before rows are sized.
    png_read_update_info(png, info);
    uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    pixels.resize(size_t(w) * h);
    rows.resize(h);
    // Each row starts at its own run of w words; this matches the four bytes per pixel the
    // transforms produce.
    for (uint32_t y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(&pixels[size_t(y) * w]);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    if (Premultiply) {
        for (uint32_t& p : pixels) {
            uint32_t a = p >> 24;
            if (a == 255) continue;
            // Each colour byte is multiplied by alpha, then shifted right 8 (divides by 256). For
            // example, red 255 at alpha 128 becomes 127; alpha 0 zeroes all colour.
            p = a << 24 | (((p >> 16) & 0xFF) * a >> 8) << 16 | (((p >> 8) & 0xFF) * a >> 8) << 8 | ((p & 0xFF) * a >> 8);
        }
    }
    benchmark::DoNotOptimize(pixels.data());
    return true;
}
bool libpngDecode(const Bytes& f) { return libpngDecodeT<false>(f); }
bool libpngPremultiplied(const Bytes& f) { return libpngDecodeT<true>(f); }

struct GifRead {
    const Bytes* data;
    size_t pos;
};

int gifRead(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<GifRead*>(gif->UserData);
    // Never copies past the end; at the end of the data it returns fewer bytes (or 0) instead of
    // failing.
    size_t k = std::min<size_t>(size_t(n), r->data->size() - r->pos);
    std::memcpy(out, r->data->data() + r->pos, k);
    r->pos += k;
    return int(k);
}

// giflib: the first image as indices, then mapped to 32-bit colours on the screen.
bool giflibDecode(const Bytes& f) {
    GifRead r{&f, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&r, gifRead, &err);
    if (!gif) return false;
    bool ok = false;
    // The logical screen starts all 0. Only the first image is drawn into it.
    std::vector<uint32_t> screen(size_t(gif->SWidth) * gif->SHeight, 0);
    std::vector<GifPixelType> line;
    // -1 means no transparent index; a graphics control extension before the image may set one.
    int transparent = -1;
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
            // ext[0] is the block length, bit 0 of ext[1] is the transparency flag, and ext[4] is
            // the transparent index. The length test makes sure ext[4] exists.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
            // Skips the remaining sub-blocks until giflib returns a null block.
            while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK && ext) {}
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            const GifImageDesc& d = gif->Image;
            // A local colour table wins over the global one. With neither, every index maps to 0.
            ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
            uint32_t colors[256] = {};
            // The transparent index maps to 0; every other entry is opaque RGB.
            for (int i = 0; map && i < map->ColorCount; ++i)
                colors[i] = i == transparent ? 0 : 0xFF000000u | map->Colors[i].Red << 16 | map->Colors[i].Green << 8 | map->Colors[i].Blue;
            line.resize(size_t(d.Width));
            // An interlaced image arrives in four passes: every 8th row from 0, every 8th from 4,
            // every 4th from 2, then every 2nd from 1. `order` holds the screen row for each line
            // read. For a height of 10 it is 0,8,4,2,6,1,3,5,7,9.
            static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
            std::vector<int> order;
            if (d.Interlace) {
                for (int p = 0; p < 4; ++p)
                    for (int y = kStart[p]; y < d.Height; y += kStep[p]) order.push_back(y);
            } else {
                for (int y = 0; y < d.Height; ++y) order.push_back(y);
            }
            // ok becomes true only once an image descriptor has been read, so a file without an
            // image returns false.
            ok = true;
            for (int y : order) {
                if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) {
                    ok = false;
                    break;
                }
                int sy = d.Top + y;
                // Rows and columns past the screen edge are still read, which keeps the stream in
                // step, but are not stored.
                if (sy >= gif->SHeight) continue;
                uint32_t* out = &screen[size_t(sy) * gif->SWidth];
                for (int x = 0; x < d.Width && d.Left + x < gif->SWidth; ++x) out[d.Left + x] = colors[line[x]];
            }
            // Stops after the first image; later frames are neither decoded nor timed.
            break;
        }
    }
    benchmark::DoNotOptimize(screen.data());
    DGifCloseFile(gif, &err);
    return ok;
}

// --- benchmarks -------------------------------------------------------------

const std::vector<Bytes>& pngSuite() {
    // Each set is loaded once, on first use. That use is when the argument for runSet is built, so
    // loading falls outside the timed loop. PNG names starting with 'x' are skipped; GIF names are
    // not.
    static auto files = readDir(std::string(TESSARY_TESTDATA) + "/pngsuite", ".png", true);
    return files;
}
const std::vector<Bytes>& gifSuite() {
    static auto files = readDir(std::string(TESSARY_TESTDATA) + "/gifsuite", ".gif", false);
    return files;
}
const Bytes& bigRgb() {
    // The large images are 1024x768 with fixed seeds, so every run decodes the same bytes.
    static Bytes f = encodePng(1024, 768, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE);
    return f;
}
const Bytes& bigRgba() {
    static Bytes f = encodePng(1024, 768, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE);
    return f;
}
const Bytes& bigInterlaced() {
    static Bytes f = encodePng(1024, 768, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7);
    return f;
}
const Bytes& bigGif() {
    static Bytes f = encodeGif(1024, 768);
    return f;
}

// Input sizes are summed once. Each iteration decodes every file in order, and a failed decode
// does not stop the loop. Throughput counts compressed input bytes: 3 iterations over a 100 KB set
// report 300 KB.
template <bool (*Decode)(const Bytes&)>
void runSet(benchmark::State& state, const std::vector<Bytes>& files) {
    size_t bytes = 0;
    for (auto& f : files) bytes += f.size();
    for (auto _ : state)
        for (auto& f : files) benchmark::DoNotOptimize(Decode(f));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_PngSuite_Ours(benchmark::State& s) { runSet<ourPng>(s, pngSuite()); }
void BM_PngSuite_Libpng(benchmark::State& s) { runSet<libpngDecode>(s, pngSuite()); }
// The braces build a one-file set that copies the encoded bytes before runSet's timed loop starts.
void BM_PngRgb1024_Ours(benchmark::State& s) { runSet<ourPng>(s, {bigRgb()}); }
void BM_PngRgb1024_Libpng(benchmark::State& s) { runSet<libpngDecode>(s, {bigRgb()}); }
void BM_PngRgba1024_Ours(benchmark::State& s) { runSet<ourPng>(s, {bigRgba()}); }
void BM_PngRgba1024_Libpng(benchmark::State& s) { runSet<libpngDecode>(s, {bigRgba()}); }
// Premultiplied variants give libpng the same output work as our decoder on images with alpha.
void BM_PngRgba1024_LibpngPremultiplied(benchmark::State& s) { runSet<libpngPremultiplied>(s, {bigRgba()}); }
void BM_PngInterlaced1024_Ours(benchmark::State& s) { runSet<ourPng>(s, {bigInterlaced()}); }
void BM_PngInterlaced1024_Libpng(benchmark::State& s) { runSet<libpngDecode>(s, {bigInterlaced()}); }
void BM_PngInterlaced1024_LibpngPremultiplied(benchmark::State& s) { runSet<libpngPremultiplied>(s, {bigInterlaced()}); }
void BM_GifSuite_Ours(benchmark::State& s) { runSet<ourGif>(s, gifSuite()); }
void BM_GifSuite_Giflib(benchmark::State& s) { runSet<giflibDecode>(s, gifSuite()); }
void BM_Gif1024_Ours(benchmark::State& s) { runSet<ourGif>(s, {bigGif()}); }
void BM_Gif1024_Giflib(benchmark::State& s) { runSet<giflibDecode>(s, {bigGif()}); }

BENCHMARK(BM_PngSuite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngSuite_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgb1024_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgb1024_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgba1024_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgba1024_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgba1024_LibpngPremultiplied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngInterlaced1024_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngInterlaced1024_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngInterlaced1024_LibpngPremultiplied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifSuite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifSuite_Giflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif1024_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif1024_Giflib)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
