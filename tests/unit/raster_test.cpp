// The rasterisers through a recording sink: the exact points and spans they emit, and the clipped
// output against the unclipped one filtered to the same region.
#include "modules/sdl2/raster.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace marrow::sdl2 {
namespace {

using Point = std::pair<std::int32_t, std::int32_t>;
using Span = std::tuple<std::int32_t, std::int32_t, std::int32_t>; // row, left, right

// Keeps each emitted call in the order it arrives, repeats included, so a test that compares whole
// vectors checks order and duplicates as well as coverage. A test hands a sink to a rasteriser and
// then reads the vectors directly. A sink built without a region supplies the unclipped output
// that clipped runs are measured against.
class RecordingSink : public RasterSink {
  public:
    explicit RecordingSink(ClipRect clip = {}) : RasterSink(clip) {}
    void point(std::int32_t x, std::int32_t y) override { points.emplace_back(x, y); }
    // The row arrives last but is stored first, so expected spans in the tests read row, left,
    // right.
    void span(std::int32_t x1, std::int32_t x2, std::int32_t y) override {
        spans.emplace_back(y, x1, x2);
    }
    void box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) override {
        boxes.push_back({x0, y0, x1, y1});
    }
    std::vector<Point> points;
    std::vector<Span> spans;
    std::vector<std::array<std::int32_t, 4>> boxes;
};

