// The granular editor on a real engine: pages and their keys, the audition key, the saved page,
// the gate, the polled FX switches and filter mode, and the volume drag and its read-out.
#include "app/editor_init.h"
#include "app/ferrisk/editor.h"
#include "app/ferrisk/tests/audition_block.h"
#include "app/ferrisk/tests/engine_fixture.h"
#include "app/ui/value_display.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"
#include "testing/fake_main_view.h"
#include "testing/menu_entries.h"

#include <optional>

namespace
{
using namespace FerriskTest;
namespace RAZ = Strova::RAZ;

class FerriskEditor : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        editor.emplace(*engine, *audition);
        RAZ::Detail::UpdateNow(*editor);
    }
    void TearDown() override
    {
        editor.reset();
        EngineFixture::TearDown();
    }
    void Key(System::KeyCode key, bool repeat = false)
    {
        RAZ::KeyDownMsg down(key, repeat, Flags<u8>());
        editor->OnMessage(*editor, down);
    }
    std::vector<int> SelectedTabs() const
    {
        std::vector<int> out;
        for (int i = 0; i < 4; ++i)
            if (editor->tabs[i].CheckState(RAZ::Object::kSelected)) out.push_back(i);
        return out;
    }
    std::optional<Ferrisk::Editor> editor;
};

TEST_F(FerriskEditor, ItOpensOnGrainAndThePageKeysWrapAround)
{
    EXPECT_EQ(editor->GetPage(), 1u);
    EXPECT_EQ(SelectedTabs(), std::vector<int>{1});
    const struct
    {
        u32 from;
        System::KeyCode key;
        u32 to;
    } cases[] = {{0, System::kKeyPageUp, 3}, {3, System::kKeyPageDown, 0}, {1, System::kKeyPageDown, 2}, {2, System::kKeyPageUp, 1}};
    for (const auto& c : cases)
    {
        editor->SelectPage(c.from);
        Key(c.key);
        RAZ::Detail::UpdateNow(*editor);
        EXPECT_EQ(editor->GetPage(), c.to) << c.from;
        EXPECT_EQ(SelectedTabs(), std::vector<int>{int(c.to)}) << c.from;
    }
    EXPECT_EQ(W(RAZ::GetText(editor->tabs[3])), L"FX2");

    // The start-up installs the editor as the granular module's.
    ASSERT_NE(Tessaline::GetModuleViewServices().createFerriskEditor, nullptr);
    Reference<Strova::Object> made(&Tessaline::GetModuleViewServices().createFerriskEditor(*engine, *audition));
    EXPECT_TRUE(made->Is<Tessaline::Editor>());
}

// The editor keeps one size on every page: the Master page's short strips do not shrink it
// (which moved the tabs from under the pointer).
TEST_F(FerriskEditor, EveryPageLeavesTheEditorTheSameSize)
{
    const RAZ::Size grain = editor->layoutData.measured;
    for (u32 page : {0u, 2u, 3u, 1u})
    {
        editor->SelectPage(page);
        RAZ::Detail::UpdateNow(*editor);
        EXPECT_EQ(editor->layoutData.measured.height, grain.height) << page;
        EXPECT_EQ(editor->layoutData.measured.width, grain.width) << page;
    }
}

// A tab is as wide as the Pitch strip: the bar never squeezes a caption to its text.
TEST_F(FerriskEditor, EveryTabIsAsWideAsThePitchStrip)
{
    const Ferrisk::Editor::ParamStrip* pitch = nullptr;
    for (const Ferrisk::Editor::ParamStrip* strip : editor->strips)
        if (strip->pitch) pitch = strip;
    ASSERT_NE(pitch, nullptr);
    const float width = pitch->layoutData.measured.width;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_GE(editor->tabs[i].size.width, width) << i;
        EXPECT_GE(editor->tabs[i].layoutData.measured.width, width) << i;
    }
    // "FX1" alone is narrower, or the widths above show nothing.
    RAZ::Button bare;
    bare.SetStyle(editor->tabs[2].GetStyle());
    RAZ::SetText(bare, RAZ::GetText(editor->tabs[2]));
    RAZ::Detail::UpdateNow(bare);
    EXPECT_LT(bare.layoutData.measured.width, width);
}

