/*
 * Checks the sampler core's modulation layer: the menus of sources and destinations, the amounts
 * kept in the matrix rows, and the names shown for destinations. Helpers fill a menu, read its
 * entries as plain text or press one of them, and the tests then look at the groups' matrices and
 * the undo history. The source menu is tried on fake engines whose class records differ in their
 * counts of LFOs, tables and random sources. The other tests select three groups at once, so that
 * they show which groups an edit reaches as well as what it writes.
 */
#include "app/orisca/modulation.h"
#include "app/orisca/tests/orisca_rig.h"
#include "sampler_v3/tests/fake_sampler_engine.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

namespace OriscaViewTest
{
namespace
{
namespace RAZ = Strova::RAZ;
using Zove::Matrix::Connection;

// Flattens the menu to plain strings, in the order of its children. An entry without text comes
// out as "-", so a test can see where a separator stands. Characters are narrowed one by one,
// which is enough for ASCII labels.
std::vector<std::string> Entries(RAZ::Menu& menu)
{
    std::vector<std::string> out;
    for (RAZ::Core::Object* o = menu.GetContent().GetFirstChild(); o; o = o->GetNextSibling())
    {
        const std::wstring t = W(RAZ::GetText(static_cast<RAZ::Object&>(*o)));
        out.push_back(t.empty() ? "-" : std::string(t.begin(), t.end()));
    }
    return out;
}

// Presses the first entry whose text is exactly `text`. The mouse-down is sent straight to the
// entry, so the menu needs no layout or pointer position. Without a match the test is marked
// failed but runs on.
void Choose(RAZ::Menu& menu, const wchar_t* text)
{
    for (RAZ::Core::Object* o = menu.GetContent().GetFirstChild(); o; o = o->GetNextSibling())
        if (W(RAZ::GetText(static_cast<RAZ::Object&>(*o))) == text)
        {
            RAZ::MouseDownMsg press(false, false);
            static_cast<RAZ::Object&>(*o).Send(press, static_cast<RAZ::Object&>(*o));
            return;
        }
    ADD_FAILURE() << "no entry";
}

Strova::Reference<RAZ::Menu> NewMenu()
{
    Strova::Reference<RAZ::Menu> menu = RAZ::Menu::Create();
    menu->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);
    return menu;
}

// A sampler-core engine of its own class record with the given counts of modulation sources.
template <u8 kLfos, u8 kTables, u8 kRandoms> struct Configured
{
    static void Configure(SamplerV3::Config& config)
    {
        // The fake engine's own settings come first and the three counts then replace its values;
        // in the other order the base call could overwrite them.
        Testing::FakeSamplerEngine::Configure(config);
        config.lfoCount = kLfos;
        config.tableCount = kTables;
        config.randomSourceCount = kRandoms;
    }
    static const SamplerV3::Class& Record()
    {
        // A static inside a class template, so each set of counts has a record of its own. It is
        // built on first use and lives to the end of the program, longer than any engine made from
        // it here.
        static const SamplerV3::Class record(1, Strova::MakeView(L"Configured"), Strova::Key("Configured"), 1,
                                             Strova::MakeView(L"oz"), &Configure, Strova::Key("Version2"));
        return record;
    }
};

struct ConfiguredRig
{
    // `rig` is already built when this body runs. The engine is attached first, then given a group
    // if it has none, and the selection comes last because it needs both.
    explicit ConfiguredRig(const SamplerV3::Class& record)
    {
        StartDesktop();
        engine = new (Strova::Detail::Heap()) Testing::FakeSamplerEngine(*rig.network, record);
        engine->Attach(rig.network->GetRoot().GetOwnAccess());
        if (!engine->GetComponent().groups.GetFirst()) Group::Create(engine->GetComponent());
        selection.emplace(*engine);
        selection->Select(*engine->GetComponent().groups.GetFirst());
    }
    ~ConfiguredRig()
    {
        // The selection was made over the engine, so it goes before the engine is detached. The
        // engine's reference is then dropped before the rig, since members are destroyed in
        // reverse order.
        selection.reset();
        engine->Detach(rig.network->GetRoot().GetOwnAccess());
    }
    std::vector<std::string> Sources()
    {
        auto menu = NewMenu();
        SamplerV3::PopulateAddMenu(*menu, *selection);
        return Entries(*menu);
    }
    Rig rig;
    Strova::Reference<Testing::FakeSamplerEngine, false> engine;
    std::optional<SamplerV3::Selection> selection;
};

// Up to `n` entries that follow `item`: for {"A", "-", "B"}, item "A" and n = 1 give {"-"}. The
// result is shorter when the menu ends first and empty when the item is missing, so comparing it
// with a filled list also proves that the item is there.
std::vector<std::string> After(const std::vector<std::string>& entries, const std::string& item, size_t n)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == item)
            for (size_t k = i + 1; k < entries.size() && out.size() < n; ++k)
                out.push_back(entries[k]);
    return out;
}
} // namespace

