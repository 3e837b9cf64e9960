// raster.cpp: lines, circles, polygon fills and rectangles, clipped to the sink's region.
//
// Lines and circles run their step loops exactly as written (the pixels are fixed by them), but
// start the loop at the first step that can show: the loop's state at any step has a closed form,
// so the steps before it need not be walked. Lines and circle steps use 64-bit arithmetic; circle
// positions still keep the low 32 bits of centre plus offset.
#include "modules/sdl2/raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace marrow::sdl2 {
namespace {

using i64 = std::int64_t;
__extension__ typedef __int128 i128; // products of two 33-bit differences

// Beyond every raw coordinate (at most 2^33 in size).
constexpr i64 unbounded = i64{1} << 40;

struct Range {
    i64 lo, hi;
};

// The raw values whose clamped value lies within [lo, hi]: a bound at the edge of the clamping
// range takes in everything beyond it.
Range visible_raw(std::int32_t lo, std::int32_t hi) {
    return {lo <= coord_min ? -unbounded : lo, hi >= coord_max ? unbounded : hi};
}

bool in_clip(const ClipRect& c, std::int32_t x, std::int32_t y) {
    return x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
}

void emit_point(RasterSink& sink, i64 x, i64 y) {
    const std::int32_t px = clamp_coord(x), py = clamp_coord(y);
    if (in_clip(sink.clip(), px, py))
        sink.point(px, py);
}

void emit_span(RasterSink& sink, i64 xa, i64 xb, i64 y) {
    const ClipRect& c = sink.clip();
    const std::int32_t row = clamp_coord(y);
    if (row < c.y0 || row > c.y1)
        return;
    const std::int32_t left = std::max(clamp_coord(std::min(xa, xb)), c.x0);
    const std::int32_t right = std::min(clamp_coord(std::max(xa, xb)), c.x1);
    if (left <= right)
        sink.span(left, right, row);
}

void emit_box(RasterSink& sink, i64 x0, i64 y0, i64 x1, i64 y1) {
    const ClipRect& c = sink.clip();
    const i64 left = std::max<i64>(x0, c.x0), right = std::min<i64>(x1, c.x1);
    const i64 top = std::max<i64>(y0, c.y0), bottom = std::min<i64>(y1, c.y1);
    if (left <= right && top <= bottom)
        sink.box(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                 static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom));
}

// ceil(a / b) for b > 0.
i128 ceil_div(i128 a, i128 b) {
    return a / b + (a % b > 0 ? 1 : 0);
}

// The steps k in [0, n] whose position start + step * k lies in `visible`.
Range steps_within(i64 start, i64 step, i64 n, Range visible) {
    Range k = step > 0 ? Range{visible.lo - start, visible.hi - start}
                       : Range{start - visible.hi, start - visible.lo};
    return {std::max<i64>(k.lo, 0), std::min(k.hi, n)};
}

// ---- Circles ----

// The midpoint iteration, x = r, y = 0, err = 0 at the start. err is a function of the position
// alone, and before the 45-degree point x falls by at most one per step, so x at step y is the
// largest x whose decision value is not positive.
class CircleSteps {
  public:
    explicit CircleSteps(i64 r) : r_(r) {}

