// The cycle editor: it mirrors the engine's cycle on the clock, and its shape menu and sliders
// are one undo step each.
#include "app/ferrisk/cycle_editor.h"
#include "app/ferrisk/tests/engine_fixture.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/value.h"
#include "testing/menu_entries.h"

#include <optional>

namespace
{
using namespace FerriskTest;
namespace RAZ = Strova::RAZ;

// Runs the editor on cycle 2 of the fixture's engine. The tests call OnClock themselves, so the
// widgets follow the engine at known moments.
class CycleEditorTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        editor.emplace(*engine, u8(2), *hints, *Strova::Detail::NullInstance<RAZ::Style>::instance);
        // The widgets take their values from the engine on a tick, so one is needed before a test
        // reads them.
        editor->OnClock(0.025f);
    }
    void TearDown() override
    {
        // The editor was built on the fixture's engine, so it goes before the fixture is torn
        // down.
        editor.reset();
        EngineFixture::TearDown();
    }
    const Ferrisk::Cycle& Cycle() const { return engine->GetCycleSet().Get(2); }
    float ShownShape() const
    {
        Strova::Object* found = nullptr;
        editor->shape.OnQueryObject(Address(RAZ::Value::GetTypeIndex(), Key()), found);
        // No shape has the index -1, so a missing value fails the comparisons.
        return found ? static_cast<RAZ::Value&>(*found).Get() : -1.0f;
    }
    // Plays one whole gesture: begin, a perform for each value, end. Binding 0 is the amount and 1
    // the speed.
    void Drag(RAZ::Poti& slider, u32 binding, std::initializer_list<float> values)
    {
        editor->OnSliderAction(slider, RAZ::kTransactionBegin, binding);
        for (float v : values)
        {
            slider.SetValue(v);
            editor->OnSliderAction(slider, RAZ::kTransactionPerform, binding);
        }
        editor->OnSliderAction(slider, RAZ::kTransactionEnd, binding);
    }

    std::optional<Ferrisk::CycleEditor> editor;
};

TEST_F(CycleEditorTest, TheShapeMenuStoresTheChosenShapeInOneStepAndThePictureFollows)
{
    EXPECT_EQ(ShownShape(), float(Cycle().shape)) << "the first tick shows the cycle";
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Data::Dynamic arguments;
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu), Reference<Strova::Object>(menu.Get()));
    // The editor fills the menu passed with the event, so the entries can be read once Emit
    // returns.
    RAZ::Event::Emit(editor->shape, RAZ::Keys::kMenuOpen, std::move(arguments));
    EXPECT_EQ(Testing::MenuEntries(*menu), (std::vector<std::wstring>{L"Bi", L"Tri", L"Flip", L"Sine", L"Random"}));
    const s32 before = network->GetNumItem();
    Data::Dynamic chosen;
    chosen.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                         Reference<Strova::Object>(static_cast<RAZ::Object*>(menu->GetContent().GetLastChild())));
    // Indices count from 0, so 4 is the fifth entry, "Random", which is also the last child passed
    // as the item.
    Data::Detail::Setter<const u32>::Store(chosen, RAZ::Keys::kIndex, 4u);
    RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(chosen));
    EXPECT_EQ(network->GetNumItem(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Cycle Shape");
    EXPECT_EQ(Cycle().shape, u32(Ferrisk::Cycle::kRandom));
    editor->OnClock(0.025f);
    EXPECT_EQ(ShownShape(), 4.0f) << "the fifth frame, \"E\"";

    network->Undo();
    editor->OnClock(0.025f);
    EXPECT_EQ(ShownShape(), float(Cycle().shape)) << "undo shows within one tick";
    // Shows that the undo really changed the shape; the line above would also hold if nothing had
    // been undone.
    EXPECT_NE(Cycle().shape, u32(Ferrisk::Cycle::kRandom));
}

TEST_F(CycleEditorTest, ASliderDragIsOneStepAndTheAmountStopsAtItsEnds)
{
    const s32 before = network->GetNumItem();
    // Two performs in one gesture must add a single item, and 3 must be stored as 1.
    Drag(editor->amount, 0, {0.5f, 3.0f});
    EXPECT_EQ(network->GetNumItem(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Cycle Amount");
    EXPECT_EQ(Cycle().amount, 1.0f);
    Drag(editor->amount, 0, {-7.0f});
    EXPECT_EQ(Cycle().amount, -1.0f);
    Drag(editor->speed, 1, {0.25f});
    EXPECT_EQ(LastStep(), L"Set Cycle Amount") << "the engine labels every cycle edit so";
    EXPECT_FLOAT_EQ(Cycle().speed, 0.25f);
    EXPECT_EQ(Cycle().amount, -1.0f) << "the speed leaves the amount";

    // Takes back the speed drag alone, so the amount stays at the -1 set by the step before it.
    network->Undo();
    editor->OnClock(0.025f);
    EXPECT_FLOAT_EQ(editor->speed.GetValue(), Cycle().speed);
    EXPECT_NE(Cycle().speed, 0.25f);
    EXPECT_EQ(editor->amount.GetValue(), -1.0f);
}
} // namespace
