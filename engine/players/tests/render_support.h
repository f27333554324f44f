#pragma once
// What the offline renderer's tests share: a module to render and a renderer with its jobs'
// folder. Header only.
#include "engine/players/offline_renderer.h"
#include "strova/system/base/float_mode.h"
#include "testing/temp_folder.h"
#include "testing/patience.h"
#include "testing/tool_runner.h"
#include "zove/event_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace RenderTest
{
using Strova::u32;
using Tessaline::Engine::OfflineRenderer;

// A module that sounds at (left, right) × velocity from a note-on until its release, or all the
// time with hold; it counts the events it saw.
class Source final : public Zove::Module
{
public:
    Source(Zove::Core::Network& network, float l, float r, bool hold)
        : Zove::Module(network, Strova::Key("Source")), left(l), right(r), level(hold ? 1.0f : 0.0f)
    {
        new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::EventStream>(GetOwnAccess(), true);
        new (*Strova::Detail::kStandardAllocator) Zove::PinOf<Zove::StereoStream>(GetOwnAccess(), false);
    }
    Strova::Array<wchar_t> OnGetFileExtension() const override { return {}; }
    void OnConnect(Strova::Flags<Strova::u8>, TProcessInfo<true>& info) override
    {
        if (holder.IsNull()) holder = new (*Strova::Detail::kStandardAllocator) Holder(*this);
        info.processData = holder.Get();
        info.processFunction = &Process;
    }
    static void Process(unsigned int frames, TProcessInfo<false>& info)
    {
        auto& self = *static_cast<Holder*>(info.processData)->source;
        const auto& in = static_cast<const Zove::EventStream&>(*info.inputs[0]);
        auto& out = static_cast<Zove::StereoStream&>(*info.outputs[0]);
        if (!Strova::System::FlushesDenormals()) ++self.unflushed;
        for (u32 i = 0; i < in.GetCount(); ++i)
        {
            const auto& e = in.Get(i);
            if (e.type == Zove::kEventClock) ++self.clocks;
            if (e.type == Zove::kEventNoteOn)
            {
                const int n = ++self.triggers;
                self.level = static_cast<const Zove::ControlEvent&>(e).value * (n >= self.louderFrom ? self.louder : 1.0f);
            }
            if (e.type == Zove::kEventNoteOff) ++self.releases, self.level = 0.0f;
        }
        for (u32 i = 0; i < frames; ++i, ++self.rendered)
        {
            if (self.rendered == self.stopAfter) self.level = 0.0f;
            const float echo = self.rendered >= self.echoFrom && self.rendered < self.echoTo ? 0.5f : 0.0f;
            out.left[i] = self.left * (self.level + echo);
            out.right[i] = self.right * (self.level + echo);
        }
    }
    // The process data points back, so the module does not hold itself.
    struct Holder : Strova::Object
    {
        explicit Holder(Source& s) : source(&s) {}
        Source* source;
    };
    Strova::Reference<Holder, false> holder{nullptr};
    float left, right, level;
    // Falls silent after this many frames of the whole render.
    Strova::u64 stopAfter = ~0ull, rendered = 0;
    // Sounds again at half level over these frames of the whole render, as an echo.
    Strova::u64 echoFrom = ~0ull, echoTo = 0;
    // Notes from this trigger on (counted over all renders) sound this much louder.
    int louderFrom = 1 << 30;
    float louder = 1.0f;
    std::atomic<int> clocks{0}, triggers{0}, releases{0};
    // Blocks processed with denormals not flushed.
    std::atomic<int> unflushed{0};
};

// A renderer over the pool's file system, its network at 44100 Hz and 384 ticks a beat.
struct Rig
{
    explicit Rig(Strova::File::ResourcePool& pool, u32 bits)
    {
        renderer = OfflineRenderer::Create(Strova::Array<wchar_t>(L"unused"), pool);
        Zove::Network& network = renderer->GetNetwork();
        network.SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        network.SetVariable(Strova::Key("BitDepth"), DSP::Integral32(bits));
        network.SetVariable(Zove::kPPQ, DSP::Integral32(384u));
    }
    Strova::Reference<Strova::Data::Dynamic> Properties(double bps, double beats)
    {
        Strova::Reference<Strova::Data::Dynamic> p(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic());
        Store<double>(*p, "BPS", bps);
        Store<double>(*p, "Beats", beats);
        return p;
    }
    template <class T> static void Store(Strova::Data::Dynamic& p, const char* key, const T& value)
    {
        p.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<T>>(), Strova::Key(key)),
                        Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Strova::ObjectOf<T>(value)));
    }
    // Renders and ticks the clock until the completion comes; its divisor.
    float RenderAll(Zove::Module& module)
    {
        float divisor = -1.0f;
        renderer->Render(module, [&divisor](float d) { divisor = d; });
        Testing::StepUntil(
            [&]
            {
                renderer->OnClock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            [&] { return divisor >= 0.0f; });
        return divisor;
    }
    static std::string Soxi(const char* flag, const std::string& path)
    {
        std::string out;
        EXPECT_EQ(Testing::RunTool(std::string("soxi ") + flag + " " + path, &out), 0);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    Strova::Reference<OfflineRenderer, false> renderer{nullptr};
    Testing::TempFolder folder;
};

inline float Peak(OfflineRenderer& renderer, u32 index)
{
    float peak = -1.0f;
    u32 i = 0;
    renderer.EnumerateJobs(
        [&](OfflineRenderer::JobType, const Strova::Array<wchar_t>&, const Strova::Data::Dynamic& p)
        {
            Strova::Object* found = nullptr;
            p.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<float>>(), Strova::Key("Peak")),
                            found);
            if (i++ == index && found) peak = static_cast<Strova::ObjectOf<float>*>(found)->GetValue();
        });
    return peak;
}
} // namespace RenderTest
