#pragma once
// How many pixels of each sampled column of a canvas read back as RGB bytes are lit, by their red
// byte above a floor: a column's ink, for tests of what a display draws where (app/ferrisk and
// app/zirv Mesa tests of the waveform); and a grey caption's brightest ink, whole or dimmed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace Testing
{
inline std::vector<int> LitInColumns(const std::uint8_t* rgb, int canvasWidth, int canvasHeight, int x0,
                                     int x1, int step, int top, int height, int floor)
{
    std::vector<int> out;
    for (int x = x0; x < x1 && x < canvasWidth; x += step)
    {
        int n = 0;
        for (int y = top; y < top + height && y < canvasHeight; ++y)
            if (rgb[3 * (y * canvasWidth + x)] > floor) ++n;
        out.push_back(n);
    }
    return out;
}

// A grey caption's ink in the box [x0, x1) x [y0, y1): its brightest green byte, and the ground
// just inside the box's first corner.
struct CaptionInk
{
    int ink, ground;
};
inline CaptionInk CaptionInkIn(const std::uint8_t* rgb, int canvasWidth, int x0, int y0, int x1, int y1)
{
    CaptionInk out{0, rgb[3 * ((y0 + 1) * canvasWidth + x0 + 1) + 1]};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            out.ink = std::max(out.ink, int(rgb[3 * (y * canvasWidth + x) + 1]));
    return out;
}

// Whether a caption in the grey `colour` is drawn whole (at least 0.85 of the way from the ground)
// or, not whole, dimmed to 0.4 opacity (within 10).
inline bool DrawnAs(const CaptionInk& c, int colour, bool whole)
{
    return whole ? c.ink >= c.ground + 0.85 * (colour - c.ground)
                 : std::abs(c.ink - (c.ground + 0.4 * (colour - c.ground))) <= 10.0;
}
} // namespace Testing
