/*
 * Checks the JPEG decoder against libjpeg's own decode of fixture files. referenceDecode runs
 * libjpeg with default output settings, and expectedPixel turns its samples into the 0xAARRGGBB
 * words the decoder should produce. decode drives JpegDecoder through begin and then decode, and
 * records each stage's outcome in a Decoded, whose destructor releases the buffer. The tests cover
 * grey and CMYK conversion, a file split into a tables-only stream and an abbreviated image, and
 * truncated or oversized inputs, where failure must leave no pixels and no lock held.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "TestImages.h"
#include "render/JpegDecoder.h"
#include "render/PixelBuffer.h"

using namespace testimg;

namespace {

std::vector<uint8_t> fixture(const char* name) { return readFile(std::string(CODEC_FIXTURES) + "/" + name); }

// The library's own decode with default settings, as its command-line decoder does.
struct Reference {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> samples;
};

struct RefError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

Reference referenceDecode(const std::vector<uint8_t>& file) {
    Reference r;
    jpeg_decompress_struct cinfo;
    RefError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // libjpeg's default error_exit ends the process. Jumping back to the setjmp below turns any
    // decode error into an empty Reference instead. The cast of c->err works because mgr is the
    // first member of RefError. Silencing output_message keeps warnings off the test log.
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<RefError*>(c->err)->jump, 1); };
    err.mgr.output_message = [](j_common_ptr) {};
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Reference{};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, const_cast<unsigned char*>(file.data()), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    r.width = int(cinfo.output_width);
    r.height = int(cinfo.output_height);
    r.components = cinfo.output_components;
    r.samples.resize(size_t(r.width) * r.height * r.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each scanline is read straight into its own row of samples, which is width * components
        // bytes long.
        JSAMPROW row = r.samples.data() + size_t(cinfo.output_scanline) * r.width * r.components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    r.ok = true;
    return r;
}

uint32_t clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : uint32_t(v); }

uint32_t expectedPixel(const Reference& r, int x, int y) {
    const uint8_t* p = r.samples.data() + (size_t(y) * r.width + x) * r.components;
    // Grey is copied into all three channels by multiplying by 0x010101, so 0x40 becomes
    // 0xFF404040. Four components use e = 255 - K/2 minus each channel, clamped to 0..255. For
    // example K = 100 gives e = 205, and a channel of 220 gives -15, which clamps to 0. Otherwise
    // the three samples are packed as R, G, B.
    if (r.components == 1) return 0xFF000000u | p[0] * 0x010101u;
    if (r.components == 4) {
        int e = 255 - p[3] / 2;
        return 0xFF000000u | clamp(e - p[0]) << 16 | clamp(e - p[1]) << 8 | clamp(e - p[2]);
    }
    return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

struct Decoded {
    bool begun = false, ok = false, headerFailed = false;
    PixelBuffer pb;
    ~Decoded() { pb.release(); }
    uint32_t at(int x, int y) const { return reinterpret_cast<const uint32_t*>(pb.pixels + y * pb.rowBytes)[x]; }
};

void decode(const std::vector<uint8_t>& file, Decoded& d) {
    JpegMemoryReader in(file.data(), uint32_t(file.size()));
    JpegDecoder dec;
    d.begun = dec.begin(in.reader(), &d.headerFailed);
    // The value starts non-null, so the check below passes only if decode writes null into it.
    uint8_t* scanline = reinterpret_cast<uint8_t*>(1);
    if (d.begun) {
        d.ok = dec.decode(&d.pb, &scanline);
        EXPECT_EQ(scanline, nullptr);
    }
}

TEST(JpegDecoder, FixturesMatchTheLibrarysOwnDecode) {
    for (const char* name : {"baseline.jpg", "progressive.jpg", "grey.jpg", "restart444.jpg", "cmyk.jpg"}) {
        SCOPED_TRACE(name);
        auto file = fixture(name);
        ASSERT_FALSE(file.empty());
        Reference ref = referenceDecode(file);
        ASSERT_TRUE(ref.ok);
        Decoded d;
        decode(file, d);
        ASSERT_TRUE(d.ok);
        ASSERT_EQ(d.pb.width, ref.width);
        ASSERT_EQ(d.pb.height, ref.height);
        // Each row is expected to be padded to a multiple of 16 bytes.
        EXPECT_EQ(d.pb.rowBytes % 16, 0);
        EXPECT_EQ(d.pb.lockCount, 0);
        EXPECT_FALSE(d.pb.hasAlpha);
        int mismatches = 0;
        for (int y = 0; y < ref.height; ++y)
            for (int x = 0; x < ref.width; ++x)
                if (d.at(x, y) != expectedPixel(ref, x, y)) ++mismatches;
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(JpegDecoder, GreyAndCmykConversion) {
    auto grey = fixture("grey.jpg");
    Reference ref = referenceDecode(grey);
    ASSERT_EQ(ref.components, 1);
    Decoded d;
    decode(grey, d);
    ASSERT_TRUE(d.ok);
    // Find a sample to check the grey expansion directly.
    uint8_t g = ref.samples[5];
    // With one component per pixel, sample 5 is pixel (5, 0).
    EXPECT_EQ(d.at(5, 0), 0xFF000000u | g * 0x010101u);

    // CMYK channels are clamped instead of borrowing from their neighbours.
    auto cmyk = fixture("cmyk.jpg");
    Reference cr = referenceDecode(cmyk);
    ASSERT_EQ(cr.components, 4);
    bool sawNegative = false;
    // Looks for a pixel where e - C is below zero, so that the fixture comparison in the first
    // test really reaches the clamp in expectedPixel.
    for (size_t i = 0; i + 3 < cr.samples.size(); i += 4)
        if (255 - cr.samples[i + 3] / 2 - cr.samples[i] < 0) sawNegative = true;
    EXPECT_TRUE(sawNegative) << "fixture should exercise the clamp";
}

TEST(JpegDecoder, TablesOnlyStreamAndSharedTables) {
    // Split the baseline file into a tables-only stream and an abbreviated image.
    auto file = fixture("baseline.jpg");
    std::vector<uint8_t> tables = {0xFF, 0xD8}, image = {0xFF, 0xD8};
    size_t i = 2;
    // Each segment after SOI is FF, a type byte and a big-endian length that counts itself, so it
    // spans 2 + len bytes. DQT (0xDB) and DHT (0xC4) go to the tables and the rest to the image.
    // The walk stops at SOS (0xDA), and everything from there, scan data and EOI, goes to the
    // image.
    while (i + 4 <= file.size() && file[i] == 0xFF && file[i + 1] != 0xDA) {
        size_t len = size_t(file[i + 2]) << 8 | file[i + 3];
        auto& dst = (file[i + 1] == 0xDB || file[i + 1] == 0xC4) ? tables : image;
        dst.insert(dst.end(), file.begin() + i, file.begin() + i + 2 + len);
        i += 2 + len;
    }
    image.insert(image.end(), file.begin() + i, file.end());
    tables.insert(tables.end(), {0xFF, 0xD9});

    JpegMemoryReader t(tables.data(), uint32_t(tables.size()));
    JpegDecoder dec;
    bool failed = false;
    ASSERT_TRUE(dec.begin(t.reader(), &failed));
    EXPECT_FALSE(failed);
    // The image alone lacks its tables; with the tables read first it decodes.
    JpegMemoryReader im(image.data(), uint32_t(image.size()));
    // The decoder keeps the tables read by begin. setReader only switches the input, and decode
    // then runs without a second begin.
    dec.setReader(im.reader());
    PixelBuffer pb;
    uint8_t* scanline = nullptr;
    ASSERT_TRUE(dec.decode(&pb, &scanline));
    Reference ref = referenceDecode(file);
    int mismatches = 0;
    pb.lock();
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x)
            if (pb.row32(y)[x] != expectedPixel(ref, x, y)) ++mismatches;
    pb.unlock();
    EXPECT_EQ(mismatches, 0);
    pb.release();

    Decoded alone;
    decode(image, alone);
    EXPECT_FALSE(alone.ok);
    EXPECT_EQ(alone.pb.pixels, nullptr);
}

TEST(JpegDecoder, TruncatedAndBrokenStreams) {
    auto file = fixture("progressive.jpg");
    int decodedPartly = 0;
    // Takes every seventh prefix length, starting with the empty one.
    for (size_t n = 0; n < file.size(); n += 7) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + n);
        Decoded d;
        decode(cut, d);
        if (d.ok) {
            ++decodedPartly;
            EXPECT_NE(d.pb.pixels, nullptr);
        } else {
            EXPECT_EQ(d.pb.pixels, nullptr);  // nothing half-decoded is kept
        }
        EXPECT_EQ(d.pb.lockCount, 0);
    }
    // Streams cut inside the scan data end with an inserted end-of-image marker.
    EXPECT_GT(decodedPartly, 0);

    Decoded empty;
    decode({}, empty);
    EXPECT_FALSE(empty.begun);
    EXPECT_TRUE(empty.headerFailed);

    // A frame header claiming 65000 x 65000 pixels is refused before allocation.
    auto big = fixture("baseline.jpg");
    // Finds the first SOF0 marker. Bytes 5 to 8 after it hold the big-endian height and width,
    // which follow the marker, the length and the precision byte.
    for (size_t i = 2; i + 9 < big.size(); ++i)
        if (big[i] == 0xFF && big[i + 1] == 0xC0) {
            big[i + 5] = 0xFD, big[i + 6] = 0xE8, big[i + 7] = 0xFD, big[i + 8] = 0xE8;
            break;
        }
    Decoded huge;
    decode(big, huge);
    EXPECT_TRUE(huge.begun);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.pb.pixels, nullptr);
}

} // namespace
