// Our baseline JPEG decoder beside libjpeg-turbo's (accurate integer transform, and the plain
// chroma upsampling that ours does, not its default smooth one). Run it once as it is and once
// with JSIMD_FORCENONE=1 to compare with the peer's plain C paths.
#include "strova/glx/bitmap_codecs.h"
#include "testing/bench_ratio.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Strova;

namespace
{
// A smooth picture with detail in every channel, coded by libjpeg-turbo at quality 90; a grain
// of noise on it makes it photo-like (most coefficients of every block coded).
std::vector<u8> Encode(int w, int h, int subsampling, bool grain = false)
{
    std::vector<u8> rgb(size_t(w) * h * 3);
    unsigned state = 1;
    auto noise = [&state] { return int((state = state * 1103515245u + 12345u) >> 27) - 16; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            u8* p = &rgb[(size_t(y) * w + x) * 3];
            const int g = grain ? noise() : 0;
            p[0] = u8(std::clamp(int(128 + 100 * std::sin(x / 11.0) * std::cos(y / 7.0)) + g, 0, 255));
            p[1] = u8(std::clamp(((x + 3 * y) & 255) + g, 0, 255));
            p[2] = u8(std::clamp(int(128 + 120 * std::cos((x + y) / 17.0)) + g, 0, 255));
        }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, subsampling, 90, TJFLAG_ACCURATEDCT);
    std::vector<u8> file(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return file;
}

const std::vector<u8>& File(long which)
{
    static const std::vector<u8> hd = Encode(1920, 1080, TJSAMP_420);
    static const std::vector<u8> small = Encode(256, 256, TJSAMP_444);
    if (which == 0) return hd;
    if (which == 1) return small;
    static const std::vector<u8> photo420 = Encode(4000, 3000, TJSAMP_420, true);
    static const std::vector<u8> photo444 = Encode(4000, 3000, TJSAMP_444, true);
    return which == 2 ? photo420 : photo444;
}

void Decode_Ours(benchmark::State& state)
{
    const std::vector<u8>& file = File(state.range(0));
    for (auto _ : state)
    {
        RAZ::Detail::DecodedBitmap d = RAZ::Detail::DecodeJPG({file.data(), u32(file.size())}, 1);
        benchmark::DoNotOptimize(Get<1>(d).GetData());
        if (Get<0>(d).width == 0) state.SkipWithError("decode failed");
    }
}

void Decode_TurboJPEG(benchmark::State& state)
{
    const std::vector<u8>& file = File(state.range(0));
    tjhandle handle = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    tjDecompressHeader3(handle, file.data(), file.size(), &w, &h, &sub, &space);
    // The peer writes into a buffer it has written before: a new, zero-filled one each round
    // would time the page faults of clearing it, not the decode.
    std::vector<u8> pixels(size_t(w) * h * 3);
    const int flags = TJFLAG_ACCURATEDCT | TJFLAG_FASTUPSAMPLE;
    for (auto _ : state)
    {
        if (tjDecompress2(handle, file.data(), file.size(), pixels.data(), w, 0, h, TJPF_RGB, flags) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(handle);
}
} // namespace

int main(int argc, char** argv)
{
    // Argument 0: 1920 x 1080 4:2:0; 1: 256 x 256 4:4:4; 2 and 3: a 4000 x 3000 photo-like picture,
    // 4:2:0 and 4:4:4.
    Testing::Alternate({{"Decode_Ours", &Decode_Ours, {0}},
                        {"Decode_TurboJPEG", &Decode_TurboJPEG, {0}},
                        {"Decode_Ours", &Decode_Ours, {1}},
                        {"Decode_TurboJPEG", &Decode_TurboJPEG, {1}},
                        {"Decode_Ours", &Decode_Ours, {2}},
                        {"Decode_TurboJPEG", &Decode_TurboJPEG, {2}},
                        {"Decode_Ours", &Decode_Ours, {3}},
                        {"Decode_TurboJPEG", &Decode_TurboJPEG, {3}}},
                       [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); });
    return Testing::RunWithRatios(argc, argv);
}
