/*
 * Runs the voice effects view against a rig of groups, partly by calling its pages directly and
 * partly by emitting the messages its widgets would send. Results are read from the view's encoded
 * state word, from the effect, parameter and matrix data of the groups, and from the name of the
 * newest undo step. A fixture builds the view on the rig's selection and updates it once before a
 * test body starts. The last test counts the changes that engine notices mark while the view has
 * no window.
 */
#include "app/orisca/tests/orisca_rig.h"
#include "app/orisca/voice_fx_view.h"
#include "strova/core/object_of.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

namespace OriscaViewTest
{
namespace
{
namespace RAZ = Strova::RAZ;
using SamplerV3::VoiceFxView;
using Zove::VoiceFX::Slot;

Strova::Data::Dynamic IndexArgument(u32 index)
{
    Strova::Data::Dynamic arguments;
    arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<u32>>(), RAZ::Keys::kIndex),
                            Strova::Reference<Strova::Object>(new (Strova::Detail::Heap()) Strova::ObjectOf<u32>(index)));
    return arguments;
}

// The state is one 32-bit word, so four bytes are expected, lowest first: tab, slot, then two
// zeros.
std::vector<u8> Encoded(const VoiceFxView& view)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    view.Encode(encoder);
    return std::vector<u8>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

struct FxRig : ThreeGroups
{
    // OnUpdate is called by hand, which points both pages at the focus group before a test touches
    // them.
    FxRig()
        : hints(Tessaline::HintFile::Retrieve(*KitTest::World::Get().pool, Strova::MakeView(L"orisca-hints.txt"))),
          view(new (Strova::Detail::Heap()) VoiceFxView(*ui, hints))
    {
        view->OnUpdate();
    }
    // Detaching happens before the members and the ThreeGroups base are destroyed, while the
    // selection the view refers to still exists.
    ~FxRig() { view->Detach(); }
    Tessaline::HintFile& hints;
    Strova::Reference<VoiceFxView, false> view;
};
} // namespace

TEST(SamplerVoiceFxView, StateWord)
{
    FxRig r;
    EXPECT_EQ(Encoded(*r.view), (std::vector<u8>{0, 0, 0, 0}));
    EXPECT_EQ(&r.view->GetFx().power->GetParent(), r.view->tabBar.Get()) << "the FX switch sits in the header";
    // The first message replaces the low byte with tab 1, the second puts slot 2 in the next byte,
    // giving 0x0201. Neither may disturb the other's byte.
    RAZ::Event::Emit(*r.view, Strova::Key("Select"), IndexArgument(1));
    RAZ::Event::Emit(*r.view->GetFx().slotList, RAZ::Keys::kListSelect, IndexArgument(2));
    EXPECT_EQ(Encoded(*r.view), (std::vector<u8>{0x01, 0x02, 0x00, 0x00}));
    EXPECT_EQ(&r.view->GetSends().power->GetParent(), r.view->tabBar.Get());

    // Read as the word 0x0905: tab 5 is held to 1 and slot 9 to 3, so 0x0301 is stored and encoded
    // back.
    const std::vector<u8> odd{0x05, 0x09, 0x00, 0x00};
    Strova::Data::Decoder decoder(odd.data(), u32(odd.size()));
    r.view->Decode(decoder);
    EXPECT_EQ(Encoded(*r.view), (std::vector<u8>{0x01, 0x03, 0x00, 0x00})) << "held to the last tab and slot";
    r.view->Reset();
    EXPECT_EQ(Encoded(*r.view), (std::vector<u8>{0, 0, 0, 0}));
}

