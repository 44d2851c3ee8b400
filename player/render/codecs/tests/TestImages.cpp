// Directory listing needs 64-bit inode numbers on 32-bit builds.
#define _FILE_OFFSET_BITS 64
#include "TestImages.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>

namespace testimg {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> listDir(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // The name must be strictly longer than the suffix, so an entry consisting only of the
            // suffix is skipped.
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    // readdir returns entries in no fixed order. Sorting keeps the test order, and FuzzReplay's
    // every-nth choice, the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
struct MemRead {
    const std::vector<uint8_t>* data;
    size_t pos;
};
void readCallback(png_structp png, png_bytep out, png_size_t n) {
    auto* m = static_cast<MemRead*>(png_get_io_ptr(png));
    // png_error jumps to the setjmp in decodeWithLibpng, so a short file fails there instead of
    // reading past the vector.
    if (m->pos + n > m->data->size()) png_error(png, "short");
    std::memcpy(out, m->data->data() + m->pos, n);
    m->pos += n;
}
} // namespace

RefImage decodeWithLibpng(const std::vector<uint8_t>& file) {
    RefImage img;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemRead m{&file, 0};
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        img.ok = false;
        return img;
    }
    png_set_read_fn(png, &m, readCallback);
    png_read_info(png, info);
    img.width = int(png_get_image_width(png, info));
    img.height = int(png_get_image_height(png, info));
    png_fixed_point g = 0;
    if (png_get_gAMA_fixed(png, info, &g)) img.gamma = uint32_t(g);
    // Together these transforms give four bytes per pixel for every colour type and depth. That is
    // why each row pointer can aim straight at a row of 32-bit words.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);  // bytes blue, green, red, alpha: little-endian 0xAARRGGBB
    // With interlace handling on, png_read_image runs every pass into full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    img.pixels.assign(size_t(img.width) * img.height, 0);
    rows.resize(size_t(img.height));
    for (int y = 0; y < img.height; ++y) rows[y] = reinterpret_cast<png_bytep>(&img.pixels[size_t(y) * img.width]);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    img.ok = true;
    return img;
}

namespace {
// The number of bits needed to hold v: 4 gives 3, 3 gives 2, 0 gives 0.
int bitLength(int v) {
    int n = 0;
    while (v) ++n, v >>= 1;
    return n;
}
} // namespace

std::vector<uint8_t> gifLiteralStream(const std::vector<uint8_t>& indices, int m, bool clears) {
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int bits = 0;
    // Codes are packed least significant bit first: whole bytes leave from the bottom of acc as
    // soon as 8 bits are ready.
    auto emit = [&](int code, int width) {
        acc |= uint32_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            bytes.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    const int clear = 1 << m;
    int j = 0;
    emit(clear, m + 1);
    for (uint8_t v : indices) {
        // With clears on, a 12-bit clear is sent once the next table entry, clear + 1 + j, would
        // reach 4096, and the count restarts.
        if (clears && clear + 1 + j >= 4096) {
            emit(clear, 12);
            j = 0;
        }
        // The width tracks the next table entry, capped at 12 bits. For example, with m = 2 the
        // clear is 4: the first literal uses bitLength(5) = 3 bits, and the fourth uses
        // bitLength(8) = 4.
        emit(v, std::min(12, bitLength(clear + 1 + j)));
        ++j;
    }
    emit(clear + 1, std::min(12, bitLength(clear + 1 + j)));
    // Any remaining bits go out as one final partial byte.
    if (bits) bytes.push_back(uint8_t(acc));
    std::vector<uint8_t> out;
    out.push_back(uint8_t(m));
    // The stream is the code-size byte, then sub-blocks of at most 255 bytes each preceded by its
    // length, then a zero-length block.
    for (size_t i = 0; i < bytes.size(); i += 255) {
        size_t n = std::min<size_t>(255, bytes.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), bytes.begin() + i, bytes.begin() + i + n);
    }
    out.push_back(0);
    return out;
}

namespace {
void put16(std::vector<uint8_t>& v, int x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
int sizeBits(size_t n) {
    int b = 0;
    while ((2u << b) < n) ++b;
    return b;
}
void putTable(std::vector<uint8_t>& v, const std::vector<uint32_t>& t) {
    for (uint32_t c : t) {
        v.push_back(uint8_t(c >> 16));
        v.push_back(uint8_t(c >> 8));
        v.push_back(uint8_t(c));
    }
}
} // namespace

std::vector<uint8_t> makeGif(const GifSpec& s) {
    std::vector<uint8_t> v = {'G', 'I', 'F', '8', '9', 'a'};
    put16(v, s.screenW);
    put16(v, s.screenH);
    v.push_back(uint8_t(s.global.empty() ? 0 : 0x80 | sizeBits(s.global.size())));
    v.push_back(uint8_t(s.background));
    v.push_back(0);
    putTable(v, s.global);
    if (s.transparent >= 0) {
        // Graphic control extension: introducer 0x21, label 0xF9, block size 4, flags 1 for
        // "transparent index present", zero delay, the index, and a terminator.
        const uint8_t gce[] = {0x21, 0xF9, 4, 1, 0, 0, uint8_t(s.transparent), 0};
        v.insert(v.end(), std::begin(gce), std::end(gce));
    }
    v.push_back(0x2C);
    put16(v, s.left);
    put16(v, s.top);
    put16(v, s.width);
    put16(v, s.height);
    // 0x80 marks a local table and 0x40 an interlaced image.
    v.push_back(uint8_t((s.local.empty() ? 0 : 0x80 | sizeBits(s.local.size())) | (s.interlaced ? 0x40 : 0)));
    putTable(v, s.local);
    auto data = gifLiteralStream(s.indices, s.minCodeSize);
    v.insert(v.end(), data.begin(), data.end());
    v.push_back(0x3B);
    return v;
}

} // namespace testimg
