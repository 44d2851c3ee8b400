// Filling and stroking a few hundred anti-aliased quadratic curves into a
// 32-bit premultiplied surface: our rasteriser (scale 4) against cairo's
// image backend on the same paths.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "raster/EdgeBuilder.h"
#include "raster/Rasterizer.h"
#include "raster/Stroker.h"

namespace {

// Path coordinates are multiplied by kScale and rounded to integers, so a quarter pixel is the
// finest step.
constexpr int kSize = 512;
constexpr int kScale = 4;

struct Quad {
    // Start point, control point and end point, in pixels.
    double x0, y0, cx, cy, x1, y1;
};

// Closed blobs of quadratic curves: 24 shapes of 12 curves (288 curves).
std::vector<std::vector<Quad>> makePaths() {
    std::mt19937 rng(7);
    // The fixed seed gives both backends identical shapes. Centres lie at least 40 px inside the
    // edges, but a radius can reach 60 × 1.3 = 78, so shapes may cross the surface edge.
    std::uniform_real_distribution<double> pos(40, kSize - 40), rad(15, 60), jitter(0.6, 1.3);
    std::vector<std::vector<Quad>> paths;
    for (int s = 0; s < 24; ++s) {
        double cx = pos(rng), cy = pos(rng), r = rad(rng);
        const int n = 12;
        std::vector<std::pair<double, double>> pts;
        for (int i = 0; i < n; ++i) {
            double a = 2 * M_PI * i / n, rr = r * jitter(rng);
            pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
        }
        std::vector<Quad> path;
        // Each curve ends at the midpoint where the next one starts, and index i+2 wraps, so every
        // path is closed and smooth.
        for (int i = 0; i < n; ++i) {
            auto [ax, ay] = pts[i];
            auto [bx, by] = pts[(i + 1) % n];
            auto [nx, ny] = pts[(i + 2) % n];
            // Curve from the midpoint of a-b to the midpoint of b-next through b.
            path.push_back({(ax + bx) / 2, (ay + by) / 2, bx, by, (bx + nx) / 2, (by + ny) / 2});
        }
        paths.push_back(path);
    }
    return paths;
}

const std::vector<std::vector<Quad>>& paths() {
    static const auto p = makePaths();
    return p;
}

class NullHost : public RasterHost {
public:
    int contentVersion() override { return 10; }
    bool usesFloatMatrices() override { return false; }
    void reportFatalError() override {}
    void pumpAudio() override {}
    const uint8_t* acquireRamp(const GradientRecord&) override { return nullptr; }
    void releaseRamp(const uint8_t*) override {}
};

CurveSegment segment(const Quad& q) {
    CurveSegment s;
    // Scales and rounds to the nearest integer; 12.3 px becomes 49.2, then 49.
    auto p = [](double x, double y) { return IntPoint{int(std::lround(x * kScale)), int(std::lround(y * kScale))}; };
    CurveSegment::setCurve(p(q.x0, q.y0), p(q.cx, q.cy), p(q.x1, q.y1), s);
    return s;
}

struct Ours {
    NullHost host;
    // Opaque white, set once; later fills draw over earlier results without clearing.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kSize * kSize, 0xFFFFFFFF);
    Rasterizer r{&host};
    RasterEdgePool pool;
    std::vector<std::unique_ptr<RasterPaint>> fills;
    Ours() {
        RasterTarget t;
        t.bits = reinterpret_cast<uint8_t*>(pixels.data());
        t.rowBytes = kSize * 4;
        t.width = t.height = kSize;
        t.format = SurfaceFormat::kArgb32;
        r.bind(t, nullptr, kScale);
        for (size_t i = 0; i < paths().size(); ++i) {
            fills.push_back(std::make_unique<RasterPaint>(&r));
            // One opaque colour per shape, from the same formula as Cairo::colour; i=2 gives
            // 0x143658.
            fills.back()->setColour(0xFF000000u | uint32_t(i * 0x0A1B2C));
            RasterPaint::buildProcs(*fills.back());
        }
    }
    void fill() {
        r.prepare();
        r.hasBackground = 1;
        // One edge list per shape. Every list goes back to the pool after paint(), so later
        // iterations reuse the edges.
        std::vector<RasterEdge*> lists(paths().size(), nullptr);
        for (size_t i = 0; i < paths().size(); ++i) {
            EdgeBuilder b;
            b.init(&pool, 10, nullptr, &lists[i]);
            b.paintA = fills[i].get();
            b.fillRule = 2;
            for (const Quad& q : paths()[i]) b.addCurve(segment(q));
            r.addShape(lists[i], fills[i].get(), nullptr, nullptr);
        }
        r.paint();
        for (RasterEdge* e : lists) pool.releaseList(e);
    }
    void stroke() {
        r.prepare();
        r.hasBackground = 1;
        std::vector<RasterEdge*> lists(paths().size(), nullptr);
        for (size_t i = 0; i < paths().size(); ++i) {
            Stroker st(&pool, 10, nullptr, kScale, &lists[i], 0, 0);
            // Width 3 px at scale 4 is 12 units, matching cairo's width of 3.
            st.setLineWidth(3 * kScale, fills[i].get());
            for (const Quad& q : paths()[i]) st.addSegment(segment(q));
            st.endPath();
            r.addShape(lists[i], fills[i].get(), nullptr, nullptr);
        }
        r.paint();
        for (RasterEdge* e : lists) pool.releaseList(e);
    }
};

struct Cairo {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    ~Cairo() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void path(const std::vector<Quad>& p) {
        cairo_new_path(cr);
        cairo_move_to(cr, p[0].x0, p[0].y0);
        for (const Quad& q : p) {
            // The quadratic as a cubic: controls two thirds of the way to the control point.
            double c1x = q.x0 + 2.0 / 3 * (q.cx - q.x0), c1y = q.y0 + 2.0 / 3 * (q.cy - q.y0);
            double c2x = q.x1 + 2.0 / 3 * (q.cx - q.x1), c2y = q.y1 + 2.0 / 3 * (q.cy - q.y1);
            cairo_curve_to(cr, c1x, c1y, c2x, c2y, q.x1, q.y1);
        }
        cairo_close_path(cr);
    }
    void colour(size_t i) {
        uint32_t c = uint32_t(i * 0x0A1B2C);
        cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    }
    void fill() {
        for (size_t i = 0; i < paths().size(); ++i) {
            path(paths()[i]);
            colour(i);
            cairo_fill(cr);
        }
        // Flushing makes cairo finish its pending drawing inside the timed iteration.
        cairo_surface_flush(surface);
    }
    void stroke() {
        cairo_set_line_width(cr, 3);
        // Round joins and caps on both the line join and the line cap.
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        for (size_t i = 0; i < paths().size(); ++i) {
            path(paths()[i]);
            colour(i);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
    }
};

void BM_FillOurs(benchmark::State& state) {
    // Construction, including binding and building the paints, happens before the timed loop.
    Ours o;
    for (auto _ : state) o.fill();
}
void BM_FillCairo(benchmark::State& state) {
    Cairo c;
    for (auto _ : state) c.fill();
}
void BM_StrokeOurs(benchmark::State& state) {
    Ours o;
    for (auto _ : state) o.stroke();
}
void BM_StrokeCairo(benchmark::State& state) {
    Cairo c;
    for (auto _ : state) c.stroke();
}

BENCHMARK(BM_FillOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillCairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrokeOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StrokeCairo)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