TEST(SamplerVoiceFxView, EffectMenuAndChoice)
{
    FxRig r;
    Strova::Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    menu->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
    r.view->GetFx().OnOpenMenu(*menu);
    std::vector<std::wstring> entries;
    // A child without text is noted as a bar, so the list checks the grouping as well as the
    // names: fourteen effects and five separators.
    for (RAZ::Core::Object* o = menu->GetContent().GetFirstChild(); o; o = o->GetNextSibling())
    {
        const std::wstring t = W(RAZ::GetText(static_cast<RAZ::Object&>(*o)));
        entries.push_back(t.empty() ? L"|" : t);
    }
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"None", L"|", L"Shape", L"LP", L"BP", L"HP", L"Notch", L"|", L"LP24",
                                                  L"HP24", L"|", L"AM", L"FM", L"Frequency Shifter", L"|", L"SampleRate",
                                                  L"BitDepth", L"|", L"Chorus"}))
        << "without the feature the menu ends with Chorus";

    r.view->SetSlot(1);
    r.view->GetFx().SelectFx(Strova::Key("HP"));
    EXPECT_EQ(NewestStep(*r.rig.network), L"Set FX");
    for (Group* g : r.groups)
    {
        ASSERT_GE(g->voiceFx->GetNumSlot(), 2u);
        EXPECT_EQ(g->voiceFx->GetSlot(1).type, Strova::Key("HP"));
    }
    r.rig.network->Undo();
    for (Group* g : r.groups)
        EXPECT_NE(Zove::VoiceFX::GetSlot(*g->voiceFx, 1).type, Strova::Key("HP")) << "one undo for every group";
}

namespace
{
// Every group's chain: "LP" in slot 0, "HP" in slot 1.
void LowThenHigh(FxRig& r)
{
    for (Group* g : r.groups)
    {
        Zove::VoiceFX::SetSlot(*g->voiceFx, 0, Slot{Strova::Key("LP"), 1, 0});
        Zove::VoiceFX::SetSlot(*g->voiceFx, 1, Slot{Strova::Key("HP"), 1, 0});
        // Exactly two slots are in use, so a move to index 2 has to lengthen the chain while a
        // move to index 1 does not.
        g->voiceFx->SetNumSlot(2);
    }
}
} // namespace

TEST(SamplerVoiceFxView, DraggingASlotMovesItsValuesAndModulation)
{
    FxRig r;
    const Strova::Key lp("LP"), hp("HP");
    LowThenHigh(r);
    for (Group* g : r.groups)
    {
        const u32 first = g->voiceFx->GetPageBase();
        g->parameters->GetStorage().SetValueMT(first, DSP::Integral32(0.25f));
        g->parameters->GetStorage().SetValueMT(first + 1, DSP::Integral32(0.75f));
        // kDstFX[0] is the first parameter of slot 0 and must move along; the pitch connection
        // after it is no slot parameter and must stay as it is.
        g->matrix->AddConnection(Zove::Matrix::Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstFX[0], 0.5f});
        g->matrix->AddConnection(Zove::Matrix::Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstPitch, 1.0f});
    }
    // The chain LP, HP grows by an empty slot and becomes HP, empty, LP. With two parameters a
    // slot, the values of slot 0 go from offsets 0 and 1 to offsets 4 and 5.
    r.view->GetFx().Reorder(0, 2);
    EXPECT_EQ(NewestStep(*r.rig.network), L"Reorder FX");
    for (Group* g : r.groups)
    {
        ASSERT_EQ(g->voiceFx->GetNumSlot(), 3u);
        EXPECT_EQ(g->voiceFx->GetSlot(0).type, hp);
        EXPECT_EQ(g->voiceFx->GetSlot(2).type, lp);
        const u32 first = g->voiceFx->GetPageBase();
        EXPECT_EQ(g->parameters->GetStorage().GetValue(first + 4).AsFloat(), 0.25f);
        EXPECT_EQ(g->parameters->GetStorage().GetValue(first + 5).AsFloat(), 0.75f);
        EXPECT_EQ(g->matrix->GetConnection(0).dest, Strova::Key("FX3-A")) << "its modulation follows it";
        EXPECT_EQ(g->matrix->GetConnection(1).dest, SamplerV3::kDstPitch);
    }
}

