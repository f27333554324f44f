/*
 * Turns plain float vectors into analyses and players that tests can drive, and lists the records
 * that carry onsets or gains. An Audio holds the padded samples and lends them out as a Sample,
 * from which Build or Analysed makes an FftAnalysis. Build, Analysed and MakePlayer go through
 * StartLibrary first, which points the caches path at a temp folder before the library starts.
 */
#include "support.h"

#include "drenn/start_drenn.h"
#include "strova/core/convert.h"
#include "strova/system/files/system_info.h"
#include "strova/system/base/thread.h"
#include "testing/tool_runner.h"

#include "testing/temp_folder.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace DrennTest
{
const std::string& CachesFolder()
{
    // Built on the first call and kept until the process exits, so all callers share one folder
    // and the returned reference stays valid.
    static Testing::TempFolder folder("drenn-caches");
    return folder.Path();
}

std::string CacheFolder() { return CachesFolder() + "/Drenn/"; }

Drenn::Library& StartLibrary()
{
    // The path is set only while the library is not awake; later calls leave it alone, though
    // StartDrenn runs every time.
    if (!Drenn::Detail::IsLibraryAwake())
    {
        const std::string caches = CachesFolder() + "/";
        Strova::System::Detail::SetPath(Strova::System::kPathCaches,
                                        Strova::ToWString(Strova::ArrayViewOfType<const char>(caches)).GetView());
    }
    Tessaline::Engine::StartDrenn();
    return Drenn::Detail::GetLibrary();
}

Drenn::Properties Props(std::initializer_list<std::pair<const char*, DSP::Integral32>> entries)
{
    Drenn::Properties properties;
    for (const auto& [name, value] : entries)
        properties.Insert(Strova::Key(name), value);
    return properties;
}

namespace
{
// Puts kPadding zeros on both sides, so reads up to that far outside the signal still land inside
// the vector.
std::vector<float> Padded(std::vector<float> data)
{
    data.insert(data.begin(), FftAnalysis::kPadding, 0.0f);
    data.insert(data.end(), FftAnalysis::kPadding, 0.0f);
    return data;
}
} // namespace

Audio::Audio(std::vector<float> l, float sampleRate) : left(Padded(std::move(l))), rate(sampleRate) {}

Audio::Audio(std::vector<float> l, std::vector<float> r, float sampleRate)
    : left(Padded(std::move(l))), right(Padded(std::move(r))), rate(sampleRate), stereo(true)
{
}

// The Sample points into this Audio's vectors, past the front padding, so it must not be used
// after the Audio is gone. For mono, both channels point at the same data.
Drenn::Sample Audio::GetSample() const
{
    Drenn::Sample sample;
    sample.channels[0] = left.data() + FftAnalysis::kPadding;
    sample.channels[1] = stereo ? right.data() + FftAnalysis::kPadding : sample.channels[0];
    sample.stereo = stereo;
    sample.frames = Frames();
    sample.sampleRate = rate;
    sample.key = key;
    return sample;
}

std::vector<float> Silence(Strova::u32 frames) { return std::vector<float>(frames, 0.0f); }

// Tone n, counted from 1, starts at a phase of seed * n radians. Dividing by the number of tones
// keeps the peak within 0.8: two tones get 0.4 each. An empty list gives silence.
std::vector<float> Sines(Strova::u32 frames, float rate, std::initializer_list<float> hertz, Strova::u32 seed)
{
    std::vector<float> out(frames);
    for (Strova::u32 i = 0; i < frames; ++i)
    {
        double v = 0.0;
        Strova::u32 n = 0;
        for (float f : hertz)
            v += std::sin(2.0 * M_PI * f * i / rate + seed * ++n) / static_cast<double>(hertz.size());
        out[i] = static_cast<float>(0.8 * v);
    }
    return out;
}

// Calls the constructor directly and does not wait, unlike Analysed, which goes through
// Analysis::Create and returns after WaitDone.
Strova::Reference<FftAnalysis> Build(const Audio& audio, const Drenn::Properties& properties)
{
    StartLibrary();
    const auto hop = static_cast<Strova::u32>(Drenn::Detail::GetProperty(properties, Drenn::kHopSize));
    const bool loop = Drenn::Detail::GetProperty(properties, Drenn::kLoop) != 0;
    return Strova::Reference<FftAnalysis>(new (*Strova::Detail::kStandardAllocator) FftAnalysis(
        audio.GetSample(), Drenn::Detail::ReadAnalysisProperties(properties), loop, hop));
}

Strova::Reference<FftAnalysis> Analysed(const Audio& audio, const Drenn::Properties& properties)
{
    StartLibrary();
    Drenn::Analysis* analysis = Drenn::Analysis::Create(audio.GetSample(), properties);
    EXPECT_TRUE(analysis->Is<FftAnalysis>());
    Strova::Reference<FftAnalysis> held(static_cast<FftAnalysis*>(analysis));
    WaitDone(*held);
    return held;
}

// The cast is unchecked: the properties must be ones for which Create makes an FftPlayer.
Strova::Reference<Drenn::FftPlayer> MakePlayer(const Drenn::Properties& properties)
{
    StartLibrary();
    return Strova::Reference<Drenn::FftPlayer>(static_cast<Drenn::FftPlayer*>(Drenn::Player::Create(properties)));
}

// The argument's C++ type picks the overload and so the type tag: 1.0f is sent as kFloat32, 1.0 as
// kFloat64.
void Set(Drenn::Player& player, const char* name, float value)
{
    player.SetParameter(Strova::Key(name), Drenn::kFloat32, &value);
}
void Set(Drenn::Player& player, const char* name, double value)
{
    player.SetParameter(Strova::Key(name), Drenn::kFloat64, &value);
}
void Set(Drenn::Player& player, const char* name, Strova::s32 value)
{
    player.SetParameter(Strova::Key(name), Drenn::kInt32, &value);
}

void WaitDone(const Drenn::Analysis& analysis)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!analysis.GetProgress().IsDone())
    {
        if (std::chrono::steady_clock::now() > until)
        {
            // Marks the test as failed but does not stop it, so the caller carries on with an
            // unfinished analysis.
            ADD_FAILURE() << "the analysis did not end within a minute";
            return;
        }
        Strova::System::SuspendThread(2);
    }
}

// Compares pointers, not contents: a record is listed when its onsets differ from the previous
// record's. With silent S, the run S, S, A, A, S gives 2 and 4, so a return to silence is listed
// too.
std::vector<Strova::u32> RecordsWithOnsets(const FftAnalysis& analysis)
{
    std::vector<Strova::u32> records;
    const Strova::u16* previous = analysis.silentOnsets.GetData();
    for (Strova::u32 r = 0; r < analysis.GetRecordCount(); ++r)
    {
        const Strova::u16* onsets = analysis.GetRecord(r).GetGroupOnset();
        if (onsets != previous) records.push_back(r);
        previous = onsets;
    }
    return records;
}

// Each record is compared with the shared unity gains, not with its neighbour, so U, G, G, U gives
// 1 and 2.
std::vector<Strova::u32> RecordsWithGains(const FftAnalysis& analysis)
{
    std::vector<Strova::u32> records;
    for (Strova::u32 r = 0; r < analysis.GetRecordCount(); ++r)
        if (analysis.GetRecord(r).GetGroupGain() != analysis.unityGains.GetData()) records.push_back(r);
    return records;
}
} // namespace DrennTest