TEST(SamplerModulation, SourceMenusFollowTheEngineConfiguration)
{
    {
        // A single LFO is listed without a number. The two random sources are numbered, and the
        // separator stands after the last of them, not between them.
        ConfiguredRig r(Configured<1, 0, 2>::Record());
        const auto entries = r.Sources();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back(), "LFO") << "one LFO and no table: no separator after it";
        EXPECT_EQ(entries.front(), "PitchBend");
        EXPECT_EQ(After(entries, "AfterTouch", 1), std::vector<std::string>{"-"});
        EXPECT_EQ(After(entries, "Random 2", 1), std::vector<std::string>{"-"});
        EXPECT_EQ(After(entries, "Random 1", 1), std::vector<std::string>{"Random 2"});
    }
    {
        // Two LFOs are numbered, and the table follows behind a separator. A single random source
        // keeps its number, unlike a single LFO.
        ConfiguredRig r(Configured<2, 1, 1>::Record());
        const auto entries = r.Sources();
        EXPECT_EQ(After(entries, "LFO 1", 3), (std::vector<std::string>{"LFO 2", "-", "Table"}));
        EXPECT_EQ(After(entries, "Random 1", 1), std::vector<std::string>{"-"}) << "the last random source";
    }
    {
        ConfiguredRig r(Configured<1, 0, 0>::Record());
        const auto entries = r.Sources();
        // The size is asserted because the next line indexes the result. Without random sources
        // "Unison" must run on into an ordinary entry; a separator here would mark an empty
        // section.
        ASSERT_EQ(After(entries, "Unison", 1).size(), 1u);
        EXPECT_NE(After(entries, "Unison", 1)[0], "-");
        Group& g = *r.engine->GetComponent().groups.GetFirst();
        EXPECT_EQ(W(SamplerV3::GetDestinationName(g, SamplerV3::kDstLfoAmp[0])), L"LFO Amp");
    }
}

TEST(SamplerModulation, AddingAModulatorIsOneStepOnEveryGroup)
{
    ThreeGroups t;
    auto menu = NewMenu();
    SamplerV3::PopulateAddMenu(*menu, *t.ui);
    Choose(*menu, L"Velocity");
    EXPECT_EQ(NewestStep(*t.rig.network), L"Add Modulator");
    for (Group* g : t.groups)
    {
        // The new row is the group's first: switched on, at half amount, with destination value 0.
        ASSERT_EQ(g->matrix->GetNumConnection(), 1u);
        const Connection& c = g->matrix->GetConnection(0);
        EXPECT_EQ(c.enabled, 1);
        EXPECT_EQ(c.source, SamplerV3::kSrcVelocity);
        EXPECT_EQ(c.dest.value, 0u);
        EXPECT_EQ(c.amount, 0.5f);
    }
    t.rig.network->Undo();
    for (Group* g : t.groups)
        EXPECT_EQ(g->matrix->GetNumConnection(), 0u) << "one undo takes back every group's";
}

TEST(SamplerModulation, AmountsFollowTheDestinationRange)
{
    ThreeGroups t;
    Zove::Matrix::Component& m = *t.groups[0]->matrix;
    // Pitch has a range of 36 and Amp of 1. Changing the destination keeps the fraction of the
    // range: 18 / 36 = 0.5 on Amp, and 0.5 * 36 = 18 back on Pitch.
    m.AddConnection(Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstPitch, 18.0f});
    SamplerV3::SetDestination(m, 0, SamplerV3::kDstAmp);
    EXPECT_FLOAT_EQ(m.GetConnection(0).amount, 0.5f);
    SamplerV3::SetDestination(m, 0, SamplerV3::kDstPitch);
    EXPECT_FLOAT_EQ(m.GetConnection(0).amount, 18.0f);
    {
        // Writing a row takes the record that Begin returns, and the braces end it before the
        // amount is read. -36 is the full range downwards, so it reads as -1.
        const auto record = m.Begin(0);
        m.SetConnection(*record, Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstPitch, -36.0f});
    }
    EXPECT_FLOAT_EQ(SamplerV3::GetAmount(m, 0), -1.0f);
    {
        const auto record = m.Begin(0);
        // The cubic curve gives fine steps near zero and still reaches the whole range at 1.
        SamplerV3::SetAmount(m, *record, 0.5f);
    }
    EXPECT_FLOAT_EQ(m.GetConnection(0).amount, 4.5f) << "0.5 cubed times the range 36";

    // Group 1's row has the focus row's source and destination but is off and has another amount;
    // group 2's row goes to another destination. So group 1 is a target and group 2 is not. The
    // targets are expected with group 1 before group 0, the order in which ThreeGroups selects
    // them.
    t.groups[1]->matrix->AddConnection(Connection{0, SamplerV3::kSrcVelocity, SamplerV3::kDstPitch, 1.0f});
    t.groups[2]->matrix->AddConnection(Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstAmp, 1.0f});
    const auto targets = SamplerV3::GetMatrixTargets(*t.ui, m, 0);
    EXPECT_EQ(std::vector<Zove::Matrix::Component*>(targets.begin(), targets.end()),
              (std::vector<Zove::Matrix::Component*>{t.groups[1]->matrix.Get(), &m}))
        << "same source and destination, whatever the amount and switch";

    // The change lands on the two rows matched above, and group 2 keeps its source.
    SamplerV3::SetSource(*t.ui, 0, SamplerV3::kSrcCC1);
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Modulation Source");
    EXPECT_EQ(m.GetConnection(0).source, SamplerV3::kSrcCC1);
    EXPECT_EQ(t.groups[1]->matrix->GetConnection(0).source, SamplerV3::kSrcCC1);
    EXPECT_EQ(t.groups[2]->matrix->GetConnection(0).source, SamplerV3::kSrcVelocity);
}