// Bresenham as the classic 32-bit loop, for coordinates far from wrapping.
std::vector<Point> reference_line(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                  std::int32_t y1) {
    std::vector<Point> out;
    const std::int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const std::int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    std::int32_t err = dx - dy;
    // Both tests below use the same e2, taken before err changes, so one pass may step in x, in y
    // or in both. From (0,0) to (2,1), err starts at 1 and e2 = 2 moves x only; then e2 = 0 moves
    // both, giving (0,0), (1,0), (2,1).
    while (true) {
        out.emplace_back(x0, y0);
        // Tested after the point is stored, so both ends are included and a line of zero length
        // yields one point.
        if (x0 == x1 && y0 == y1)
            return out;
        const std::int32_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 < dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// All four edges belong to the region, so one from x0 to x0 + 40 is 41 columns wide.
bool inside(const ClipRect& c, std::int32_t x, std::int32_t y) {
    return x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
}

// Order and repeats survive the filter, which lets the result be compared directly with what a
// clipped sink recorded.
std::vector<Point> filtered(const std::vector<Point>& points, const ClipRect& c) {
    std::vector<Point> out;
    for (const Point& p : points) {
        if (inside(c, p.first, p.second))
            out.push_back(p);
    }
    return out;
}

// Spans are cut to the region's columns, not just kept or dropped. With columns 0 to 4, a span
// from -5 to 7 becomes 0 to 4, while one from 6 to 9 becomes 6 to 4 and vanishes.
std::vector<Span> filtered(const std::vector<Span>& spans, const ClipRect& c) {
    std::vector<Span> out;
    for (auto [row, left, right] : spans) {
        if (row < c.y0 || row > c.y1)
            continue;
        left = std::max(left, c.x0);
        right = std::min(right, c.x1);
        if (left <= right)
            out.emplace_back(row, left, right);
    }
    return out;
}

TEST(Raster, SmallShapesEmitExactlyTheirPointsAndSpans) {
    RecordingSink triangle;
    draw_triangle(triangle, 0, 0, 4, 0, 0, 4);
    EXPECT_EQ(triangle.points.size(), 15u); // five per side, each corner twice

    RecordingSink dot;
    draw_circle(dot, 100, 100, 1);
    // The set removes repeats and so checks only which pixels appear; the count after it shows
    // that these four pixels take eight emitted points.
    EXPECT_EQ(std::set<Point>(dot.points.begin(), dot.points.end()),
              (std::set<Point>{{101, 100}, {99, 100}, {100, 101}, {100, 99}}));
    EXPECT_EQ(dot.points.size(), 8u);

    // One sink serves all three calls, so a point or span from any of them fails the checks.
    RecordingSink nothing;
    draw_circle(nothing, 100, 100, 0);
    fill_circle(nothing, 100, 100, -5);
    fill_triangle(nothing, 0, 5, 10, 5, 20, 5); // all corners on one row: no crossing
    EXPECT_TRUE(nothing.points.empty());
    EXPECT_TRUE(nothing.spans.empty());

    RecordingSink filled;
    fill_circle(filled, 0, 0, 3);
    EXPECT_EQ(filled.spans.size(), 4u * 2u); // four lines per step, at (3, 0) and (2, 1)
}

TEST(Raster, PolygonFillSamplesRowCentres) {
    struct Case {
        const char* why;
        std::vector<PointF> points;
        std::vector<Span> spans;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Span> triangle_rows;
    // Row 3 is sampled at y = 3.5, where the sides cross at -3.5 and 3.5; the whole columns
    // between them are -3 to 3.
    for (std::int32_t row = 0; row < 10; ++row)
        triangle_rows.emplace_back(row, -row, row);
    // In the narrow case, row 0 crosses at 0.275 and 0.725, with no whole column between. In the
    // notch case, row 1 is sampled at y = 1.5 and crosses at 0, 1, 3 and 4, which pair up as 0 to
    // 1 and 3 to 4.
    const Case cases[] = {
        {"whole-number crossings include both end columns; row 4 lies outside",
         {{0, 0}, {4, 0}, {4, 4}, {0, 4}},
         {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}}},
        {"corners in either order fill the same triangle",
         {{0, 0}, {10, 10}, {-10, 10}},
         triangle_rows},
        {"", {{0, 0}, {-10, 10}, {10, 10}}, triangle_rows},
        {"a span narrower than a column draws nothing", {{0.2, 0}, {0.8, 0}, {0.5, 2}}, {}},
        {"a notch splits a row into two spans",
         {{0, 0}, {4, 0}, {4, 2}, {2, 1}, {0, 2}},
         {{0, 0, 4}, {1, 0, 1}, {1, 3, 4}}},
        {"NaN crossings are dropped; the others still pair up",
         {{0, 0}, {8, 0}, {8, 4}, {nan, 2}, {0, 4}},
         {{0, 0, 8}, {1, 0, 8}, {2, 0, 8}, {3, 0, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RecordingSink sink;
        fill_polygon(sink, c.points);
        // Vector equality also fixes the order: rows from top to bottom, and spans from left to
        // right within a row.
        EXPECT_EQ(sink.spans, c.spans);
    }
}

TEST(Raster, RectangleSidesAreClamped) {
    RecordingSink one;
    // A box names its last column and row, not the ones after them, so a side of 1 starts and ends
    // at 10.
    draw_rect(one, 10, 10, 0, 0); // a 0 by 0 rectangle is 1 by 1
    for (const auto& b : one.boxes)
        EXPECT_EQ(b, (std::array<std::int32_t, 4>{10, 10, 10, 10}));
    RecordingSink wide;
    fill_rect(wide, 10, 10, -1, 5); // every negative size is 1073741823
    ASSERT_EQ(wide.boxes.size(), 1u);
    // A width of 1073741823 from column 10 would end at 1073741832, so the right edge is held at
    // coord_max. The height of 5 ends at 10 + 5 - 1 = 14.
    EXPECT_EQ(wide.boxes[0], (std::array<std::int32_t, 4>{10, 10, coord_max, 14}));
    EXPECT_EQ(clamp_size(0), 1);
    EXPECT_EQ(clamp_size(std::int64_t{1} << 32), 1); // the low 32 bits are 0
    EXPECT_EQ(clamp_size(1073741824), coord_max);
}

TEST(Raster, LinesMatchTheClassicLoopWhereItDoesNotWrap) {
    std::mt19937 random(7);
    // Differences stay within 600, so doubling the error term in the reference loop cannot
    // overflow.
    std::uniform_int_distribution<std::int32_t> coord(-300, 300);
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t x0 = coord(random), y0 = coord(random);
        const std::int32_t x1 = coord(random), y1 = coord(random);
        RecordingSink sink;
        plot_line(sink, x0, y0, x1, y1);
        // Comparing the full sequence also checks the direction of travel, since the points must
        // run from the first end to the second.
        ASSERT_EQ(sink.points, reference_line(x0, y0, x1, y1))
            << x0 << "," << y0 << " to " << x1 << "," << y1;
    }
}

// The clipped rasterisers skip ahead over steps that cannot show; what they emit must be exactly
// the unclipped output restricted to the region.
TEST(Raster, ClippingOnlyLeavesOutWhatLiesOutside) {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> coord(-4000, 4000);
    std::uniform_int_distribution<std::int32_t> radius(1, 3000);
    for (int i = 0; i < 300; ++i) {
        const std::int32_t cx = coord(random) / 4, cy = coord(random) / 4;
        // Only the corner matters here; the zero ends are replaced in region, which is 41 by 31
        // cells. The corner lies up to 2000 from the centre on each axis and radii reach 3000, so
        // regions can fall inside the circle, across its edge or beyond it.
        const ClipRect clip{cx + coord(random) / 2, cy + coord(random) / 2, 0, 0};
        const ClipRect region{clip.x0, clip.y0, clip.x0 + 40, clip.y0 + 30};
        const std::int32_t r = radius(random);
        SCOPED_TRACE(testing::Message() << "centre " << cx << "," << cy << " r " << r
                                        << " region at " << region.x0 << "," << region.y0);

        RecordingSink full_outline, clipped_outline(region);
        draw_circle(full_outline, cx, cy, r);
        draw_circle(clipped_outline, cx, cy, r);
        ASSERT_EQ(clipped_outline.points, filtered(full_outline.points, region));

        RecordingSink full_disc, clipped_disc(region);
        fill_circle(full_disc, cx, cy, r);
        fill_circle(clipped_disc, cx, cy, r);
        // Here the clipped sink must receive spans already cut at the region's sides, not whole
        // spans that merely touch it.
        ASSERT_EQ(clipped_disc.spans, filtered(full_disc.spans, region));

        const std::int32_t x1 = coord(random), y1 = coord(random);
        RecordingSink full_line, clipped_line(region);
        plot_line(full_line, cx, cy, x1, y1);
        plot_line(clipped_line, cx, cy, x1, y1);
        ASSERT_EQ(clipped_line.points, filtered(full_line.points, region));
    }
}

TEST(Raster, LargeCircleClippedMatchesTheFullLoop) {
    for (std::int32_t r : {300007}) {
        // The first region surrounds the circle's rightmost point at (300007, 0). The second lies
        // wholly beyond the radius, so nothing may be emitted there.
        for (ClipRect region :
             {ClipRect{r - 20, -10, r + 20, 10}, ClipRect{700000, 700000, 700640, 700480}}) {
            RecordingSink full, clipped(region);
            draw_circle(full, 0, 0, r);
            draw_circle(clipped, 0, 0, r);
            EXPECT_EQ(clipped.points, filtered(full.points, region));
            RecordingSink full_disc, clipped_disc(region);
            fill_circle(full_disc, 0, 0, r);
            fill_circle(clipped_disc, 0, 0, r);
            EXPECT_EQ(clipped_disc.spans, filtered(full_disc.spans, region));
        }
    }
}

// Huge coordinates cost time in proportion to the region, not to themselves.
TEST(Raster, HugeCoordinatesEndQuickly) {
    const ClipRect window{0, 0, 639, 479};
    // Processor time of this thread: a loaded machine slows the clock on the wall, not this.
    auto cpu_seconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const double start = cpu_seconds();
    RecordingSink sink(window);
    draw_triangle(sink, -2000000000, 0, 2000000000, 0, 0, 9);
    std::size_t row0 = 0;
    // Only row 0 is counted because the short sides also enter the window, near their shared
    // corner at (0, 9).
    for (const Point& p : sink.points)
        row0 += p.second == 0 ? 1 : 0;
    EXPECT_EQ(row0, 640u); // the long side; the short ones reach row 0 only far outside
    const double inf = std::numeric_limits<double>::infinity();
    // One corner is far beyond any 32-bit row and another is infinitely far left, so work per row
    // must be bounded by the window, not by the shape's height.
    const PointF tall[] = {{0, 0}, {100, std::pow(10.0, 300)}, {-inf, 5}};
    fill_polygon(sink, tall);
    draw_polygon(sink, tall);
    draw_circle(sink, 320, 240, 2147483647);
    fill_circle(sink, 320, 240, 2147483647);
    fill_circle(sink, -2147483647, 2147483647, 2147483647);
    fill_circle(sink, 2147483000, 240, 2147483647);
    // The calls after the triangle are checked for time alone; the budget covers everything since
    // start.
    EXPECT_LT(cpu_seconds() - start, 0.5);
}

TEST(Raster, CirclePositionsWrapAt32Bits) {
    RecordingSink sink;
    // The check on the first point relies on the circle starting at its rightmost pixel, centre
    // plus radius.
    draw_circle(sink, 2147483647, 0, 1);
    // cx + 1 wraps to the most negative value, clamped like every coordinate.
    EXPECT_EQ(sink.points.front(), (Point{coord_min, 0}));
}

} // namespace
} // namespace marrow::sdl2
