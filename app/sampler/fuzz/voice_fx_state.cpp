// The older sampler core's voice-effect panel reads its view state (the tab shown and the
// current slot) from an editor record that came with a saved patch: whatever the bytes, it
// reads them without a fault, lays out on them, and what it writes back reads the same.
#include "app/sampler/voice_fx_view.h"
#include "dsp/sample.h"
#include "engine/legacy_services.h"
#include "quib/kit/tests/kit_world.h"
#include "strova/file/file_system.h"
#include "strova/file/resource_pool.h"
#include "strova/glx/scenes.h"
#include "zirv/engine.h"
#include "zove/network.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using namespace Strova;

struct Setup
{
    Setup()
    {
        KitTest::World::Get();
        // Nothing reads what the renderer draws: keeping it would grow with every input.
        Testing::RecordingRenderer::Keeping() = false;
        Tessaline::Engine::InstallLegacyServices();
        Zove::AquireLibrary(*pool);
        samples = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        engine = &Zirv::Engine::Create(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
        // Two groups, both selected, the first the focus.
        while (!engine->GetComponent().groups.GetFirst() || !engine->GetComponent().groups.GetFirst()->GetNext())
            Sampler::Group::Create(*engine);
        selection = new (*Strova::Detail::kStandardAllocator) Sampler::Selection(*engine);
        Sampler::Group* first = engine->GetComponent().groups.GetFirst();
        selection->Select(*first->GetNext());
        selection->Select(*first);
        hints = Reference<Tessaline::HintFile, false>(&Tessaline::HintFile::Parse({}));
        view = new (*Strova::Detail::kStandardAllocator) Sampler::VoiceFxView(*selection, *hints);
    }

    Reference<File::FileSystem> files = File::FileSystem::Create(false);
    Reference<File::ResourcePool> pool = File::ResourcePool::Create(ArrayViewOfType<const char>("sampler"), *files);
    Reference<Object> samples;
    Reference<Zove::Network, false> network;
    Reference<Zirv::Engine, false> engine;
    Reference<Sampler::Selection, false> selection;
    Reference<Tessaline::HintFile, false> hints;
    Reference<Sampler::VoiceFxView, false> view;
};
Setup* g_setup = nullptr;

void Settle(Sampler::VoiceFxView& view)
{
    view.Update();
    RAZ::Detail::UpdateNow(view);
    RAZ::Detail::UpdateNow(view.GetFxPage());
    RAZ::Detail::UpdateNow(view.GetAuxPage());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_setup = new Setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Sampler::VoiceFxView& view = *g_setup->view;
    Data::Decoder decoder(data, u32(size > 0xFFFFu ? 0xFFFFu : size));
    view.Decode(decoder);
    Settle(view);
    Array<u8> written;
    Data::Encoder encoder(written);
    view.Encode(encoder);
    Data::Decoder back(written.GetView());
    const u8 tab = view.GetShownTab(), slot = view.GetCurrentSlot();
    view.Decode(back);
    if (view.GetShownTab() != tab || view.GetCurrentSlot() != slot) std::abort();
    Settle(view);
    return 0;
}
