/*
 * Puts slicer edits through undo and redo, using the shared helpers to compare the engine's state
 * and to report an edit that left no step. The first test covers engine-level edits, each on a
 * fresh Rig holding a loop read from disk. The second covers one slice's parameters, voice effects
 * and matrix rows on a single Rig, where each edit builds on the one before. Both describe their
 * edits as tables of named lambdas, so a new edit needs only a new row.
 */
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"
#include "zirv/slice_transactions.h"
#include "zirv/tests/support.h"
#include "zove/tests/undo_bytes.h"

#include <functional>

#include <gtest/gtest.h>

namespace ZirvTest
{
namespace
{
using Engine = Zirv::Engine;
} // namespace

TEST(ZirvUndoBytes, EachEditUndoneAndRedone)
{
    // Without the tool there is no loop to load, so the test stops here.
    ASSERT_TRUE(Testing::ExpectTool("sox", "sox"));
    Testing::TempFolder dir;
    const std::string path = dir / "loop.wav";
    // Makes 20000 sample frames of mono sine, about 0.45 seconds at 44100 Hz, so the frame
    // positions used below, such as 7000 and 15000, fall inside the loop. The -R option keeps the
    // generated dither the same on every run.
    ASSERT_EQ(Testing::RunTool("sox -R -r 44100 -n -c 1 -b 16 " + path + " synth 20000s sine 300"), 0);
    // Widens byte by byte, which is right for plain ASCII paths.
    const std::wstring wide(path.begin(), path.end());
    struct Case
    {
        const char* what;
        // The rig and slice come in as arguments because the table is built before any Rig exists.
        std::function<void(Rig&, Sampler::Group&)> edit;
    };
    const Case cases[] = {
        {"add slice", [](Rig& r, Sampler::Group&) { r.engine->AddSlice(7000, false); }},
        {"remove slice", [](Rig& r, Sampler::Group& g) {
             // The transaction ends with the lambda, so the step is complete before the helper
             // undoes it.
             Engine::Transaction t(*r.engine, Strova::MakeView(L"Remove Slices"));
             r.engine->RemoveSlice(g, true);
         }},
        {"slice start", [](Rig&, Sampler::Group& g) { Engine::SliceTransaction::Create(g, Engine::SliceTransaction::Type(0))->SetValue(5100, 0); }},
        {"slice type 1", [](Rig&, Sampler::Group& g) { Engine::SliceTransaction::Create(g, Engine::SliceTransaction::Type(1))->SetValue(500, 0); }},
        {"slice type 2", [](Rig&, Sampler::Group& g) { Engine::SliceTransaction::Create(g, Engine::SliceTransaction::Type(2))->SetValue(3000, 2000); }},
        {"slice type 3", [](Rig&, Sampler::Group& g) { Engine::SliceTransaction::Create(g, Engine::SliceTransaction::Type(3))->SetValue(-300, 2000); }},
        {"fade out", [](Rig&, Sampler::Group& g) { Engine::SliceTransaction::Create(g, Engine::SliceTransaction::kFadeOut)->SetValue(DSP::Integral32(20.0f), 0); }},
        {"tail time", [](Rig&, Sampler::Group& g) { Engine::SliceTransaction::Create(g, Engine::SliceTransaction::kTail)->SetValue(DSP::Integral32(300.0f), 0); }},
        {"trim", [](Rig& r, Sampler::Group&) { Engine::TrimTransaction::Create(*r.engine)->SetValue(1000, 15000); }},
        {"split", [](Rig& r, Sampler::Group&) { r.engine->Split(Engine::SliceGrid(7), false); }},
        {"detect", [](Rig& r, Sampler::Group&) { r.engine->Detect(0.5f); }},
        {"manual", [](Rig& r, Sampler::Group&) { r.engine->Manual(); }},
        {"beats, as the tempo menu sets them", [](Rig& r, Sampler::Group&) {
             // The transaction is declared before the record, so the record is destroyed first and
             // finishes while the step is still open.
             Engine::Transaction step(*r.engine, Strova::MakeView(L"Set Beats"));
             Zove::Component::Record record(r.engine->GetPropertySet(), Strova::ArrayViewOfType<const wchar_t>());
             r.engine->SetNumBeats(6.0);
         }},
        {"loop flag", [](Rig& r, Sampler::Group& g) { r.engine->SetLoopFlag(g, Engine::LoopFlags(3), true); }},
        {"tail", [](Rig& r, Sampler::Group& g) { r.engine->EnableTail(g, true); }},
        {"note", [](Rig& r, Sampler::Group& g) { r.engine->SetNote(g, 40); }},
        {"choke", [](Rig& r, Sampler::Group& g) { r.engine->SetChokeGroup(g, 2); }},
    };
    for (const Case& c : cases)
    {
        // A new Rig for each case keeps edits such as trim or manual from changing what the next
        // case starts with.
        Rig rig;
        rig.engine->SetSample(DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(wide.c_str()))), false);
        rig.engine->Split(Engine::kGridDefault, true);
        const Engine::SliceMap& map = rig.engine->GetSlices();
        // At least three slices are needed so that the one at index 1 has a neighbour on both
        // sides.
        ASSERT_GT(map.slices.GetSize(), 2u);
        Sampler::Group& g = *map.slices.GetValue(1).group;
        // The check does not stop the loop, so one failing edit still lets the others run, and the
        // message names the case.
        EXPECT_TRUE(ZoveTest::UndoesExactly(*rig.network, *rig.engine, c.what, [&] { c.edit(rig, g); })) << c.what << ": no step";
    }
}
} // namespace ZirvTest

