/*
 * Proves that undo and redo bring the engine back exactly, by comparing the bytes of its chunk
 * instead of single fields. A Session builds an engine with two groups and four zones, an edit
 * runs on it as one undo step, and the chunk is compared after undo and after redo. The first
 * tests edit through the interface or on whole groups and zones, singly and then as a chain. The
 * later ones change one group's settings, effect slots, matrix rows and parameters directly.
 */
#include "app/orisca/tests/orisca_rig.h"
#include "orisca/group_edit.h"
#include "zove/tests/undo_bytes.h"

#include <functional>
#include <string>
#include <optional>

#include <gtest/gtest.h>

namespace OriscaViewTest
{
namespace
{
using Bytes = std::vector<u8>;
using ZoveTest::UndoesExactly;

// Two groups of two zones each, the first group selected with both its zones.
struct Session
{
    // The desktop is started before the interface is made, so that the interface can join its
    // clock. The zones get their settings before they are selected. In the select calls `false`
    // starts a new selection and `true` adds to it, so both zones of "Keys" end up selected.
    Session()
    {
        StartDesktop();
        a = &rig.NewGroup(L"Keys");
        b = &rig.NewGroup(L"Pads");
        // Samples read from files, so that a zone brought back by undo finds the same one.
        tone = &rig.FileSample(L"tone.wav", 1000);
        DSP::Sample& other = rig.FileSample(L"other.wav", 800);
        za = &NewZone(*a, *tone, 36, 40);
        zb = &NewZone(*a, other, 48, 52);
        NewZone(*b, *tone, 60, 64);
        NewZone(*b, other, 72, 76);
        za->SetTrim({0, 1000});
        zb->SetTrim({10, 900});
        a->SetOutput(3);
        ui.emplace(*rig.engine);
        ui->SelectGroup(*a, false);
        ui->SelectZone(*za, false);
        ui->SelectZone(*zb, true);
    }
    // The low key comes before the root here, while SetKeyRange is given the root first; both are
    // ints, so a swap would still compile. The callers set the low keys 12 apart: 36, 48, 60 and
    // 72.
    static Zone& NewZone(Group& group, DSP::Sample& sample, int low, int root)
    {
        Zone& zone = OriscaX::AddZone(group, sample);
        OriscaX::SetKeyRange(zone, root, low, 12);
        return zone;
    }
    // Runs `edit` as a drag does: all its calls fall into one transaction and so into one undo
    // step. If the transaction does not begin, the assertion leaves Drag before the edit, but the
    // caller goes on.
    void Drag(const std::function<void(OriscaX::Interface&)>& edit)
    {
        ASSERT_TRUE(ui->BeginTransaction(Text(L"Edit Zone")));
        edit(*ui);
        ui->EndTransaction();
    }
    // Declared first and so destroyed last: the interface at the end of the list goes before the
    // engine it was made on. The plain pointers in between own nothing.
    Rig rig;
    Group *a, *b;
    Zone *za, *zb;
    DSP::Sample* tone;
    std::optional<OriscaX::Interface> ui;
};

} // namespace

// Each edit, undone, leaves the engine's chunk as it was before, and redone, as it was after.
TEST(OriscaUndoBytes, EachEditUndoneAndRedone)
{
    struct Case
    {
        const char* what;
        // Must have closed its step by the time it returns, because the undo follows.
        std::function<void(Session&)> edit;
    };
    // The cases differ in who opens the step. Drag does it for edits made with the pointer, a
    // local Transaction does it for those that declare one and ends with the lambda, and the
    // output, voice group and zone move are called bare, so the interface has to store a step by
    // itself.
    const Case cases[] = {
        {"range drag", [](Session& s) { s.Drag([](auto& ui) { ui.IncRegion(2, -3, 5, -10, 1); }); }},
        {"zone start and end", [](Session& s) { s.Drag([](auto& ui) { ui.SetZoneStart(30, false); ui.SetZoneEnd(90, true); }); }},
        {"fades", [](Session& s) { s.Drag([](auto& ui) { ui.IncFade(1, 2, 3, 4); ui.SetZoneFade(5, 0); }); }},
        {"gain, pitch, pan, root", [](Session& s) {
             s.Drag([](auto& ui) { ui.SetGain(-6.0f); ui.SetPitch(3.0f); ui.SetPan(0.5f); ui.SetRoot(70); });
         }},
        {"loop on and mode", [](Session& s) { s.Drag([](auto& ui) { ui.EnableLoop(true); ui.SetLoopMode(true, true); }); }},
        {"trim and fade", [](Session& s) { s.Drag([](auto& ui) { ui.SetTrim(false, 20, 400); ui.SetFade(0.25f, false); ui.SetFade(0.5f, true); }); }},
        {"loop trim", [](Session& s) { s.Drag([](auto& ui) { ui.EnableLoop(true); ui.SetTrim(true, 100, 200); }); }},
        {"output", [](Session& s) { s.ui->SetOutput(2); }},
        {"voice groups", [](Session& s) { s.ui->SetVoiceGroup(false, 4); }},
        {"zones to another group", [](Session& s) { s.ui->SetGroup(*s.b); }},
        {"add group", [](Session& s) {
             Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Add Group"));
             s.ui->AddGroup(t);
         }},
        {"add zone", [](Session& s) {
             Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Add Zone"));
             s.ui->AddZone(t, *s.b, *s.tone, 90, 4, 91);
         }},
        {"discard group", [](Session& s) {
             Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Discard"));
             s.ui->Discard(t, *s.a);
         }},
        {"remove zones, groups kept", [](Session& s) {
             Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Remove Zones"));
             // With `false` the group stays although its zones go; "clear selection" below passes
             // `true`.
             s.ui->ClearSelection(t, false);
         }},
        {"duplicate group", [](Session& s) {
             Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Duplicate Group"));
             OriscaX::Duplicate(*s.a);
         }},
        {"rename group", [](Session& s) {
             Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Rename Group"));
             SamplerV3::SetLabel(*s.b, Strova::MakeView(L"Drums"));
         }},
        {"reset settings", [](Session& s) {
             Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Reset Settings"));
             s.a->Reset();
         }},
        {"paste a group onto another", [](Session& s) {
             // The group is encoded before the transaction opens, so the step holds the paste
             // alone. The decoder is made after the copy because it points into the array, whose
             // storage may move while the encoder fills it.
             Strova::Array<u8> bytes;
             Strova::Data::Encoder encoder(bytes);
             OriscaX::Copy(*s.a, encoder);
             Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Paste"));
             Strova::Data::Decoder decoder(bytes.GetData(), bytes.GetSize());
             OriscaX::Paste(*s.b, decoder);
         }},
        {"clear selection", [](Session& s) {
             Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Clear"));
             s.ui->ClearSelection(t, true);
         }},
    };
    for (const Case& c : cases)
    {
        // A new engine for each case: no edit meets what an earlier one left, and the session's
        // pointers need not survive an earlier case's undo.
        Session s;
        EXPECT_TRUE(UndoesExactly(*s.rig.network, *s.rig.engine, c.what, [&] { c.edit(s); })) << c.what << ": no step";
    }
}

// Several edits undone in full come back to the first bytes, and redone in full to the last.
TEST(OriscaUndoBytes, AChainUndoneAndRedoneInFull)
{
    Session s;
    // Taken after the session's setup, so the five undos must stop exactly here and not reach into
    // the steps that built the groups and zones.
    const Bytes first = ZoveTest::ChunkOf(*s.rig.engine);
    s.Drag([](auto& ui) { ui.IncRegion(1, 1, 0, 0, 0); });
    s.ui->SetOutput(1);
    {
        Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Add Zone"));
        s.ui->AddZone(t, *s.a, *s.tone, 100, 2, 100);
    }
    s.Drag([](auto& ui) { ui.SetGain(-3.0f); });
    s.ui->SetGroup(*s.b);
    const Bytes last = ZoveTest::ChunkOf(*s.rig.engine);
    // Five edits make five steps: drag, output, new zone, drag, move to "Pads". Undo starts from
    // the last, so the zones are back in "Keys" before the gain and range steps are taken back. An
    // edit that stored two steps or none would put the count out, and the bytes would differ.
    for (int i = 0; i < 5; ++i)
        s.rig.network->Undo();
    EXPECT_EQ(ZoveTest::ChunkOf(*s.rig.engine), first);
    for (int i = 0; i < 5; ++i)
        s.rig.network->Redo();
    EXPECT_EQ(ZoveTest::ChunkOf(*s.rig.engine), last);
}
} // namespace OriscaViewTest

