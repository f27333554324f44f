#pragma once
#include "drenn/analyser.h"
#include "drenn/fft_analysis.h"
#include "drenn/fft_player.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace DrennTest
{
using Drenn::FftAnalysis;

// The caches folder of this test process; the library's cache folder is "Drenn/" inside it.
const std::string& CachesFolder();
std::string CacheFolder();
// Points the caches folder at CachesFolder() and starts the library through StartDrenn.
Drenn::Library& StartLibrary();

Drenn::Properties Props(std::initializer_list<std::pair<const char*, DSP::Integral32>> entries);

// Channel data with the padding a loaded sample has around it.
struct Audio
{
    std::vector<float> left, right;
    float rate = 44100.0f;
    bool stereo = false;
    Strova::u32 key = 5381;

    Audio(std::vector<float> l, float sampleRate);
    Audio(std::vector<float> l, std::vector<float> r, float sampleRate);
    Strova::u32 Frames() const { return static_cast<Strova::u32>(left.size() - 2 * FftAnalysis::kPadding); }
    Drenn::Sample GetSample() const;
};

std::vector<float> Silence(Strova::u32 frames);
std::vector<float> Sines(Strova::u32 frames, float rate, std::initializer_list<float> hertz, Strova::u32 seed = 1);

// An analysis built without its worker, for running conversion and stages on this thread.
Strova::Reference<FftAnalysis> Build(const Audio& audio, const Drenn::Properties& properties);
// Polls until the analysis reports done (fails the test after a minute).
void WaitDone(const Drenn::Analysis& analysis);

// An analysis made by its worker, waited for.
Strova::Reference<FftAnalysis> Analysed(const Audio& audio, const Drenn::Properties& properties);

// A player from Create, retained; its parameters set by name.
Strova::Reference<Drenn::FftPlayer> MakePlayer(const Drenn::Properties& properties = {});
void Set(Drenn::Player& player, const char* name, float value);
void Set(Drenn::Player& player, const char* name, double value);
void Set(Drenn::Player& player, const char* name, Strova::s32 value);

// The records whose onset or gain arrays differ from the empty frame.
std::vector<Strova::u32> RecordsWithOnsets(const FftAnalysis& analysis);
std::vector<Strova::u32> RecordsWithGains(const FftAnalysis& analysis);
} // namespace DrennTest
