/*
 * Exercises a module's standard component through its undoable edits: renaming the module,
 * switching optional components on and off, and switching them while a chunk is being read. Each
 * test builds a Patch, puts a Probe or Holder under the network's root, edits it, and then
 * compares the network's history and the live components with what Undo and Redo should leave. The
 * decode test carries state from one Holder to another with Chunk and Decode, and uses the hook in
 * Part to change the set of components in mid-read.
 */
#include "support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace EngineTest;

namespace
{
// A dynamic component with a value; its decoder may run a hook on its module.
class Part : public Runner
{
public:
    using Runner::Runner;
    // The base reads this part's value from the body before the hook runs, so the hook can change
    // the module's components without disturbing that read.
    void OnDecode(Strova::u16 version, Strova::Data::Decoder& body, bool session) override
    {
        Runner::OnDecode(version, body, session);
        if (hook) hook(static_cast<Module&>(GetModule()));
    }
    // Empty until a test assigns it, hence the check in OnDecode before the call.
    std::function<void(Module&)> hook;
};

constexpr Strova::Key kPart{"Part"};

// A module that makes its own optional components, as a group does: every "Part" key makes a
// Part; other keys go on to the product.
class Holder : public Probe
{
public:
    using Probe::Probe;
    // The Part gets priority 0, tag 0 and no log, which leaves its value as the state that the
    // tests tell parts apart by.
    Zove::Component* OnCreateComponent(Strova::Key component, Strova::Key instance) override
    {
        if (component != kPart) return Probe::OnCreateComponent(component, instance);
        return new (Heap()) Part(GetOwnAccess(), instance, 0, 0, nullptr);
    }
};

Holder& AddHolder(Patch& patch)
{
    auto* holder = new (Heap()) Holder(*patch.network);
    holder->Attach(patch.network->GetRoot().GetOwnAccess());
    return *holder;
}

// For instances known to be switched on. The cast holds because Holder makes a Part for every
// kPart key.
Part& PartOf(Module& module, u32 instance)
{
    Zove::Component* found = module.QueryComponent(kPart, Strova::Key(instance));
    EXPECT_NE(found, nullptr);
    return static_cast<Part&>(*found);
}

// The bytes are copied out of the engine's array, so the result stays usable after the array and
// its encoder are gone.
std::vector<u8> Chunk(const Module& module)
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    module.OnEncodeChunk(encoder);
    return std::vector<u8>(bytes.begin(), bytes.end());
}

// Reads with the chunk version of the module's own class, so the bytes must come from a module of
// the same class, as Chunk gives them. A decoder that failed fails the test even where the values
// look right.
void Decode(Module& module, const std::vector<u8>& bytes)
{
    Strova::Data::Decoder decoder(bytes.data(), static_cast<u32>(bytes.size()));
    Strova::Array<wchar_t> error;
    module.OnDecodeChunk(module.GetClass().chunkVersion, decoder, false, error);
    EXPECT_FALSE(decoder.HasFailed());
}

// The description comes from the item before the newest one, so the history must hold at least two
// items when this is called.
std::wstring LastStep(Zove::Network& network)
{
    return W(network.GetHistoryDescription(*network.GetNewest()->GetPrev()));
}
} // namespace

TEST(StandardComponent, RenameUndoesAndRedoes)
{
    Patch patch;
    Probe& probe = patch.Add();
    probe.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Bass"));
    EXPECT_EQ(LastStep(*patch.network), L"Rename 'Mixer' to 'Bass'");
    // Counted after the first rename: giving the same label again must add no item, or Undo below
    // would not reach the empty label in one step.
    const auto items = patch.network->GetNumItem();
    probe.GetStandard().SetLabel(Strova::Array<wchar_t>(L"Bass"));
    EXPECT_EQ(patch.network->GetNumItem(), items);
    patch.network->Undo();
    EXPECT_TRUE(probe.GetStandard().GetLabel().Empty());
    patch.network->Redo();
    EXPECT_EQ(W(probe.GetStandard().GetLabel()), L"Bass");
}

