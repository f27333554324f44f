#pragma once
// How many pixels of each sampled column of a canvas read back as RGB bytes are lit, by their red
// byte above a floor: a column's ink, for tests of what a display draws where (app/ferrisk and
// app/zirv Mesa tests of the waveform).
#include <cstdint>
#include <vector>

namespace Testing
{
inline std::vector<int> LitInColumns(const std::uint8_t* rgb, int canvasWidth, int canvasHeight, int x0, int x1, int step,
                                     int top, int height, int floor)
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
} // namespace Testing