// The slot list's own messages, as a drag of a slot button sends them: only the drop moves the
// slot, the start and a drag back to where it began do not.
TEST(SamplerVoiceFxView, DroppingASlotButtonReordersTheChain)
{
    FxRig r;
    const Strova::Key lp("LP"), hp("HP");
    LowThenHigh(r);
    // The view reads the stage with the RAZ::Transaction type and treats a missing one as a
    // cancel, so it is stored with that type here.
    const auto send = [&](RAZ::Transaction stage, u32 from, u32 to)
    {
        Strova::Data::Dynamic arguments;
        Strova::Data::Detail::Setter<const RAZ::Transaction>::Store(arguments, RAZ::Keys::kStage, stage);
        Strova::Data::Detail::Setter<const u32>::Store(arguments, RAZ::kFromKey, from);
        Strova::Data::Detail::Setter<const u32>::Store(arguments, RAZ::kToKey, to);
        RAZ::Event::Emit(*r.view->GetFx().slotList, RAZ::kListReorder, std::move(arguments));
    };
    send(RAZ::kTransactionBegin, 0, 0);
    send(RAZ::kTransactionCancel, 0, 0);
    for (Group* g : r.groups)
        EXPECT_EQ(g->voiceFx->GetSlot(0).type, lp) << "nothing moves before the drop";
    send(RAZ::kTransactionEnd, 0, 1);
    EXPECT_EQ(NewestStep(*r.rig.network), L"Reorder FX");
    for (Group* g : r.groups)
    {
        EXPECT_EQ(g->voiceFx->GetSlot(0).type, hp);
        EXPECT_EQ(g->voiceFx->GetSlot(1).type, lp);
    }
    EXPECT_EQ(Encoded(*r.view)[1], 1) << "the dropped slot becomes the current one";
    r.rig.network->Undo();
    for (Group* g : r.groups)
    {
        EXPECT_EQ(g->voiceFx->GetSlot(0).type, lp) << "one undo puts every group back";
        EXPECT_EQ(g->voiceFx->GetSlot(1).type, hp);
    }
}

TEST(SamplerVoiceFxView, SendsAndOptions)
{
    FxRig r;
    // The new bus lands in the high byte of each group's aux word; bus 1 is the second stereo
    // pair, hence 3+4 in the step's name.
    r.view->GetSends().strips[0]->SelectOutput(1);
    EXPECT_EQ(NewestStep(*r.rig.network), L"Set Send 1 Output 3+4");
    for (Group* g : r.groups)
        EXPECT_EQ(g->GetAux(0) >> 8, 1);
    EXPECT_EQ(W(SamplerV3::GetOutputLabel(7)), L"15+16");
    EXPECT_EQ(W(SamplerV3::GetOutputLabel(8)), L"1+2");

    const Strova::Key chorus("Chorus");
    for (Group* g : r.groups)
        Zove::VoiceFX::SetSlot(*g->voiceFx, 0, Slot{chorus, 1, 0});
    // Only the first group has property bit 1 set. Toggling bit 0 turns its 2 into 3, and the
    // others, which held 0, must also read 3; flipping each group's own bits would have left them
    // at 1.
    Zove::VoiceFX::SetSlot(*r.groups[0]->voiceFx, 0, Slot{chorus, 1, 2});
    r.view->SetSlot(0);
    r.view->GetFx().ToggleProperty(0);
    EXPECT_EQ(NewestStep(*r.rig.network), L"Set FX");
    for (Group* g : r.groups)
        EXPECT_EQ(g->voiceFx->GetSlot(0).properties, 3u) << "every group gets the focus group's slot, flipped";
}
} // namespace OriscaViewTest

namespace OriscaViewTest
{
// The engine's editor waits in the root view's cache out of the window while the engine is edited
// elsewhere: each notice marked a change, drawing the whole window again.
TEST(SamplerVoiceFxView, EngineNoticesWhileOutOfTheWindowMarkOneChangeUntilTheUpdateRuns)
{
    FxRig r;
    ASSERT_FALSE(r.view->HasWindow());
    // Any update still waiting from construction is run first, as the count below must begin with
    // nothing pending.
    RAZ::Core::Object::BringUpToDate(*r.view);
    ASSERT_FALSE(r.view->IsUpdateWaiting());
    const u32 before = *RAZ::Core::desktop->changeWatch;
    for (int i = 0; i < 3; ++i)
        Zove::Module::Notify(*r.rig.engine, 0);
    EXPECT_EQ(*RAZ::Core::desktop->changeWatch - before, 1u) << "one waiting update, not one change a notice";
    EXPECT_TRUE(r.view->IsUpdateWaiting()) << "the view would stay as it was when shown";
    RAZ::Core::Object::BringUpToDate(*r.view);
    const u32 updated = *RAZ::Core::desktop->changeWatch;
    Zove::Module::Notify(*r.rig.engine, 0);
    EXPECT_NE(*RAZ::Core::desktop->changeWatch, updated) << "a notice after the update is not lost";
}
} // namespace OriscaViewTest
