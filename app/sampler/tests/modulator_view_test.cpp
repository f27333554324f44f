// The modulator views: the LFO view's sync popup and bindings, the drag cursor copied from the
// display, and the modulation drag's payload.
#include "app/sampler/matrix_view.h"
#include "app/sampler/modulator_view.h"
#include "app/sampler/targets.h"
#include "app/sampler/tests/panel_fixture.h"
#include "app/ui/drag_manager.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/vm/compiler/ide_client.h"
#include "testing/menu_entries.h"

#include <optional>

namespace SamplerPanelTest
{
namespace
{
namespace RAZ = Strova::RAZ;
using RazTest::MemoryLocator;
using Strova::RAZ::Style;

// The sheet that Make serves from memory as lfo.txt. The drag cursor test looks up the DragCursor
// child here by its key, and Make looks up Lfo, so a rename has to be made in both places.
const char kSheet[] = R"(Lfo: { Display: { size: 100,40; }; DragCursor: { size: 50,20; }; Param: { }; };
)";

// Adds an LFO view to the panel fixture. SetUp builds just the engine, so a test calls Make before
// it touches view, style or hints. The view sits in an optional so that it can be built late and
// destroyed early.
class Modulators : public PanelFixture
{
protected:
    // Needs n of at least 1, because group 0 is selected in any case. The steps depend on each
    // other: the groups and selection come first, the files are served before the sheet is
    // retrieved by name, and the view is built last from the selection, hints and style.
    void Make(u32 n)
    {
        MakeGroups(n);
        for (u32 i = 1; i < n; ++i)
            selection->Select(GroupAt(i));
        // Selected last so that the focus ends on group 0; for n = 3 the order is 1, 2, 0. The
        // tests take their expected parameter indexes from GroupAt(0).
        selection->Select(GroupAt(0));
        MemoryLocator::Serve(*fileSystem, files);
        const Style& sheet = RAZ::Detail::RetrieveStyleSheet(*pool, MakeView(L"lfo.txt"), 1.0f, IDE::Client::GetNull());
        style = sheet.QueryChildByID(Key("Lfo"), nullptr);
        ASSERT_NE(style, nullptr);
        hints = Reference<Tessaline::HintFile, false>(&Tessaline::HintFile::Parse({}));
        view.emplace(*selection, *hints, *style);
        // Runs the view's first update here, so that a test starts from a view that is already
        // built.
        RAZ::Detail::UpdateNow(*view);
    }
    void TearDown() override
    {
        // The view was built over the selection, which the base TearDown releases first, so the
        // view has to go before that call.
        view.reset();
        PanelFixture::TearDown();
    }
    // Turns an LFO's page into an index in the group's parameter storage, by subtracting the start
    // of the storage from the page's first value. The view's control k is expected at this index
    // plus k, so control 3 sits at PageStart + 3.
    static u32 PageStart(Sampler::Group& g, u32 lfo)
    {
        return static_cast<u32>(g.GetLfoPage(lfo).values - g.parameters->GetStorage().values.GetData());
    }

    MemoryLocator::Files files{{L"lfo.txt", kSheet}};
    const Style* style = nullptr;
    Reference<Tessaline::HintFile, false> hints;
    std::optional<Sampler::LfoView> view;
};

TEST_F(Modulators, TheSyncPopupSetsTheModeOfThisLfoOnEverySelectedGroupInOneStep)
{
    Make(2);
    // LFO numbers start at 0, so this shows the second LFO. The bindings are read after the update
    // that follows.
    view->Connect(1);
    RAZ::Detail::UpdateNow(*view);
    EXPECT_EQ(view->parameters[0].GetIndex(), PageStart(GroupAt(0), 1)) << "the second LFO's shape";
    EXPECT_EQ(view->parameters[3].GetIndex(), PageStart(GroupAt(0), 1) + 3);
    // Guards the two checks above: if both LFOs shared one page, they would pass even when Connect
    // had changed nothing.
    EXPECT_NE(PageStart(GroupAt(0), 1), PageStart(GroupAt(0), 0));
    EXPECT_EQ(W(RAZ::GetText(view->sync)), L"Sync") << "the caption";
    EXPECT_EQ(W(RAZ::GetText(view->sync.GetWidget())), L"Off");

    // Opening the popup is played through with an event. The empty menu travels in the arguments
    // under kMenu, typed as a RAZ::Object, and the popup's handler fills it; the entries are then
    // read from the same menu.
    Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    Strova::Data::Dynamic arguments;
    arguments.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kMenu), Reference<Strova::Object>(menu.Get()));
    RAZ::Event::Emit(view->sync.GetWidget(), RAZ::Keys::kMenuOpen, std::move(arguments));
    EXPECT_EQ(Testing::MenuEntries(*menu), (std::vector<std::wstring>{L"Off", L"Sync", L"Lock"}));
    const int before = Steps();
    Strova::Data::Dynamic chosen;
    // The choice carries both the item and its index, and the two must agree. The entries are Off
    // 0, Sync 1 and Lock 2, so the last child goes with index 2.
    chosen.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                         Reference<Strova::Object>(static_cast<RAZ::Object*>(menu->GetContent().GetLastChild())));
    Strova::Data::Detail::Setter<const u32>::Store(chosen, RAZ::Keys::kIndex, 2u);
    RAZ::Event::Emit(*menu, RAZ::Keys::kMenuSelect, std::move(chosen));
    // Two groups change but the history grows by one, so a single undo takes back the whole
    // choice.
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_EQ(LastStep(), L"Set Lfo Sync");
    for (u32 g = 0; g < 2; ++g)
    {
        EXPECT_EQ(GroupAt(g).GetLfoSyncMode(1), 2u);
        EXPECT_EQ(GroupAt(g).GetLfoSyncMode(0), 0u) << "the other LFO";
    }
    view->Update(); // the slicer's editor asks on each change
    RAZ::Detail::UpdateNow(*view);
    EXPECT_EQ(W(RAZ::GetText(view->sync.GetWidget())), L"Lock");
}