    i64 err_at(i64 x, i64 y) const {
        return static_cast<i64>(i128{x} * x - 2 * x + i128{y} * y + 2 * y + 2 * r_ - i128{r_} * r_);
    }
    // x at step y, valid while x - y stays well above 0 (see last_safe_step).
    i64 x_at(i64 y) const {
        const i128 c = 2 * i128{y} * y + 4 * y + 4 * r_ - 2 * i128{r_} * r_ + 1;
        const i128 disc = 36 - 8 * c;
        if (disc < 0)
            return 0;
        auto x = static_cast<i64>((6 + std::sqrt(static_cast<long double>(disc))) / 4);
        while (decision(x + 1, y) <= 0)
            ++x;
        while (x > 0 && decision(x, y) > 0)
            --x;
        return x;
    }
    // The last step the closed form is trusted at: a margin before the 45-degree point, where x
    // may have to fall by two in one step and the loop keeps it falling by one.
    i64 last_safe_step() const {
        i64 lo = 0, hi = r_;
        while (lo < hi) {
            const i64 mid = lo + (hi - lo + 1) / 2;
            if (x_at(mid) - mid >= safe_margin)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }
    // The first step y in [from, to] with x_at(y) <= bound; to + 1 when there is none.
    i64 first_step_with_x_at_most(i64 bound, i64 from, i64 to) const {
        i64 lo = from, hi = to + 1;
        while (lo < hi) {
            const i64 mid = lo + (hi - lo) / 2;
            if (x_at(mid) <= bound)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    static constexpr i64 safe_margin = 8;
    static constexpr i64 min_radius = 64; // below this the loop is short anyway

  private:
    // 2(err - x) + 1 after y has stepped to y: positive when x must fall.
    i128 decision(i64 x, i64 y) const {
        return 2 * i128{x} * x - 6 * i128{x} + 2 * i128{y} * y + 4 * i128{y} + 4 * i128{r_} -
               2 * i128{r_} * r_ + 1;
    }
    i64 r_;
};

// The values v >= 0 for which the low 32 bits of base + sign * v lie in `visible` (at most three
// intervals, one per wrap of the 32-bit range).
void add_wrapped_intervals(std::vector<Range>& out, std::int32_t base, int sign, Range visible) {
    constexpr i64 turn = i64{1} << 32;
    const i64 lo = std::max<i64>(visible.lo, std::numeric_limits<std::int32_t>::min());
    const i64 hi = std::min<i64>(visible.hi, std::numeric_limits<std::int32_t>::max());
    for (i64 k = -1; k <= 1; ++k) {
        Range r = sign > 0 ? Range{lo - base + k * turn, hi - base + k * turn}
                           : Range{base - hi - k * turn, base - lo - k * turn};
        r.lo = std::max<i64>(r.lo, 0);
        if (r.lo <= r.hi)
            out.push_back(r);
    }
}

// Which steps of a circle can show anything: those whose y lies in one of `by_y`, or (for fills)
// whose x lies in one of `by_x` once y has reached `by_x_from` (the spans of those rows reach
// from cx - y to cx + y, so they meet the region's columns only from some y on).
struct CircleRelevance {
    std::vector<Range> by_y;
    std::vector<Range> by_x;
    i64 by_x_from = 0;

    bool shows(i64 x, i64 y) const {
        for (const Range& r : by_y) {
            if (y >= r.lo && y <= r.hi)
                return true;
        }
        if (y < by_x_from)
            return false;
        for (const Range& r : by_x) {
            if (x >= r.lo && x <= r.hi)
                return true;
        }
        return false;
    }
    // The first step after y that may show, given x now; `end` when there is none before it.
    i64 next(const CircleSteps& steps, i64 x, i64 y, i64 end) const {
        i64 best = end;
        for (const Range& r : by_y) {
            if (r.hi > y)
                best = std::min(best, std::max(r.lo, y + 1));
        }
        const i64 from = std::max(y + 1, by_x_from);
        for (const Range& r : by_x) {
            if (x < r.lo || from >= best)
                continue; // x only falls
            const i64 t = steps.first_step_with_x_at_most(r.hi, from, best - 1);
            if (t < best && steps.x_at(t) >= r.lo)
                best = t;
        }
        return best;
    }
};

// Runs the midpoint iteration, calling plot(x, y) at each step that may show.
template <class Plot> void circle_steps(const CircleRelevance& relevance, i64 r, Plot plot) {
    const CircleSteps steps(r);
    const bool skipping = r >= CircleSteps::min_radius;
    const i64 safe = skipping ? steps.last_safe_step() : 0;
    i64 x = r, y = 0, err = 0;
    while (x >= y) {
        if (skipping && y < safe && !relevance.shows(x, y)) {
            const i64 target = relevance.next(steps, x, y, safe);
            y = target;
            x = steps.x_at(y);
            err = steps.err_at(x, y);
            continue;
        }
        plot(x, y);
        y += 1;
        err += 1 + 2 * y;
        if (2 * (err - x) + 1 > 0) {
            x -= 1;
            err += 1 - 2 * x;
        }
    }
}

i64 at(std::int32_t base, i64 offset) {
    return wrap32(base + offset);
}

} // namespace

std::int32_t clamp_size(std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
    if (u == 0)
        return 1;
    return u > static_cast<std::uint32_t>(coord_max) ? coord_max : static_cast<std::int32_t>(u);
}

std::int32_t saturating_int32(double x) {
    if (std::isnan(x))
        return 0;
    if (x >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

void plot_line(RasterSink& sink, i64 x0, i64 y0, i64 x1, i64 y1) {
    const i64 dx = x1 >= x0 ? x1 - x0 : x0 - x1;
    const i64 dy = y1 >= y0 ? y1 - y0 : y0 - y1;
    const i64 sx = x0 < x1 ? 1 : -1;
    const i64 sy = y0 < y1 ? 1 : -1;
    const ClipRect& c = sink.clip();
    // Start at the first step along the major axis that lies in the region: that axis advances
    // every step, and the other one has advanced by the rounded share so far.
    i64 i = 0, j = 0, count = 0;
    if (dx >= dy) {
        const Range k = steps_within(x0, sx, dx, visible_raw(c.x0, c.x1));
        if (k.lo > k.hi)
            return;
        i = k.lo;
        j = dx == 0 ? 0
                    : static_cast<i64>(
                          std::max<i128>(0, ceil_div(2 * i128{i} * dy - dx, 2 * i128{dx})));
        count = k.hi - k.lo;
    } else {
        const Range k = steps_within(y0, sy, dy, visible_raw(c.y0, c.y1));
        if (k.lo > k.hi)
            return;
        j = k.lo;
        i = static_cast<i64>(std::max<i128>(0, ceil_div(2 * i128{j} * dx - dy, 2 * i128{dy})));
        count = k.hi - k.lo;
    }
    i64 x = x0 + sx * i, y = y0 + sy * j;
    i64 err = static_cast<i64>(i128{dx} - dy - i128{i} * dy + i128{j} * dx);
    for (i64 n = 0; n <= count; ++n) {
        emit_point(sink, x, y);
        if (x == x1 && y == y1)
            return;
        const i64 e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

void draw_triangle(RasterSink& sink, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, std::int32_t x3, std::int32_t y3) {
    plot_line(sink, x1, y1, x2, y2);
    plot_line(sink, x2, y2, x3, y3);
    plot_line(sink, x3, y3, x1, y1);
}

void draw_polygon(RasterSink& sink, std::span<const PointF> points) {
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const PointF& a = points[i];
        const PointF& b = points[(i + 1) % n];
        plot_line(sink, saturating_int32(a.x), saturating_int32(a.y), saturating_int32(b.x),
                  saturating_int32(b.y));
    }
}

void draw_circle(RasterSink& sink, std::int32_t cx, std::int32_t cy, std::int32_t r) {
    if (r <= 0)
        return;
    const ClipRect& c = sink.clip();
    CircleRelevance relevance;
    const Range cols = visible_raw(c.x0, c.x1), rows = visible_raw(c.y0, c.y1);
    for (int sign : {1, -1}) {
        add_wrapped_intervals(relevance.by_y, cy, sign, rows); // points (cx +- x, cy +- y)
        add_wrapped_intervals(relevance.by_y, cx, sign, cols); // points (cx +- y, cy +- x)
    }
    circle_steps(relevance, r, [&](i64 x, i64 y) {
        emit_point(sink, at(cx, x), at(cy, y));
        emit_point(sink, at(cx, -x), at(cy, y));
        emit_point(sink, at(cx, x), at(cy, -y));
        emit_point(sink, at(cx, -x), at(cy, -y));
        emit_point(sink, at(cx, y), at(cy, x));
        emit_point(sink, at(cx, -y), at(cy, x));
        emit_point(sink, at(cx, y), at(cy, -x));
        emit_point(sink, at(cx, -y), at(cy, -x));
    });
}

void fill_circle(RasterSink& sink, std::int32_t cx, std::int32_t cy, std::int32_t r) {
    if (r <= 0)
        return;
    CircleRelevance relevance;
    const Range rows = visible_raw(sink.clip().y0, sink.clip().y1);
    for (int sign : {1, -1}) {
        add_wrapped_intervals(relevance.by_y, cy, sign, rows); // rows cy +- y
        add_wrapped_intervals(relevance.by_x, cy, sign, rows); // rows cy +- x
    }
    // The span from cx - y to cx + y meets the columns once cx + y reaches the first and cx - y
    // the last; an end that wraps only makes the span wider.
    const Range cols = visible_raw(sink.clip().x0, sink.clip().x1);
    relevance.by_x_from = std::max<i64>({0, cols.lo - cx, cx - cols.hi});
    circle_steps(relevance, r, [&](i64 x, i64 y) {
        emit_span(sink, at(cx, -x), at(cx, x), at(cy, y));
        emit_span(sink, at(cx, -y), at(cx, y), at(cy, x));
        emit_span(sink, at(cx, -x), at(cx, x), at(cy, -y));
        emit_span(sink, at(cx, -y), at(cx, y), at(cy, -x));
    });
}

void fill_polygon(RasterSink& sink, std::span<const PointF> points) {
    const std::size_t n = points.size();
    double ymin = std::numeric_limits<double>::infinity();
    double ymax = -ymin;
    for (const PointF& p : points) {
        ymin = std::min(ymin, p.y); // a NaN y is passed over
        ymax = std::max(ymax, p.y);
    }
    if (!(ymin <= ymax))
        return;
    const Range visible = visible_raw(sink.clip().y0, sink.clip().y1);
    const i64 first_row = std::max<i64>(saturating_int32(std::floor(ymin)), visible.lo);
    const i64 last_row = std::min<i64>(saturating_int32(std::ceil(ymax)), visible.hi);
    std::vector<double> crossings;
    for (i64 row = first_row; row <= last_row; ++row) {
        const double h = static_cast<double>(row) + 0.5;
        crossings.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const PointF& a = points[i];
            const PointF& b = points[(i + 1) % n];
            if ((a.y <= h && h < b.y) || (a.y > h && h >= b.y)) {
                const double x = (b.x - a.x) * ((h - a.y) / (b.y - a.y)) + a.x;
                if (!std::isnan(x)) // a NaN has no place in the order
                    crossings.push_back(x);
            }
        }
        if (crossings.size() < 2)
            continue;
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            const std::int32_t x_start = saturating_int32(std::ceil(crossings[i]));
            const std::int32_t x_end = saturating_int32(std::floor(crossings[i + 1]));
            if (x_end >= x_start)
                emit_span(sink, x_start, x_end, row);
        }
    }
}

void fill_triangle(RasterSink& sink, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, std::int32_t x3, std::int32_t y3) {
    const PointF corners[] = {{static_cast<double>(x1), static_cast<double>(y1)},
                              {static_cast<double>(x2), static_cast<double>(y2)},
                              {static_cast<double>(x3), static_cast<double>(y3)}};
    fill_polygon(sink, corners);
}

void draw_rect(RasterSink& sink, std::int32_t x, std::int32_t y, std::int64_t w, std::int64_t h) {
    const i64 left = clamp_coord(x), top = clamp_coord(y);
    const i64 right = left + clamp_size(w) - 1, bottom = top + clamp_size(h) - 1;
    emit_box(sink, left, top, right, top);
    emit_box(sink, left, bottom, right, bottom);
    emit_box(sink, left, top, left, bottom);
    emit_box(sink, right, top, right, bottom);
}

void fill_rect(RasterSink& sink, std::int32_t x, std::int32_t y, std::int64_t w, std::int64_t h) {
    const i64 left = clamp_coord(x), top = clamp_coord(y);
    emit_box(sink, left, top, left + clamp_size(w) - 1, top + clamp_size(h) - 1);
}

} // namespace marrow::sdl2