TEST_F(FerriskEditor, HoldingPAuditionsTheSampleAndAnyKeyUpStopsIt)
{
    Key(Ferrisk::Editor::kAuditionKey);
    EXPECT_TRUE(audition->Playing());
    audition->Stop();
    Key(Ferrisk::Editor::kAuditionKey, true);
    EXPECT_FALSE(audition->Playing()) << "a repeat starts nothing";
    Key(Ferrisk::Editor::kAuditionKey);
    using KeyUpMsg = RAZ::MsgType<RAZ::Keys::kKeyUp.value, System::KeyCode, RAZ::Keys::kKeycode.value>;
    KeyUpMsg up(System::kKeySpace); // any key
    editor->OnMessage(*editor, up);
    EXPECT_FALSE(audition->Playing());
}

TEST_F(FerriskEditor, TheAuditionTakesThePatchsPlaceInTheOutputWhileItSounds)
{
    for (u32 i = 0; i < sample->GetFrameCount(); ++i)
        sample->GetChannel(0)[i] = 0.0f;
    AuditionBlocks blocks;
    ASSERT_FALSE(blocks.Run(*audition)) << "idle, the patch passes by the network's own link";
    Key(Ferrisk::Editor::kAuditionKey);
    for (u32 i = 0; i < AuditionBlocks::kFrames; ++i)
        blocks.in.left[i] = blocks.in.right[i] = 0.5f;
    ASSERT_TRUE(blocks.Run(*audition));
    for (u32 i = 0; i < AuditionBlocks::kFrames; ++i)
        ASSERT_EQ(blocks.out.left[i] + blocks.out.right[i], 0.0f) << "the patch is muted: frame " << i;
}

TEST_F(FerriskEditor, ThePageIsSavedWithTheModuleAndAByteAbove3SelectsNoTab)
{
    editor->SelectPage(3);
    editor->OnEncode();
    editor->SelectPage(0);
    ASSERT_TRUE(editor->OnDecode(0));
    EXPECT_EQ(editor->GetPage(), 3u);

    const u8 bad = 4;
    engine->GetMetaData().OnStoreObject(Address(File::ByteArray::GetTypeIndex(), Ferrisk::Editor::kStateKey),
                                        Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                      File::ByteArray(ArrayViewOfType<const u8>(&bad, 1))));
    ASSERT_TRUE(editor->OnDecode(0));
    EXPECT_EQ(editor->GetPage(), 3u) << "the selector stays";
    EXPECT_TRUE(SelectedTabs().empty());

    engine->GetMetaData().OnRemoveObject(Address(File::ByteArray::GetTypeIndex(), Ferrisk::Editor::kStateKey));
    EXPECT_FALSE(editor->OnDecode(0)) << "no saved state";
    editor->OnReset();
    EXPECT_EQ(editor->GetPage(), 1u);
}

TEST_F(FerriskEditor, GateIsOneStepAndFxSwitchesAndTheFilterModeFollowTheEngineWithinATick)
{
    const bool gate = engine->GetGateMode();
    editor->OnClickGate();
    EXPECT_EQ(LastStep(), L"Set Gate");
    EXPECT_NE(engine->GetGateMode(), gate);
    RAZ::Detail::UpdateNow(*editor);
    EXPECT_EQ(editor->gate.CheckState(RAZ::Object::kSelected), engine->GetGateMode());

    Zove::Param::Component& p = engine->GetParameters();
    // Changes made elsewhere (automation, undo) relight the switches at the next tick.
    for (const u32 unit : {27u, 30u})
        for (const s32 on : {1, 0})
        {
            p.GetStorage().SetValueMT(unit, DSP::Integral32(on));
            editor->OnClock(0.025f);
            RAZ::Detail::UpdateNow(*editor);
            EXPECT_EQ(editor->fxButtons[unit - 27].CheckState(RAZ::Object::kSelected), on != 0) << unit;
        }

    editor->SelectPage(2); // the Filter section's page
    RAZ::Detail::UpdateNow(*editor);
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Data::Dynamic arguments;
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu), Reference<Strova::Object>(menu.Get()));
    RAZ::Event::Emit(editor->filterMode, RAZ::Keys::kMenuOpen, std::move(arguments));
    EXPECT_EQ(Testing::MenuEntries(*menu), (std::vector<std::wstring>{L"LP", L"BP", L"HP"}));
    Data::Dynamic chosen;
    chosen.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                         Reference<Strova::Object>(static_cast<RAZ::Object*>(menu->GetContent().GetLastChild())));
    Data::Detail::Setter<const u32>::Store(chosen, RAZ::Keys::kIndex, 2u);
    RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(chosen));
    EXPECT_EQ(p.GetStorage().GetValue(31).AsInt(), 2);
    editor->OnClock(0.025f);
    RAZ::Detail::UpdateNow(*editor);
    EXPECT_EQ(W(RAZ::GetText(editor->filterMode)), L"HP");
}

