// The cycle editor: it mirrors the engine's cycle on the clock, and its shape menu and sliders
// are one undo step each.
#include "app/ferrisk/cycle_editor.h"
#include "dsp/sample.h"
#include "engine/legacy_services.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/windowed_fixture.h"
#include "strova/glx/value.h"
#include "testing/menu_entries.h"
#include "zove/network.h"
#include "zove/param.h"

#include <optional>

namespace
{
using namespace Strova;
namespace RAZ = Strova::RAZ;

std::wstring W(const Array<wchar_t>& text) { return std::wstring(text.GetData(), text.GetSize()); }

class CycleEditorTest : public RazTest::WindowedFixture
{
protected:
    void SetUp() override
    {
        RazTest::WindowedFixture::SetUp();
        Tessaline::Engine::InstallLegacyServices();
        Zove::AquireLibrary(*pool);
        samples = DSP::AquireLibrary(*pool, &DSP::Sample::Create);
        network = new (*Strova::Detail::kStandardAllocator) Zove::Network(*pool);
        engine = Reference<Ferrisk::Engine, false>(Ferrisk::API::Create(*network));
        engine->Attach(network->GetRoot().GetOwnAccess());
        hints = Reference<Tessaline::HintFile, false>(&Tessaline::HintFile::Parse({}));
        editor.emplace(*engine, u8(2), *hints, *Strova::Detail::NullInstance<RAZ::Style>::instance);
        editor->OnClock(0.025f);
    }
    void TearDown() override
    {
        editor.reset();
        engine->Detach(network->GetRoot().GetOwnAccess());
        engine = nullptr;
        network = nullptr;
        samples = nullptr;
        RazTest::WindowedFixture::TearDown();
    }
    const Ferrisk::Cycle& Cycle() const { return engine->GetCycleSet().Get(2); }
    float ShownShape() const
    {
        Strova::Object* found = nullptr;
        editor->shape.OnQueryObject(Address(RAZ::Value::GetTypeIndex(), Key()), found);
        return found ? static_cast<RAZ::Value&>(*found).Get() : -1.0f;
    }
    std::wstring LastStep() const { return W(network->GetHistoryDescription(*network->GetNewest()->GetPrev())); }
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

    Reference<Strova::Object> samples;
    Reference<Zove::Network, false> network;
    Reference<Ferrisk::Engine, false> engine;
    Reference<Tessaline::HintFile, false> hints;
    std::optional<Ferrisk::CycleEditor> editor;
};

TEST_F(CycleEditorTest, TheShapeMenuStoresTheChosenShapeInOneStepAndThePictureFollows)
{
    EXPECT_EQ(ShownShape(), float(Cycle().shape)) << "the first tick shows the cycle";
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Data::Dynamic arguments;
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu), Reference<Strova::Object>(menu.Get()));
    RAZ::Event::Emit(editor->shape, RAZ::Keys::kMenuOpen, std::move(arguments));
    EXPECT_EQ(Testing::MenuEntries(*menu), (std::vector<std::wstring>{L"Bi", L"Tri", L"Flip", L"Sine", L"Random"}));
    const s32 before = network->GetNumItem();
    Data::Dynamic chosen;
    chosen.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                         Reference<Strova::Object>(static_cast<RAZ::Object*>(menu->GetContent().GetLastChild())));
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
    EXPECT_NE(Cycle().shape, u32(Ferrisk::Cycle::kRandom));
}

TEST_F(CycleEditorTest, ASliderDragIsOneStepAndTheAmountStopsAtItsEnds)
{
    const s32 before = network->GetNumItem();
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

    network->Undo();
    editor->OnClock(0.025f);
    EXPECT_FLOAT_EQ(editor->speed.GetValue(), Cycle().speed);
    EXPECT_NE(Cycle().speed, 0.25f);
    EXPECT_EQ(editor->amount.GetValue(), -1.0f);
}
} // namespace