namespace ZirvTest
{
// Every parameter of a slice, its voice effects and its matrix rows, edited as the editor edits
// them, undone and redone.
TEST(ZirvUndoBytes, SliceParametersEffectsAndRowsUndoneAndRedone)
{
    Rig rig;
    // Gives three slices, and the one edited below starts at frame 5000 with another on either
    // side.
    rig.Load(20000, {0, 5000, 10000});
    Sampler::Group& g = rig.GroupAt(1);
    const u32 moved = ZoveTest::UndoesEveryParameter(*rig.network, *rig.engine, *g.parameters, "slice");
    // Guards against an empty pass: at least 11 parameters must have been moved.
    EXPECT_GT(moved, 10u);

    // The edits below index entry 1 of the effect types, sources and destinations, so each list
    // must hold at least two entries or the test stops.
    const auto& fx = g.voiceFx->GetMap();
    ASSERT_GT(fx.GetNumType(), 1u);
    const auto& rows = g.matrix->GetMap();
    ASSERT_GT(rows.GetNumSource(), 1u);
    ASSERT_GT(rows.GetNumDest(), 1u);
    struct Case
    {
        const char* what;
        // No arguments are needed here, since the one Rig and slice already exist and are captured
        // by reference.
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"effect in a slot", [&] { Zove::VoiceFX::SetSlot(*g.voiceFx, 0, Zove::VoiceFX::Slot{fx.GetType(1).id, 1, 0}); }},
        {"another effect", [&] { Zove::VoiceFX::SetSlot(*g.voiceFx, 0, Zove::VoiceFX::Slot{fx.GetType(fx.GetNumType() - 1).id, 1, 0}); }},
        {"effects off", [&] { g.voiceFx->Enable(!g.voiceFx->Enabled()); }},
        {"row added", [&] { g.matrix->AddConnection(Zove::Matrix::Connection{1, rows.sources[1].id, rows.dests[1].id, 0.5f}); }},
        {"row dragged", [&]
         {
             // The handle from Begin stays alive through SetConnection and is released when the
             // lambda ends, as in a mouse drag. Only the amount of the copied row changes, so its
             // source and destination stay as they were.
             auto drag = g.matrix->Begin(0);
             Zove::Matrix::Connection c = g.matrix->GetConnection(0);
             c.amount = -0.25f;
             g.matrix->SetConnection(*drag, c);
         }},
        {"row removed", [&] { g.matrix->RemoveConnection(0); }},
    };
    // Each edit stays in place for the next, so the later ones find a slot and a row.
    for (const Case& c : cases)
        EXPECT_TRUE(ZoveTest::UndoesExactly(*rig.network, *rig.engine, c.what,
                                            [&]
                                            {
                                                // One outer transaction wraps whatever the edit
                                                // does, and it closes before the helper starts to
                                                // undo. The table in the first test leaves this to
                                                // each edit instead.
                                                Zove::Transaction step(*rig.engine, Strova::MakeView(L"Edit"));
                                                c.edit();
                                            }))
            << c.what << ": no step";
}
} // namespace ZirvTest