// A drag on the volume control is one step on the master level, and the main view's read-out
// names it "Volume" with the level in decibels to one decimal.
TEST_F(FerriskEditor, AVolumeDragIsOneStepShownInDecibelsToOneDecimal)
{
    Reference<Testing::FakeMainView> main(new (*Strova::Detail::kStandardAllocator) Testing::FakeMainView());
    Reference<Tessaline::ValueDisplay> shown(new (*Strova::Detail::kStandardAllocator) Tessaline::ValueDisplay());
    main->valueDisplay = shown.Get();
    editor->SetParent(*main);
    const auto level = [&] { return engine->GetParameters().GetStorage().GetValue(4).AsFloat(); };
    const s32 before = network->GetNumItem();
    RAZ::TransactionMsg::Emit(editor->volume, RAZ::kTransactionBegin, 0u);
    for (const float v : {-20.0f, -26.0f})
    {
        editor->volume.SetValue(v);
        RAZ::TransactionMsg::Emit(editor->volume, RAZ::kTransactionPerform, 0u);
    }
    RAZ::TransactionMsg::Emit(editor->volume, RAZ::kTransactionEnd, 0u);
    EXPECT_EQ(network->GetNumItem(), before + 1);
    EXPECT_NEAR(level(), -26.0f, 1e-4f);
    EXPECT_EQ(W(RAZ::GetText(*shown->name)), L"Volume");
    EXPECT_EQ(W(RAZ::GetText(*shown->value)), L"-26.0dB");

    // A perform without a begin changes nothing; the read-out still shows the level.
    editor->volume.SetValue(3.25f);
    RAZ::TransactionMsg::Emit(editor->volume, RAZ::kTransactionPerform, 0u);
    EXPECT_NEAR(level(), -26.0f, 1e-4f);
    EXPECT_EQ(network->GetNumItem(), before + 1);
    network->Undo();
    EXPECT_NEAR(level(), -3.0f, 1e-4f) << "the default level is back";
    RAZ::TransactionMsg::Emit(editor->volume, RAZ::kTransactionBegin, 0u);
    editor->volume.SetValue(3.25f);
    RAZ::TransactionMsg::Emit(editor->volume, RAZ::kTransactionPerform, 0u);
    RAZ::TransactionMsg::Emit(editor->volume, RAZ::kTransactionEnd, 0u);
    EXPECT_EQ(W(RAZ::GetText(*shown->value)), L"3.0dB") << "the parameter's own step of 1 dB";
    editor->Detach();
}

// What the sheet sizes shows at that size: a switch strip's "Off" as wide as a knob and 34
// high, and the sample's file name over the display after the 20-point button that finds it,
// both styled by the display once they are in it.
TEST_F(FerriskEditor, TheSwitchesAndTheSamplesNameHaveTheSheetsRoom)
{
    const float scale = RAZ::Detail::CompiledStyle(editor->display.GetStyle()).scale;
    ASSERT_GT(scale, 0.0f);
    const auto size = [](const RAZ::Object& o) { return std::pair(o.GetRect().size.width, std::abs(o.GetRect().size.height)); };
    Ferrisk::Editor::ParamStrip* reverse = nullptr;
    for (Ferrisk::Editor::ParamStrip* strip : editor->strips)
        if (strip->control.GetIndex() == 13) reverse = strip;
    ASSERT_NE(reverse, nullptr);
    editor->SelectPage(1);
    RAZ::Detail::UpdateNow(*editor);
    const RAZ::Object& button = reverse->control.GetWidget();
    EXPECT_EQ(W(RAZ::GetText(button)), L"Off");
    EXPECT_EQ(size(button), std::pair(52.0f * scale, 34.0f * scale));

    DSP::SampleDisplay::NameDisplay& name = *editor->nameDisplay;
    EXPECT_EQ(W(name.text->value), L"grain.wav");
    EXPECT_EQ(size(*name.locateButton), std::pair(20.0f * scale, 20.0f * scale));
    EXPECT_GE(size(*name.label).first, 40.0f * scale) << "the label is narrower than its text";
    EXPECT_EQ(size(*name.label).second, 20.0f * scale);
}
} // namespace