namespace OriscaViewTest
{
// Edits of a group's own settings, its voice-effect slots and its matrix rows, each in a step of
// its own as the editor makes them; undone and redone, the chunk comes back byte for byte.
TEST(OriscaUndoBytes, GroupSettingsSlotsAndRowsUndoneAndRedone)
{
    struct Case
    {
        const char* what;
        // Gets the group alone and opens no transaction; the loop below wraps one round the call.
        std::function<void(Group&)> edit;
    };
    // Some edits start from the current state, so that they surely change something: sustain is
    // flipped, and the LFO sync mode goes from 2 to 1 and from any other value to 2. Position 0 is
    // a move too, as this group was made after "Keys".
    const Case cases[] = {
        {"engine", [](Group& g) { g.SetEngine(Strova::Key("Granular").value); }},
        {"auxes", [](Group& g) { g.EnableAuxes(true); g.SetAux(1, true, 2); }},
        {"amp envelope off", [](Group& g) { g.EnableAmpEnv(false); }},
        {"sustain off", [](Group& g) { g.EnableSustain(!g.SustainEnabled()); }},
        {"mod envelope sustain", [](Group& g) { g.EnableModEnvSustain(1, !g.ModEnvSustainEnabled(1)); }},
        {"lfo sync", [](Group& g) { g.SetLfoSyncMode(0, g.GetLfoSyncMode(0) == 2 ? 1 : 2); }},
        {"reset", [](Group& g) { g.Reset(); }},
        {"position", [](Group& g) { g.SetIndex(0); }},
        {"voice effect in a slot", [](Group& g) {
             const auto& map = g.voiceFx->GetMap();
             // With at least two types the last one is not type 0. A failure leaves just this
             // lambda, not the test.
             ASSERT_GT(map.GetNumType(), 1u);
             Zove::VoiceFX::SetSlot(*g.voiceFx, 1, Zove::VoiceFX::Slot{map.GetType(map.GetNumType() - 1).id, 1, 0});
         }},
        {"voice effects off", [](Group& g) { g.voiceFx->Enable(!g.voiceFx->Enabled()); }},
        {"matrix row added", [](Group& g) {
             const auto& map = g.matrix->GetMap();
             // The row prepared below uses entry 0 of both lists; this one takes other entries and
             // becomes a second row.
             g.matrix->AddConnection(Zove::Matrix::Connection{1, map.sources[1].id, map.dests[2].id, 0.5f});
         }},
        {"matrix row removed", [](Group& g) { g.matrix->RemoveConnection(0); }},
        {"matrix row dragged", [](Group& g) {
             // Two writes under one record, as a knob passes through values: 0.25 to -0.25 to
             // 0.75. Undo must return to 0.25 and not stop at -0.25.
             auto drag = g.matrix->Begin(0);
             Zove::Matrix::Connection c = g.matrix->GetConnection(0);
             c.amount = -0.25f;
             g.matrix->SetConnection(*drag, c);
             c.amount = 0.75f;
             g.matrix->SetConnection(*drag, c);
         }},
        {"matrix cleared", [](Group& g) { g.matrix->Clear(); }},
    };
    for (const Case& c : cases)
    {
        Session s;
        // The group that is not selected: these edits reach it directly, without the interface.
        Group& g = *s.b;
        {
            // A row and an effect that the edits find there.
            Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Prepare"));
            // This step is closed before the tested edit begins, so undoing the edit leaves the
            // row and the effect in place.
            const auto& map = g.matrix->GetMap();
            g.matrix->AddConnection(Zove::Matrix::Connection{1, map.sources[0].id, map.dests[0].id, 0.25f});
            Zove::VoiceFX::SetSlot(*g.voiceFx, 0, Zove::VoiceFX::Slot{g.voiceFx->GetMap().GetType(1).id, 1, 0});
        }
        const bool stored = UndoesExactly(*s.rig.network, *s.rig.engine, c.what,
                                          [&]
                                          {
                                              // Ends when the lambda returns, after a record held
                                              // inside the edit has ended, so one finished step is
                                              // there to undo.
                                              Zove::Transaction t(*s.rig.engine, Strova::MakeView(L"Edit"));
                                              c.edit(g);
                                          });
        EXPECT_TRUE(stored) << c.what << ": no step";
    }
}

// Every parameter of a group (envelopes, LFOs, filters, the voice-effect page) moved as a knob
// moves it, undone and redone.
TEST(OriscaUndoBytes, EveryGroupParameterUndoneAndRedone)
{
    Session s;
    Group& g = *s.a;
    // The count returned must pass 20, so that an empty or shortened parameter list cannot pass
    // unnoticed.
    EXPECT_GT(ZoveTest::UndoesEveryParameter(*s.rig.network, *s.rig.engine, *g.parameters, "group"), 20u);
}
} // namespace OriscaViewTest
