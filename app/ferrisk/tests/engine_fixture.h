/*
 * Builds for each test a granular engine inside its own network, with an audition module and a
 * one-channel sample of 4410 frames, a tenth of a second at 44.1 kHz. SetUp goes from the ground
 * up: file lookup, libraries, network, engine, then what works on the engine. TearDown detaches
 * the engine while the network still stands, then lets both go. A derived fixture calls this SetUp
 * before making its own objects and this TearDown after dropping them, since they refer to the
 * engine and audition held here.
 */
#pragma once
// A granular engine in a top-level network at 44.1 kHz, with the audition module and a loaded
// sample, over the widget kit's library fixture.
#include "app/ui/tests/widget_fixture.h"
#include "dsp/sample.h"
#include "engine/legacy_services.h"
#include "engine/missing_module.h"
#include "engine/module.h"
#include "engine/players/audition.h"
#include "strova/file/file_system.h"
#include "ferrisk/engine_impl.h"
#include "zove/network.h"
#include "zove/param.h"

#include <string>

namespace FerriskTest
{
using namespace Strova;
using Tessaline::Engine::Audition;

inline std::wstring W(const Array<wchar_t>& t) { return std::wstring(t.GetData(), t.GetSize()); }

class EngineFixture : public WidgetTest::LibraryTest
{
protected:
    void SetUp() override
    {
        WidgetTest::LibraryTest::SetUp();
        {
            // The desktop's pool finds the embedded sheets, as the program's does.
            File::FileSystem::Lock lock(*fileSystem);
            File::CreateResourceLocator()->Attach(lock, false);
        }
        Tessaline::Engine::InstallLegacyServices();
        Zove::AquireLibrary(*pool);
        samples = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        network->SetVariable(Zove::kBufferSize, 256u);
        engine = Reference<Ferrisk::Engine, false>(Ferrisk::API::Create(*network));
        engine->Attach(network->GetRoot().GetOwnAccess());
        network->SetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f));
        audition = Reference<Audition, false>(new (*Strova::Detail::kStandardAllocator)
                                                  Tessaline::Engine::Detail::ModuleOfType<Audition>(*network));
        sample = Reference<DSP::Sample, false>(new (*Strova::Detail::kStandardAllocator)
                                                   DSP::Sample(Array<wchar_t>(MakeView(L"/grain.wav")), 44100.0f, 1, 4410));
        // ApplySample is called on the implementation class; the cast is unchecked and relies on
        // Create having returned an EngineImpl.
        static_cast<Ferrisk::EngineImpl&>(*engine).ApplySample(*sample);
        hints = Reference<Tessaline::HintFile, false>(&Tessaline::HintFile::Retrieve(MakeView(L"ferrisk-hints.txt")));
    }
    void TearDown() override
    {
        hints = nullptr;
        audition = nullptr;
        sample = nullptr;
        // Pairs with the Attach in SetUp and needs both the engine and the network's root, so it
        // precedes the release of either.
        engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
        samples = nullptr;
        WidgetTest::LibraryTest::TearDown();
    }
    // A finished step is read one entry before the newest: after a click on the gate this gives
    // "Set Gate".
    std::wstring LastStep() const { return W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())); }

    Reference<Strova::Object> samples;
    Reference<DSP::Sample, false> sample;
    Reference<Zove::Network, false> network;
    Reference<Ferrisk::Engine, false> engine;
    Reference<Audition, false> audition;
    Reference<Tessaline::HintFile, false> hints;
};
} // namespace FerriskTest
