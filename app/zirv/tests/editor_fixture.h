#pragma once
// A slicer engine in a top-level network at 44.1 kHz with a loop cut into slices, over the
// widget kit's library fixture (embedded sheets, product settings), and its editor.
#include "app/ui/tests/widget_fixture.h"
#include "app/ui/note_names.h"
#include "app/zirv/editor.h"
#include "dsp/sample.h"
#include "engine/legacy_services.h"
#include "strova/file/file_system.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/utilities.h"
#include "zove/network.h"

#include <optional>
#include <string>
#include <vector>

namespace ZirvEditorTest
{
using namespace Strova;
namespace RAZ = Strova::RAZ;

inline std::wstring W(const Array<wchar_t>& t) { return std::wstring(t.GetData(), t.GetSize()); }
inline std::wstring W(ArrayViewOfType<const wchar_t> t) { return std::wstring(t.data, t.size); }

// The editor keeps the instance for the commands that reach the host; these tests never do.
inline Tessaline::Instance& UnusedInstance()
{
    alignas(std::max_align_t) static unsigned char bytes[16];
    return *reinterpret_cast<Tessaline::Instance*>(bytes);
}

class EditorFixture : public WidgetTest::LibraryTest
{
protected:
    void SetUp() override
    {
        WidgetTest::LibraryTest::SetUp();
        {
            // The toolkit's pool serves the embedded sheets.
            File::FileSystem::Lock lock(*fileSystem);
            File::CreateResourceLocator()->Attach(lock, false);
        }
        Tessaline::Engine::InstallLegacyServices();
        Zove::AquireLibrary(*pool);
        samples = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        network->SetVariable(Zove::kBufferSize, 256u);
        network->SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        engine = &Zirv::Engine::Create(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
    }
    void TearDown() override
    {
        if (laidOut) window->SetContent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        editor.reset();
        engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
        samples = nullptr;
        WidgetTest::LibraryTest::TearDown();
    }

    // A loop of the frames, ramping from 0 to 1, cut at the starts (one slice when none).
    void Load(u32 frames, std::vector<s32> starts = {})
    {
        Reference<DSP::Sample, false> sample(new (*Strova::Detail::kStandardAllocator)
                                                 DSP::Sample(Array<wchar_t>(MakeView(L"/loops/beat.wav")), 44100.0f, 1, frames));
        for (u32 i = 0; i < frames; ++i)
            sample->GetChannelPointers()[0][i] = float(i) / float(frames);
        loop = sample;
        engine->SetSample(*sample, false);
        for (size_t i = 1; i < starts.size(); ++i)
            Sampler::Group::Create(*engine);
        for (size_t i = 0; i < starts.size(); ++i)
            GroupAt(u32(i)).properties->SetIntegral<s32>(Zirv::Property::kPosition, starts[i]);
    }
    void Open()
    {
        editor.emplace(*engine, UnusedInstance());
        RAZ::Detail::UpdateNow(*editor);
    }
    // The editor in the test window at 800 by 600.
    void LayOut()
    {
        Open();
        window->SetContent(*editor);
        laidOut = true;
        editor->SetRect(RAZ::Rect(0, 0, 800, 600));
        RAZ::Detail::UpdateNow(*editor);
    }
    std::vector<s32> Starts() const
    {
        std::vector<s32> out;
        for (const auto& item : engine->GetSlices().slices)
            out.push_back(item.key);
        return out;
    }
    void Refresh()
    {
        editor->Update();
        RAZ::Detail::UpdateNow(*editor);
    }
    static bool Hidden(const RAZ::Object& o) { return RAZ::HasExited(o); }
    Sampler::Group& GroupAt(u32 i) const
    {
        Sampler::Group* g = engine->GetComponent().groups.GetFirst();
        for (u32 k = 0; g && k < i; ++k)
            g = g->GetNext();
        return *g;
    }
    u32 Steps() const { return network->GetNumItem(); }
    std::wstring LastStep() const { return W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())); }
    static bool Selected(const RAZ::Object& o) { return o.CheckState(RAZ::Object::kSelected); }

    Reference<Strova::Object> samples;
    Reference<DSP::Sample, false> loop;
    Reference<Zove::Network, false> network;
    Reference<Zirv::Engine, false> engine;
    std::optional<Zirv::Editor> editor;
    bool laidOut = false;
};
} // namespace ZirvEditorTest
