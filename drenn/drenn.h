#pragma once
#include "dsp/fft.h"
#include "dsp/integral32.h"
#include "strova/core/array.h"
#include "strova/core/debug.h"
#include "strova/core/key.h"
#include "strova/core/object.h"
#include "strova/core/sequence.h"

#include <atomic>

namespace Drenn
{
using Strova::s32;
using Strova::s64;
using Strova::u64;
using Strova::u16;
using Strova::u32;
using Strova::u8;

// The "Drenn" debug channel.
extern Strova::Debug::Namespace log;

// The audio handed to an analysis, copied by value. Channel data must stay readable for two
// frames past the end, and valid and unchanged for the life of the analysis.
struct Sample
{
    const float* channels[2] = {nullptr, nullptr};
    u8 stereo = 0;
    u32 frames = 0;
    float sampleRate = 44100.0f;
    u32 key = 5381; // djb2 of the sample's name; 5381 marks audio without identity
};

// The type of a value handed to Player::SetParameter.
enum DataType : u32
{
    kFloat32 = 0,
    kFloat64 = 1,
    kInt32 = 2
};

// Written by the analysis' worker and polled by anyone holding the analysis: fraction is
// stored before done, and done is the end signal.
struct AnalysisProgress
{
    std::atomic<u8> done{0};
    std::atomic<float> fraction{0.0f};

    AnalysisProgress() = default;
    AnalysisProgress(bool isDone, float value) : done(isDone ? 1 : 0), fraction(value) {}

    bool IsDone() const { return done.load(std::memory_order_acquire) != 0; }
    float GetFraction() const { return fraction.load(std::memory_order_acquire); }
};

using Properties = Strova::Sequence<Strova::Key, DSP::Integral32>;

// The analysis of one sample, shared by everything that plays or shows that sample.
class Analysis : public Strova::Object
{
public:
    struct Transient
    {
        float low = 0.0f;
        float high = 0.0f;
    };
    using Transients = Strova::Sequence<double, Transient>;

    virtual const AnalysisProgress& GetProgress() const = 0;
    // Asks the analysis to stop and returns once its worker has ended.
    virtual void Cancel() = 0;
    virtual void GetTransients(u32 index, Transients& transients) const = 0;

    // Starts analysing the sample on a worker thread; the caller retains the result. Samples
    // too short (or too odd) to analyse get the library's null analysis.
    static Analysis* Create(const Sample& sample, const Properties& properties);
};

// Resynthesises one analysis at another speed and pitch.
class Player : public Strova::Object
{
public:
    // The real-time operations that suit the player's state; owners call them on the audio thread.
    struct Bindings
    {
        void (*SetPosition)(Player& player, double position) = nullptr;
        double (*GetPosition)(const Player& player) = nullptr;
        bool (*RenderMono)(Player& player, u32 count, float* out) = nullptr;
        bool (*RenderStereo)(Player& player, u32 count, float* left, float* right) = nullptr;
    };

    virtual void ClearSample() = 0;
    virtual void SetSample(Analysis& analysis, double start, double length) = 0;
    virtual Analysis& GetSample() const = 0;
    // A key and type the player does not know is ignored.
    virtual void SetParameter(Strova::Key key, DataType type, const void* value) = 0;
    virtual void Bind(Bindings& bindings) = 0;