TEST(StandardComponent, ModuleRenameIsTheStandardComponentsUndoableStep)
{
    Patch patch;
    Probe& probe = patch.Add();
    // The rename goes through the engine's Module type and is read back from the standard
    // component, which shows that both work on one label.
    Tessaline::Engine::Module& module = probe;
    module.SetLabel(Strova::Array<wchar_t>(L"Lead"));
    EXPECT_EQ(LastStep(*patch.network), L"Rename 'Mixer' to 'Lead'");
    EXPECT_EQ(W(probe.GetStandard().GetLabel()), L"Lead");
    patch.network->Undo();
    EXPECT_TRUE(probe.GetStandard().GetLabel().Empty());
}

TEST(StandardComponent, SwitchingComponentsUndoesWithTheirChunks)
{
    Patch patch;
    Holder& probe = AddHolder(patch);
    probe.EnableComponent2(kPart, Strova::Key(1u));
    EXPECT_EQ(LastStep(*patch.network), L"Enable Runner");
    patch.network->Undo();
    EXPECT_EQ(probe.GetDynamicComponents().GetSize(), 0u);
    patch.network->Redo();
    ASSERT_EQ(probe.GetDynamicComponents().GetSize(), 1u);
    EXPECT_EQ(PartOf(probe, 1).value, 0u);

    // Clearing three is one step, and undoing it brings back each with its own state.
    PartOf(probe, 1).value = 11;
    // The values are written straight to the fields, which records no step. They can come back
    // after Undo only if clearing saved the state of each part.
    static_cast<Part*>(probe.EnableComponent2(kPart, Strova::Key(2u)))->value = 22;
    static_cast<Part*>(probe.EnableComponent2(kPart, Strova::Key(3u)))->value = 33;
    probe.ClearDynamicComponents();
    EXPECT_EQ(LastStep(*patch.network), L"Clear Components");
    EXPECT_EQ(probe.GetDynamicComponents().GetSize(), 0u);
    patch.network->Undo();
    ASSERT_EQ(probe.GetDynamicComponents().GetSize(), 3u);
    EXPECT_EQ(PartOf(probe, 1).value, 11u);
    EXPECT_EQ(PartOf(probe, 2).value, 22u);
    EXPECT_EQ(PartOf(probe, 3).value, 33u);
    patch.network->Redo();
    EXPECT_EQ(probe.GetDynamicComponents().GetSize(), 0u);

    // Nothing to clear records nothing.
    const auto items = patch.network->GetNumItem();
    probe.ClearDynamicComponents();
    EXPECT_EQ(patch.network->GetNumItem(), items);
}

TEST(StandardComponent, ComponentsSwitchedDuringADecodeWaitForItsEnd)
{
    Patch patch;
    Holder& source = AddHolder(patch);
    static_cast<Part*>(source.EnableComponent2(kPart, Strova::Key(1u)))->value = 5;
    static_cast<Part*>(source.EnableComponent2(kPart, Strova::Key(2u)))->value = 6;
    const std::vector<u8> chunk = Chunk(source);

    // The first part's decoder switches a third one on and the second one off: the chunk,
    // written without the third, still reads the second part's body into the second part.
    Holder& target = AddHolder(patch);
    // The target starts with instance 1 alone, so the instance 2 that the hook finds was made from
    // the chunk.
    static_cast<Part*>(target.EnableComponent2(kPart, Strova::Key(1u)))->hook = [](Module& module)
    {
        Zove::Component* made = module.EnableComponent2(kPart, Strova::Key(9u));
        EXPECT_FALSE(made->IsPersistent());
        module.DisableComponent2(kPart, Strova::Key(2u));
        // Switched off, yet still found: the removal is held in the pending table, since the
        // part's body has still to be read.
        EXPECT_NE(module.QueryComponent(kPart, Strova::Key(2u)), nullptr);
        EXPECT_NE(module.GetPendingTable(), nullptr);
    };
    Decode(target, chunk);
    EXPECT_EQ(target.GetPendingTable(), nullptr);
    EXPECT_FALSE(target.IsDecoding());
    EXPECT_EQ(PartOf(target, 1).value, 5u);
    EXPECT_EQ(target.QueryComponent(kPart, Strova::Key(2u)), nullptr);
    Part& third = PartOf(target, 9);
    EXPECT_TRUE(third.IsPersistent());
    // Of instances 1, 2 and 9, the parts 1 and 9 remain. The count of 3 below takes in one
    // component that is not dynamic.
    ASSERT_EQ(target.GetDynamicComponents().GetSize(), 2u);
    EXPECT_EQ(target.GetComponents().GetCount(), 3u);
}