TEST_F(Modulators, TheDragCursorIsAnUnclippedStyledCopyOfTheDisplay)
{
    Make(1);
    Reference<RAZ::Object> cursor(&view->CreateDragCursor());
    ASSERT_TRUE(cursor->Is<RAZ::ViewPort>());
    // Compares addresses, not contents: the cursor must use the very style object that the sheet
    // holds for DragCursor.
    EXPECT_EQ(&cursor->GetStyle(), style->QueryChildByID(Key("DragCursor"), nullptr));
    RAZ::Object& copy = static_cast<RAZ::ViewPort&>(*cursor).GetContent();
    EXPECT_TRUE(copy.Is<Tessaline::LfoDisplay>());
    EXPECT_NE(&copy, view->lfo.Get());
    // Masking with both clip bits must give 0, so neither axis may clip. The viewport and its
    // content carry their own flags, and a clip on either could cut the picture.
    EXPECT_EQ(cursor->renderFlags & (RAZ::Core::kRenderClipX | RAZ::Core::kRenderClipY), 0);
    EXPECT_EQ(copy.renderFlags & (RAZ::Core::kRenderClipX | RAZ::Core::kRenderClipY), 0);

    // The drag manager finds the cursor through the stored function.
    Strova::Object* found = nullptr;
    using Factory = Strova::ObjectOf<Tessaline::DragManager::CursorFactory>;
    view->OnQueryObject(Address(Data::Detail::TypeIndexOf<Factory>(), Tessaline::DragManager::kDragCursor), found);
    ASSERT_NE(found, nullptr);

    // A modulation drag carries the group's parameters and the source key.
    Sampler::StartModulationDrag(GroupAt(0), Sampler::kSrcLfo[0], *view);
    const auto* payload = RAZ::GetDragPayload<Tessaline::Control::DragSource>(*view);
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->component.Get(), GroupAt(0).parameters.Get());
    EXPECT_EQ(payload->key, Sampler::kSrcLfo[0]);
    // Ends the drag started above, so that the view is not torn down while it is still the source
    // of one.
    view->CancelDrag();
}

// A free-running LFO's "Mult" is not for editing (its flags lack bit 0): the view's later
// updates (any edit of the group asks for one) must not light it up again.
TEST_F(Modulators, AFreeLfoKeepsItsDivisionDisabledThroughLaterUpdates)
{
    Make(1);
    network->Refresh();
    // Mult is the fourth value of the LFO's page, at offset 3, the same place that the view's
    // control 3 is bound to.
    const u32 mult = PageStart(GroupAt(0), 0) + 3;
    ASSERT_EQ(GroupAt(0).parameters->GetStorage().GetProperties(mult).GetFlags() & 1, 0) << "free: Mult is off";
    view->Update();
    RAZ::Detail::UpdateNow(*view);
    Tessaline::Control& division = view->parameters[3];
    RAZ::Detail::UpdateNow(division);
    ASSERT_TRUE(division.IsBound());
    // The control and the widget inside it have separate disabled states, so both are checked,
    // here and after each later update.
    EXPECT_TRUE(division.GetWidget().CheckState(RAZ::Object::kDisabled)) << "bound and built";
    EXPECT_TRUE(division.CheckState(RAZ::Object::kDisabled));
    // Two rounds, because a state that flips on each update could look right after one of them.
    for (int again = 0; again < 2; ++again)
    {
        // The edit routes the LFO to the pitch and leaves Mult alone, so the division has no
        // reason to change its state.
        Sampler::AddModulator(*selection, Sampler::kSrcLfo[0], Sampler::kDstPitch); // an edit
        network->Refresh();
        view->Update();
        RAZ::Detail::UpdateNow(*view);
        RAZ::Detail::UpdateNow(division);
        EXPECT_TRUE(division.GetWidget().CheckState(RAZ::Object::kDisabled)) << "update " << again;
        EXPECT_TRUE(division.CheckState(RAZ::Object::kDisabled)) << "its caption too, update " << again;
        // These two must stay enabled. Without them the test would also pass if the view disabled
        // all its controls.
        EXPECT_FALSE(view->parameters[2].GetWidget().CheckState(RAZ::Object::kDisabled)) << "the speed stays on";
        EXPECT_FALSE(view->sync.GetWidget().CheckState(RAZ::Object::kDisabled));
    }
}

TEST_F(Modulators, WithoutAFocusTheControlsAreUnboundAndDisabled)
{
    Make(1);
    Sampler::ClearGroups(*engine);
    // The selection drops the cleared groups when the engine sends a notice, so this comes between
    // the clearing and the view's update.
    Zove::Module::Notify(*engine, 1);
    RAZ::Detail::UpdateNow(*view);
    view->Update();
    RAZ::Detail::UpdateNow(*view);
    EXPECT_FALSE(view->parameters[0].IsBound());
    EXPECT_TRUE(view->sync.CheckState(RAZ::Object::kDisabled));
    const int before = Steps();
    // With no focused group there is nothing to write to, and the call must not leave an empty
    // step in the history either.
    view->SetSyncMode(1);
    EXPECT_EQ(Steps(), before);
}
} // namespace
} // namespace SamplerPanelTest
