#pragma once
// What the program has played into a capture file of raw float stereo frames that keeps
// growing while it plays: each question reads only the bytes it asks about, however long the
// file has grown.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace SoundTest
{
// The file's size in whole frames' bytes (8 a frame); 0 while there is none.
inline std::uintmax_t CapturedBytes(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t n = std::filesystem::file_size(path, error);
    return error ? 0 : n / 8 * 8;
}

// The loudest sample of the last `frames` frames, read from the file's end; -1 while the file
// holds fewer.
inline float TailPeak(const std::string& path, std::size_t frames)
{
    const std::uintmax_t end = CapturedBytes(path);
    if (end < frames * 8) return -1;
    std::vector<float> last(frames * 2);
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(end - frames * 8));
    if (!in.read(reinterpret_cast<char*>(last.data()), std::streamsize(frames * 8))) return -1;
    float peak = 0;
    for (float v : last)
        peak = std::max(peak, std::abs(v));
    return peak;
}
} // namespace SoundTest
