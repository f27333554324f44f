/*
 * Builds and tears down the network, engine and selection that the panel tests work on. SetUp
 * makes the network and attaches the engine to its root; a test then calls MakeGroups, which adds
 * groups and creates the selection, so selection is null until then. Tests read the undo history
 * through Steps and LastStep, to check that an edit over several groups made one entry with the
 * right description.
 */
#pragma once
// A slicer engine in a top-level network over the toolkit's windowed fixture: the older sampler
// core's groups, components and undo history, as the panels edit them.
#include "app/sampler/selection.h"
#include "dsp/sample.h"
#include "engine/legacy_services.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "zirv/engine.h"
#include "zove/network.h"
#include "zove/param.h"

#include <string>

namespace SamplerPanelTest
{
using namespace Strova;

inline std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

class PanelFixture : public RazTest::WindowedFixture
{
protected:
    void SetUp() override
    {
        RazTest::WindowedFixture::SetUp();
        Tessaline::Engine::InstallLegacyServices();
        Zove::AquireLibrary(*pool);
        samples = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        engine = &Zirv::Engine::Create(*network);
        engine->Attach(network->GetRoot().GetOwnAccess());
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp: the selection refers to the engine, and the
        // engine is detached while the network it was created in still exists.
        selection = nullptr;
        engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
        samples = nullptr;
        RazTest::WindowedFixture::TearDown();
    }

    // The engine with n groups (it starts with one) and a selection over it.
    void MakeGroups(u32 n)
    {
        // Only ever adds: with n = 1 no group is created, and a smaller n than the present count
        // removes none.
        while (Count() < n)
            Sampler::Group::Create(*engine);
        selection = new (*Strova::Detail::kStandardAllocator) Sampler::Selection(*engine);
    }
    u32 Count() const
    {
        u32 n = 0;
        for (const Sampler::Group* g = Groups().GetFirst(); g; g = g->GetNext())
            ++n;
        return n;
    }
    Sampler::Groups& Groups() const { return engine->GetComponent().groups; }
    // Walks the list from its first group, so i must be below Count().
    Sampler::Group& GroupAt(u32 i) const
    {
        Sampler::Group* g = Groups().GetFirst();
        for (u32 k = 0; g && k < i; ++k)
            g = g->GetNext();
        return *g;
    }
    int Steps() const { return static_cast<int>(network->GetNumItem()); }
    // Reads the entry before the newest one, which is where the step just finished is found. At
    // least one step must have been made.
    std::wstring LastStep() const { return W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())); }

    Reference<Strova::Object> samples;
    Reference<Zove::Network, false> network;
    Reference<Zirv::Engine, false> engine;
    Reference<Sampler::Selection, false> selection;
};
} // namespace SamplerPanelTest
