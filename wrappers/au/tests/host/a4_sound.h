// The hosts' sound check of an instrument: a4.sfz over a 440 Hz sine made by sox, the state of a
// product instance that opened it (written by the chunk maker, a4_chunk.cpp), and the pitch of
// what a plug-in played.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

namespace A4Sound
{
// The frequency of the strongest partial between 20 Hz and 5 kHz: the Hann-windowed spectrum's
// peak, placed between its neighbours by a parabola through their log magnitudes.
inline double PeakFrequency(const std::vector<float>& samples, double rate)
{
    const std::size_t n = samples.size();
    const double pi = std::acos(-1.0);
    std::vector<double> windowed(n);
    for (std::size_t i = 0; i < n; ++i)
        windowed[i] = samples[i] * (0.5 - 0.5 * std::cos(2 * pi * double(i) / double(n)));
    auto magnitude = [&](std::size_t bin)
    {
        std::complex<double> sum = 0, step = std::polar(1.0, -2 * pi * double(bin) / double(n)), turn = 1;
        for (std::size_t i = 0; i < n; ++i, turn *= step)
            sum += windowed[i] * turn;
        return std::abs(sum);
    };
    const std::size_t first = std::size_t(20.0 * double(n) / rate), last = std::size_t(5000.0 * double(n) / rate);
    std::vector<double> spectrum(last + 2);
    std::size_t peak = first;
    for (std::size_t bin = first - 1; bin <= last + 1; ++bin)
    {
        spectrum[bin] = magnitude(bin);
        if (bin >= first && bin <= last && spectrum[bin] > spectrum[peak]) peak = bin;
    }
    const double a = std::log(spectrum[peak - 1]), b = std::log(spectrum[peak]), c = std::log(spectrum[peak + 1]);
    return (double(peak) + 0.5 * (a - c) / (a - 2 * b + c)) * rate / double(n);
}

// A fresh folder holding a4.sfz over a4.wav, a 2 s 440 Hz sine (24 bits, 44.1 kHz) made by sox,
// key centre 69 over every key. Empty when it could not be made.
inline std::string WriteA4()
{
    char name[] = "/tmp/tessaline_a4_XXXXXX";
    if (!mkdtemp(name)) return {};
    const std::string folder = name;
    const std::string sox = "sox -n -r 44100 -c 1 -b 24 " + folder + "/a4.wav synth 2 sine 440";
    if (std::system(sox.c_str()) != 0) return {};
    std::ofstream(folder + "/a4.sfz") << "<region> sample=a4.wav pitch_keycenter=69 lokey=0 hikey=127\n";
    return folder;
}

// The state of a product instance that opened the folder's instrument, as the chunk maker
// writes it, with the instrument's files in it when `embedded`; its log stays in the folder's
// maker.log.
inline std::vector<std::uint8_t> ChunkOfAnInstanceThatOpened(const std::string& folder, const std::string& maker,
                                                             bool embedded = false)
{
    const std::string run = std::string(embedded ? "TESSALINE_A4_EMBED=1 " : "") + "TESSALINE_A4_SFZ=" + folder +
                            "/a4.sfz TESSALINE_A4_CHUNK=" + folder + "/chunk.bin " + maker + " > " + folder +
                            "/maker.log 2>&1";
    if (std::system(run.c_str()) != 0) return {};
    std::ifstream in(folder + "/chunk.bin", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The state of a product instance whose instrument, the folder's, an event player plays on the
// clock: a pattern of one beat with the note at its start and half way; its log stays in the
// folder's clock-maker.log.
inline std::vector<std::uint8_t> ChunkOfAnEventPlayerOnTheClock(const std::string& folder, const std::string& maker)
{
    const std::string run = "TESSALINE_A4_SFZ=" + folder + "/a4.sfz TESSALINE_CLOCK_CHUNK=" + folder + "/clock.bin " +
                            maker + " > " + folder + "/clock-maker.log 2>&1";
    if (std::system(run.c_str()) != 0) return {};
    std::ifstream in(folder + "/clock.bin", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The state of a product instance whose event player plays to the host on the clock: the
// pattern of `ChunkOfAnEventPlayerOnTheClock`, into the root's event output; its log stays in
// the folder's midi-out-maker.log.
inline std::vector<std::uint8_t> ChunkOfAnEventPlayerToTheHost(const std::string& folder, const std::string& maker)
{
    const std::string run =
        "TESSALINE_MIDI_OUT_CHUNK=" + folder + "/midi-out.bin " + maker + " > " + folder + "/midi-out-maker.log 2>&1";
    if (std::system(run.c_str()) != 0) return {};
    std::ifstream in(folder + "/midi-out.bin", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The state of a product instance whose chain is one mixer channel at half the amplitude, as
// the chunk maker writes it into the folder; its log stays in the folder's fx-maker.log.
inline std::vector<std::uint8_t> ChunkOfAHalfAmplitudeChain(const std::string& folder, const std::string& maker)
{
    const std::string run = "TESSALINE_FX_CHUNK=" + folder + "/fx.bin " + maker + " > " + folder + "/fx-maker.log 2>&1";
    if (std::system(run.c_str()) != 0) return {};
    std::ifstream in(folder + "/fx.bin", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The state of a product instance whose slicer loops the folder's a4.wav on the host's clock, one
// looping slice from the start of each pass, as the chunk maker writes it; its log stays in the
// folder's slicer-maker.log.
inline std::vector<std::uint8_t> ChunkOfALoopingSlicer(const std::string& folder, const std::string& maker)
{
    const std::string run = "TESSALINE_SLICER_WAV=" + folder + "/a4.wav TESSALINE_SLICER_CHUNK=" + folder +
                            "/slicer.bin " + maker + " > " + folder + "/slicer-maker.log 2>&1";
    if (std::system(run.c_str()) != 0) return {};
    std::ifstream in(folder + "/slicer.bin", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The state of a product instance whose chain is two of the VST2 plug-in at the path in series;
// its log stays in the folder's latency-maker.log.
inline std::vector<std::uint8_t> ChunkOfTwoPluginsInSeries(const std::string& folder, const std::string& maker,
                                                           const std::string& plugin)
{
    const std::string run = "TESSALINE_LATENCY_CHUNK=" + folder + "/latency.bin TESSALINE_LATENCY_PLUGIN=" + plugin +
                            " " + maker + " > " + folder + "/latency-maker.log 2>&1";
    if (std::system(run.c_str()) != 0) return {};
    std::ifstream in(folder + "/latency.bin", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The state of a product instance whose root holds a page of eight macros, the first named
// "Drive", with the host parameters assigned to them by default; its log stays in the folder's
// macro-maker.log.
inline std::vector<std::uint8_t> ChunkOfARootWithMacros(const std::string& folder, const std::string& maker)
{
    const std::string run =
        "TESSALINE_MACRO_CHUNK=" + folder + "/macros.bin " + maker + " > " + folder + "/macro-maker.log 2>&1";
    if (std::system(run.c_str()) != 0) return {};
    std::ifstream in(folder + "/macros.bin", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The pitch of a played note against 440 Hz in cents, over 16384 frames from a tenth of a second
// in, past the attack; far off when too little was played.
inline double CentsFromA4(const std::vector<float>& played, double rate)
{
    const std::size_t from = std::size_t(rate / 10);
    if (played.size() < from + 16384) return 1e9;
    const std::vector<float> held(played.begin() + std::ptrdiff_t(from), played.begin() + std::ptrdiff_t(from + 16384));
    return 1200.0 * std::log2(PeakFrequency(held, rate) / 440.0);
}
// The largest difference of two takes over their first `frames`, and where it is.
struct Difference
{
    double worst = 0;
    std::size_t at = 0;
};
inline Difference Compare(const std::vector<float>& a, const std::vector<float>& b, std::size_t frames)
{
    Difference d;
    for (std::size_t i = 0; i < frames && i < a.size() && i < b.size(); ++i)
        if (const double x = std::abs(double(a[i]) - double(b[i])); x > d.worst)
        {
            d.worst = x;
            d.at = i;
        }
    return d;
}

// Where notes start: the first sound after 1500 frames below `quiet` (or at the very start).
inline std::vector<std::size_t> Onsets(const std::vector<float>& played, float quiet)
{
    std::vector<std::size_t> onsets;
    std::size_t below = 0;
    for (std::size_t f = 0; f < played.size(); ++f)
    {
        if (std::abs(played[f]) < quiet)
        {
            ++below;
            continue;
        }
        if (below >= 1500 || (onsets.empty() && below == f)) onsets.push_back(f);
        below = 0;
    }
    return onsets;
}

// A host's transport through a take, as it tells each block's start only: where its beat is,
// its tempo, whether it plays and loops. Advance, after each block played, notes the frames
// where the half beats the host's beat passed in that block fall (past the loop's end the beat
// goes on from the loop's start) and moves the beat on.
struct HostTransport
{
    double rate = 44100.0, beat = 0.0, bpm = 120.0, loopStart = 0.0, loopEnd = 0.0;
    bool playing = true, looping = false;
    unsigned wraps = 0;
    std::vector<double> due;

    void Advance(double first, unsigned frames)
    {
        if (!playing) return;
        const double step = bpm / 60.0 / rate, end = beat + frames * step;
        auto note = [&](double from, double to, double at)
        {
            for (double half = std::ceil(from * 2.0) / 2.0; half < to; half += 0.5)
                due.push_back(at + (half - from) / step);
        };
        if (looping && end >= loopEnd)
        {
            ++wraps;
            note(beat, loopEnd, first);
            note(loopStart, loopStart + end - loopEnd, first + (loopEnd - beat) / step);
            beat = loopStart + end - loopEnd;
            return;
        }
        note(beat, end, first);
        beat = end;
    }
};

// Each onset paired with the due frame at or before it (a frame's leeway): what is left over on
// either side, and how late each paired onset is.
struct Pairing
{
    std::vector<std::string> faults;
    std::vector<double> late;
    std::vector<std::size_t> at;
};
inline Pairing Pair(const std::vector<std::size_t>& onsets, std::vector<double> due)
{
    std::sort(due.begin(), due.end());
    Pairing p;
    std::size_t e = 0;
    for (const std::size_t onset : onsets)
    {
        for (; e + 1 < due.size() && due[e + 1] <= double(onset) + 1.0; ++e)
            p.faults.push_back("no note for the half beat at frame " + std::to_string(due[e]));
        if (e >= due.size() || due[e] > double(onset) + 1.0)
        {
            p.faults.push_back("a note at frame " + std::to_string(onset) + " on no half beat");
            continue;
        }
        p.late.push_back(double(onset) - due[e++]);
        p.at.push_back(onset);
    }
    for (; e < due.size(); ++e)
        p.faults.push_back("no note for the half beat at frame " + std::to_string(due[e]));
    return p;
}

// The loudest sample of frames [from, to).
inline float Loudest(const std::vector<float>& played, std::size_t from, std::size_t to)
{
    float loudest = 0;
    for (std::size_t i = from; i < to && i < played.size(); ++i)
        loudest = std::max(loudest, std::abs(played[i]));
    return loudest;
}
} // namespace A4Sound