TEST(SamplerModulation, DestinationsAndTheirNames)
{
    ThreeGroups t;
    Group& g = *t.groups[0];
    // Both rows lead from velocity to pitch but with different amounts, so choosing "Amp" below
    // must rescale each from its own value: 18 / 36 = 0.5 and 36 / 36 = 1.
    g.matrix->AddConnection(Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstPitch, 18.0f});
    t.groups[1]->matrix->AddConnection(Connection{1, SamplerV3::kSrcVelocity, SamplerV3::kDstPitch, 36.0f});
    auto menu = NewMenu();
    SamplerV3::PopulateDestMenu(*menu, *t.ui, 0);
    const auto entries = Entries(*menu);
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 8),
              (std::vector<std::string>{"Start", "Loop", "Pitch", "Amp", "Pan", "-", "Amp Atk", "Amp Dcy"}))
        << "no effect slot gives destinations";
    EXPECT_EQ(After(entries, "Mod3 Dcy", 4), (std::vector<std::string>{"-", "LFO1 Amp", "LFO2 Amp", "LFO3 Amp"}));
    Choose(*menu, L"Amp");
    EXPECT_EQ(NewestStep(*t.rig.network), L"Set Modulation Destination");
    EXPECT_FLOAT_EQ(g.matrix->GetConnection(0).amount, 0.5f);
    EXPECT_FLOAT_EQ(t.groups[1]->matrix->GetConnection(0).amount, 1.0f);

    EXPECT_EQ(W(SamplerV3::GetDestinationName(g, SamplerV3::kDstAmpEnvAtk)), L"Amp Atk");
    EXPECT_EQ(W(SamplerV3::GetDestinationName(g, SamplerV3::kDstModEnvDcy[0])), L"Mod1 Dcy");
    EXPECT_EQ(W(SamplerV3::GetDestinationName(g, SamplerV3::kDstLfoAmp[0])), L"LFO1 Amp");

    const Zove::VoiceFX::Map& fx = g.voiceFx->GetMap();
    // Looks for the first effect type with exactly two parameters, so that `parameters[1]` exists
    // when the expected name is put together.
    const Zove::VoiceFX::Type* type = nullptr;
    for (u32 i = 0; i < fx.GetNumType() && !type; ++i)
        if (fx.GetType(i).parameters.GetSize() == 2) type = &fx.GetType(i);
    ASSERT_NE(type, nullptr);
    // Two slots, the type in slot 1 and slot 0 left as it is. Effect destinations run two to a
    // slot, index = slot * 2 + parameter: 3 is slot 1, parameter 1, and 0 is slot 0, parameter 0.
    g.voiceFx->SetNumSlot(2);
    Zove::VoiceFX::SetSlot(*g.voiceFx, 1, Zove::VoiceFX::Slot{type->id, 1, 0});
    const std::wstring expected = std::wstring(type->name.data, type->name.size) + L" " + W(type->parameters[1]->GetName());
    EXPECT_EQ(W(SamplerV3::GetDestinationName(g, SamplerV3::kDstFX[3])), expected);
    EXPECT_EQ(W(SamplerV3::GetDestinationName(g, SamplerV3::kDstFX[0])), L"None X");
    const Zove::VoiceFX::Type& none = fx.GetNullType();
    // Index 7 is slot 3, parameter 1, while the chain has slots 0 and 1.
    EXPECT_EQ(W(SamplerV3::GetDestinationName(g, SamplerV3::kDstFX[7])),
              std::wstring(none.name.data, none.name.size) + L" " + W(none.parameters[1]->GetName()))
        << "a slot past the chain reads as the null type";
}
} // namespace OriscaViewTest
