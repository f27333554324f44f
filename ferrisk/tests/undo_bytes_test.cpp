/*
 * Runs a table of named editor edits through one undo and redo check on the stored chunk. The loop
 * builds a fresh rig for each case, puts it into a state that differs from the defaults, and hands
 * the edit to UndoesExactly as a closure. A case must leave exactly one thing to undo, so edits
 * made of several calls open their own transaction around them.
 */
#include "ferrisk/tests/support.h"
#include "zove/tests/undo_bytes.h"

#include <functional>

#include <gtest/gtest.h>

namespace FerriskTest
{
// Each edit the editor makes, undone, leaves the chunk as it was before; redone, as after.
TEST(FerriskUndoBytes, EachEditUndoneAndRedone)
{
    // The return type is spelled out because a lambda with a deduced type would return the sample
    // by value.
    const auto sample = [](const wchar_t* name) -> const DSP::Sample& { return DSP::Sample::Retrieve(Strova::Array<wchar_t>(Strova::MakeView(name))); };
    struct Case
    {
        const char* what;
        std::function<void(Rig&)> edit;
    };
    // Builds a modulation row from position and value pairs. The points the constructor may have
    // made are cleared first, and UpdateLength comes last because it needs the final points.
    const auto lane = [](std::initializer_list<std::pair<Strova::s32, float>> points)
    {
        auto& m = *new (Heap()) Ferrisk::Modulator();
        m.points.Clear();
        for (auto [p, v] : points)
            m.points.Retrieve(p) = v;
        m.UpdateLength();
        return &m;
    };
    const Case cases[] = {
        {"a knob", [](Rig& r) { Zove::SetReal(r.E().GetParameters(), Ferrisk::kCutoff, 0.3f); }},
        {"a knob dragged", [](Rig& r) {
             // One transaction spans both moves and closes when the lambda returns, so undoing the
             // drag has to go past 0.2 to the value from before it.
             Zove::Param::Component::Transaction edit(r.E().GetParameters(), Ferrisk::kDensity, true);
             edit.SetReal(0.2f, true);
             edit.SetReal(0.7f, true);
         }},
        {"an effect switched", [](Rig& r) { r.E().ToggleFX(Ferrisk::kReverbEnable); }},
        {"the gate", [](Rig& r) { r.E().SetGateMode(!r.E().GetGateMode()); }},
        {"another sample", [&](Rig& r) { r.E().SetSample(sample(L"/b.wav")); }},
        {"a trim, as the editor makes it", [&](Rig& r) {
             Zove::Transaction step(*r.engine, Strova::MakeView(L"Trim Sample"));
             Zove::SetReal(r.E().GetParameters(), Ferrisk::kStart, 0.0f);
             Zove::SetReal(r.E().GetParameters(), Ferrisk::kLength, 1.0f);
             r.E().SetSample(sample(L"/b.wav"));
         }},
        {"a cycle", [](Rig& r) {
             // Flipping enabled makes the edited copy differ from the stored cycle whatever shape,
             // amount and speed it had.
             Ferrisk::Cycle c = r.E().GetCycleSet().Get(3);
             c.enabled = !c.enabled;
             c.SetShape(Ferrisk::Cycle::kSine);
             c.SetAmount(0.5f);
             c.SetSpeed(0.25f);
             Zove::Transaction step(*r.engine, Strova::MakeView(L"Set Cycle Shape"));
             r.E().GetCycleSet().Set(step, 3, c);
         }},
        {"a modulation row", [&](Rig& r) {
             Zove::Transaction step(*r.engine, Strova::MakeView(L"Edit Modulation"));
             r.E().GetModulatorSet().Set(step, 2, *lane({{0, 0.25f}, {40, 0.75f}}));
         }},
        {"a modulation row switched", [&](Rig& r) {
             Zove::Transaction step(*r.engine, Strova::MakeView(L"Edit Modulation"));
             r.E().GetModulatorSet().Toggle(step, 2);
         }},
    };
    for (const Case& c : cases)
    {
        // A new rig per case keeps the history of one edit out of the next.
        Rig rig;
        rig.E().SetSample(sample(L"/a.wav"));
        {
            // The inner scope closes this step before the edit under test starts, so undoing that
            // edit leaves the prepared row 2 in place.
            Zove::Transaction step(*rig.engine, Strova::MakeView(L"Edit Modulation"));
            rig.E().GetModulatorSet().Set(step, 2, *lane({{0, 1.0f}, {10, 0.0f}}));
        }
        // A Start away from 0 gives the trim case a value that its undo has to bring back.
        Zove::SetReal(rig.E().GetParameters(), Ferrisk::kStart, 0.25f);
        EXPECT_TRUE(ZoveTest::UndoesExactly(*rig.network, *rig.engine, c.what, [&] { c.edit(rig); })) << c.what << ": no step";
    }
}
} // namespace FerriskTest
