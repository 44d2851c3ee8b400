// An independent, slow evaluation of the scan rules for straight-edged
// polygons: per sub-row crossings from the 16.16 line stepping, fill rules by
// winding, and per-pixel coverage counts. Scenes compare against it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

struct RefEdge {
    int x0, y0, x1, y1;  // top-down
    int dir;
};

struct RefPolygon {
    std::vector<RefEdge> edges;
    int rule;  // 1 even-odd, 2 non-zero

    void add(const std::vector<int>& xy) {
        size_t n = xy.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            size_t j = (i + 1) % n;
            int ax = xy[2 * i], ay = xy[2 * i + 1], bx = xy[2 * j], by = xy[2 * j + 1];
            if (ay == by) continue;
            if (ay < by)
                edges.push_back({ax, ay, bx, by, 1});
            else
                edges.push_back({bx, by, ax, ay, -1});
        }
    }

    static int crossing(const RefEdge& e, int y) {
        int32_t dx = int32_t((int64_t(e.x1 - e.x0) << 16) / (e.y1 - e.y0));
        int64_t x16 = (int64_t(e.x0) << 16) + int64_t(y - e.y0) * dx;
        return int((x16 + 0x8000) >> 16);
    }

    // Inside intervals [a, b) of sub-row y.
    std::vector<std::pair<int, int>> spans(int y) const {
        std::vector<std::pair<int, int>> xs;
        for (const RefEdge& e : edges)
            if (e.y0 <= y && y < e.y1) xs.push_back({crossing(e, y), e.dir});
        std::stable_sort(xs.begin(), xs.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::vector<std::pair<int, int>> out;
        int w = 0, start = 0;
        for (auto& [x, d] : xs) {
            bool before = rule == 1 ? (w & 1) : w != 0;
            w += rule == 1 ? 1 : d;
            bool after = rule == 1 ? (w & 1) : w != 0;
            if (!before && after) start = x;
            if (before && !after && x > start) out.push_back({start, x});
        }
        return out;
    }

    // Covered sub-samples of pixel (px, row) at the given scale (0..scale^2).
    int coverage(int px, int row, int scale) const {
        int n = 0;
        for (int k = 0; k < scale; ++k) {
            for (auto& [a, b] : spans(row * scale + k)) {
                int lo = std::max(a, px * scale), hi = std::min(b, (px + 1) * scale);
                if (hi > lo) n += hi - lo;
            }
        }
        return n;
    }
};

// Anti-aliased result of an opaque colour c over opaque b with n of total
// sub-samples covered (premultiplied lanes, one channel).
inline uint32_t refBlend(uint32_t c, uint32_t b, int n, int scale) {
    int total = scale * scale;
    if (n == 0) return b;
    if (n == total) return c;
    int shift = scale == 4 ? 4 : 2;
    uint32_t out = 0;
    unsigned alpha = (unsigned(n) * 255u) >> shift;
    for (int lane = 0; lane < 4; ++lane) {
        unsigned cv = lane == 3 ? 255 : (c >> (8 * lane)) & 0xFF;
        unsigned bv = (b >> (8 * lane)) & 0xFF;
        unsigned s = (unsigned(n) * cv) >> shift;
        unsigned v = (s + ((bv * (256 - alpha)) >> 8)) & 0xFF;
        out |= v << (8 * lane);
    }
    (void)alpha;
    return out;
}
