#pragma once
// Time-stretch players and analyses that record what the sampler's time-stretch engine tells
// them, installed for a scope. Players render scripted frames (value = level + frame index,
// the right channel negated) one lane wide (stride 4 mono, 8 stereo) and allocate nothing
// on the audio thread.
#include "drenn/drenn.h"
#include "sampler_v3/engine_drenn.h"

#include <vector>

namespace Testing
{
class FakeDrennAnalysis : public Drenn::Analysis
{
public:
    const Drenn::AnalysisProgress& GetProgress() const override { return progress; }
    void Cancel() override {}
    void GetTransients(Strova::u32, Transients&) const override {}

    Drenn::AnalysisProgress progress{true, 1.0f};
    Drenn::Sample sample;
};

class FakeDrennPlayer : public Drenn::Player
{
public:
    struct Sent
    {
        Strova::u32 key;
        Drenn::DataType type;
        Strova::u32 bits;
    };
    static constexpr Strova::u32 kMaxSent = 256;

    void ClearSample() override { analysis = nullptr; }
    void SetSample(Drenn::Analysis& next, double first, double frames) override
    {
        analysis = &next == &Drenn::Detail::GetLibrary().nullAnalysis ? nullptr : &next;
        start = first;
        length = frames;
        ++setSampleCount;
    }
    Drenn::Analysis& GetSample() const override
    {
        return analysis ? *analysis : Drenn::Detail::GetLibrary().nullAnalysis;
    }
    void SetParameter(Strova::Key key, Drenn::DataType type, const void* value) override
    {
        if (sentCount >= kMaxSent) return;
        Sent& entry = sent[sentCount++];
        entry.key = key.value;
        entry.type = type;
        entry.bits = 0;
        __builtin_memcpy(&entry.bits, value, 4);
    }
    void Bind(Bindings& bindings) override
    {
        ++bindCount;
        bindings.SetPosition = &SetPositionOf;
        bindings.GetPosition = &GetPositionOf;
        bindings.RenderMono = &RenderMonoOf;
        bindings.RenderStereo = &RenderStereoOf;
    }

    // The values sent under the key, in order, as floats (integers converted).
    std::vector<float> Values(Strova::Key key) const
    {
        std::vector<float> out;
        for (Strova::u32 i = 0; i < sentCount; ++i)
        {
            if (sent[i].key != key.value) continue;
            float f;
            __builtin_memcpy(&f, &sent[i].bits, 4);
            out.push_back(sent[i].type == Drenn::kInt32 ? static_cast<float>(static_cast<Strova::s32>(sent[i].bits)) : f);
        }
        return out;
    }
    void Forget() { sentCount = 0; }

    Sent sent[kMaxSent];
    Strova::u32 sentCount = 0;
    Drenn::Analysis* analysis = nullptr;
    double start = 0.0, length = 0.0, position = 0.0;
    Strova::u32 setSampleCount = 0, bindCount = 0, setPositionCount = 0;
    float level = 1.0f;
    // A player with a sample reports still sounding while this is set.
    bool sounding = true;

private:
    static void SetPositionOf(Drenn::Player& p, double at)
    {
        auto& self = static_cast<FakeDrennPlayer&>(p);
        self.position = at;
        ++self.setPositionCount;
    }
    static double GetPositionOf(const Drenn::Player& p) { return static_cast<const FakeDrennPlayer&>(p).position; }
    static bool RenderMonoOf(Drenn::Player& p, Strova::u32 count, float* out)
    {
        auto& self = static_cast<FakeDrennPlayer&>(p);
        for (Strova::u32 i = 0; i < count; ++i)
            out[4 * i] = self.analysis ? self.level + static_cast<float>(i) : 0.0f;
        self.position += count;
        return self.analysis && self.sounding;
    }
    static bool RenderStereoOf(Drenn::Player& p, Strova::u32 count, float* left, float* right)
    {
        auto& self = static_cast<FakeDrennPlayer&>(p);
        for (Strova::u32 i = 0; i < count; ++i)
        {
            left[8 * i] = self.analysis ? self.level + static_cast<float>(i) : 0.0f;
            right[8 * i] = -left[8 * i];
        }
        self.position += count;
        return self.analysis && self.sounding;
    }
};

// Installs the fakes while it lives; players made meanwhile are listed in creation order.
class FakeDrenn
{
public:
    FakeDrenn()
    {
        players().clear();
        static const SamplerV3::DrennEngine::Factory kFactory{&CreatePlayer, &CreateAnalysis};
        SamplerV3::DrennEngine::SetFactory(&kFactory);
    }
    ~FakeDrenn() { SamplerV3::DrennEngine::SetFactory(nullptr); }
    FakeDrenn(const FakeDrenn&) = delete;
    FakeDrenn& operator=(const FakeDrenn&) = delete;

    static std::vector<FakeDrennPlayer*>& players()
    {
        static std::vector<FakeDrennPlayer*> list;
        return list;
    }

private:
    static Drenn::Player* CreatePlayer(const Drenn::Properties&)
    {
        auto* player = new (*Strova::Detail::kStandardAllocator) FakeDrennPlayer();
        players().push_back(player);
        return player;
    }
    // As the library does: too short a sample gets the null analysis.
    static Drenn::Analysis* CreateAnalysis(const Drenn::Sample& sample, const Drenn::Properties&)
    {
        if (sample.frames < 2049) return &Drenn::Detail::GetLibrary().nullAnalysis;
        auto* analysis = new (*Strova::Detail::kStandardAllocator) FakeDrennAnalysis();
        analysis->sample = sample;
        return analysis;
    }
};
} // namespace Testing