    // Main thread. Reads only "Stride" from the list (4: the player writes one lane of 4-lane
    // interleaved buffers). The caller retains the result.
    static Player* Create(const Properties& properties);
};

// Main thread: destroys the analyses whose last reference a player dropped. Players never
// destroy an analysis themselves (its destructor joins the worker thread and frees); creating
// an analysis or a player also collects.
void CollectAnalyses();

// One analysis or player property: its name, key, range and default.
struct PropertyDef
{
    const wchar_t* name;
    u32 nameLength;
    Strova::Key key;
    s32 minimum;
    s32 maximum;
    s32 defaultValue;
    u8 flag; // 1 on the numeric analysis properties; nothing reads it
    Strova::Array<wchar_t> (*display)(u32 value);
};

// The "Threshold" values, by index.
inline constexpr float kThresholds[7] = {1.35f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f};

// The threshold of an index as text with two decimals.
Strova::Array<wchar_t> GetThresholdDisplay(u32 index);

inline constexpr PropertyDef kBlockSize{L"BlockSize", 9, Strova::Key("BlockSize"), 512, 8192, 2048, 1, nullptr};
inline constexpr PropertyDef kHopSize{L"HopSize", 7, Strova::Key("HopSize"), 64, 512, 128, 1, nullptr};
inline constexpr PropertyDef kHorizontalAverage{L"Hor Avg", 7, Strova::Key("HorizontalAverage"), 1, 8, 4, 1, nullptr};
inline constexpr PropertyDef kVerticalAverageWidth{
    L"Vert Avg +/-", 12, Strova::Key("VerticalAverageWidth"), 0, 16, 8, 1, nullptr};
inline constexpr PropertyDef kSnap{L"Snap", 4, Strova::Key("Snap"), 0, 8, 4, 1, nullptr};
inline constexpr PropertyDef kMonoFill{L"MonoFill Div", 12, Strova::Key("MonoFill"), 0, 32, 4, 1, nullptr};
inline constexpr PropertyDef kFill{L"PolyFill", 8, Strova::Key("Fill"), 0, 512, 0, 1, nullptr};
inline constexpr PropertyDef kFillDiv{L"PolyFill Div", 12, Strova::Key("FillDiv"), 1, 32, 4, 1, nullptr};
// Its key was fixed before the property had this name.
inline constexpr PropertyDef kEnhance{L"Desmear", 7, Strova::Key(2565667298u), 0, 1, 1, 0, nullptr};
inline constexpr PropertyDef kReference{L"Ref", 3, Strova::Key("Ref"), 0, 1, 0, 0, nullptr};
inline constexpr PropertyDef kLoop{L"Loop", 4, Strova::Key("Loop"), 0, 1, 1, 0, nullptr};
inline constexpr PropertyDef kThreshold{L"Threshold", 9, Strova::Key("Threshold"), 0, 6, 1, 0, &GetThresholdDisplay};
inline constexpr PropertyDef kPlayerHopSizeRatio{L"", 0, Strova::Key("HopSizeRatio"), 1, 4, 1, 0, nullptr};
inline constexpr PropertyDef kPlayerStride{L"", 0, Strova::Key("Stride"), 1, 4, 1, 0, nullptr};
inline constexpr PropertyDef kPlayerExpandMono{L"", 0, Strova::Key("ExpandMono"), 0, 1, 1, 0, nullptr};

// Four bin numbers, one SIMD vector.
struct alignas(16) BinVector
{
    float bin[4];
};

// The FFT setup that the analyser and every player share; never changed once built.
struct Plan
{
    u32 size = 2048;
    DSP::FFT::Plan fft;
    DSP::FFT::Window window;

    Plan();
};

class NullAnalysis : public Analysis
{
public:
    const AnalysisProgress& GetProgress() const override { return progress; }
    void Cancel() override {}
    void GetTransients(u32, Transients&) const override {}

    AnalysisProgress progress{true, 1.0f};
};

class NullPlayer : public Player
{
public:
    void ClearSample() override {}
    void SetSample(Analysis&, double, double) override {}
    Analysis& GetSample() const override;
    void SetParameter(Strova::Key, DataType, const void*) override {}
    void Bind(Bindings& bindings) override;
};

// The library singleton: the shared FFT setup, the bin-index table of the players, the cache
// folder and the null objects. Built by AquireLibrary, destroyed in place by its last release.
class Library : public Strova::Object
{
public:
    Library();
    ~Library() override;

    Strova::Array<wchar_t> cachePath;
    Strova::Array<BinVector> binIndices; // vector j holds the bin numbers 4j .. 4j+3
    Strova::ArrayViewOfType<const BinVector> binIndexView;
    Plan plan;
    NullAnalysis nullAnalysis;
    NullPlayer nullPlayer;
};

// The library, built on the first call. StartDrenn keeps the reference that holds it.
Strova::Object* AquireLibrary();
// The folder the analysis cache files go to, ending in "/". The library must exist.
const Strova::Array<wchar_t>& GetCachePath();

namespace Detail
{
// The library; it must exist.
Library& GetLibrary();
bool IsLibraryAwake();

// The eleven published definitions: BlockSize to Ref.
Strova::ArrayViewOfType<const PropertyDef> GetPropertyDefs();

// The property's value in the list, its default when absent, limited to its range.
s32 GetProperty(const Properties& properties, const PropertyDef& definition);
} // namespace Detail
} // namespace Drenn
