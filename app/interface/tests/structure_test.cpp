// The structure of a network, its group interfaces, the focus state they keep in the group's
// property store, and the group transaction.
#include "model_support.h"

#include "app/interface/structure_private.h"
#include "engine/callback.h"
#include "strova/core/scope.h"
#include "strova/file/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace ModelTest;
using Tessaline::iGroup;
using Tessaline::iStructure;
using Tessaline::iTrack;

namespace
{
// Null gives an empty vector, and up to three bytes left over at the end are dropped: 10 bytes
// give two words. A test that cares about the exact length has to compare GetSize as well.
std::vector<u32> Words(const Bytes* bytes)
{
    std::vector<u32> words;
    if (!bytes) return words;
    for (u32 at = 0; at + 4 <= bytes->GetSize(); at += 4)
    {
        u32 word;
        // Copying avoids a read through a u32 pointer, since the byte buffer does not promise that
        // alignment.
        std::memcpy(&word, bytes->GetData() + at, 4);
        words.push_back(word);
    }
    return words;
}

// Packs the output into the low 16 bits and the destination into the high 16, so output 1 with
// destination 2 is stored as 0x00020001. An output above 0xFFFF would run into the destination.
void SetDest(Zove::Module& module, u32 output, u32 destination)
{
    const u32 value = output | destination << 16;
    Tessaline::StoreBytes(module.GetMetaData(), Tessaline::kDest, {reinterpret_cast<const u8*>(&value), 4});
}

// Encodes the property store alone, without the module around it, so that LoadStore can put an
// earlier state back into a live module.
Bytes SaveStore(Zove::Module& module)
{
    Bytes bytes;
    Strova::Data::Encoder encoder(bytes);
    module.GetMetaData().Encode(encoder);
    return bytes;
}

// Decodes into the store the module is using, so an interface on that group reacts during this
// call and the tests can check what it heard right after it.
void LoadStore(Zove::Module& module, const Bytes& bytes)
{
    Strova::Data::Decoder decoder(bytes.GetView());
    module.GetMetaData().Decode(decoder);
}

// The lambda holds this, so a counter has to stay where it was constructed. count is declared
// before listener: it is zero before a signal can arrive, and the subscription ends before count
// goes away.
struct Counter
{
    explicit Counter(iStructure& structure) : listener(structure.GetSignal(), [this]() { ++count; }) {}
    int count = 0;
    Strova::SignalListener<> listener;
};
} // namespace

// Pins the keys as numbers. The focus state and the chosen destination are looked up in property
// stores by them, so a key that hashed differently would miss what was stored under the old value.
TEST(StructureKeys, AreTheHashesOfTheirNames)
{
    EXPECT_EQ(Tessaline::kFocusID.value, 0x1A5A6D12u);
    EXPECT_EQ(Tessaline::kFocusChain.value, 0x6F920108u);
    EXPECT_EQ(Tessaline::kDest.value, 0x7C841635u);
    EXPECT_EQ(Tessaline::StructureAddress().GetKey().value, 5381u);
}

TEST(Structure, IsMadeOnceAndOnlyForANetworkWithARoot)
{
    Rig rig;
    iStructure* first = iStructure::Aquire(rig.network);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(iStructure::Aquire(rig.network), first);
    EXPECT_EQ(&first->GetFocus().GetGroup(), rig.root);

    EngineTest::Patch bare;
    EXPECT_EQ(iStructure::Aquire(*bare.network), nullptr);
    // Asking a second time shows that the failed first call left nothing behind to be found, and
    // the query below checks the same at the place where a structure would be stored.
    EXPECT_EQ(iStructure::Aquire(*bare.network), nullptr);
    Strova::Object* stored = nullptr;
    bare.network->GetRoot().OnQueryObject(Tessaline::StructureAddress(), stored);
    EXPECT_EQ(stored, nullptr);
}

TEST(Structure, FocusNotifiesEveryTimeAndFallsBackToTheRootOnce)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    iStructure& structure = *iStructure::Aquire(rig.network);
    Counter heard(structure);
    iGroup& interface = structure.SetFocus(group);
    // The group is focused already, yet this call signals too, which makes the count 2 rather than
    // 1.
    structure.SetFocus(group);
    EXPECT_EQ(heard.count, 2);
    EXPECT_EQ(&structure.GetFocus(), &interface);

    // The removal and the first GetFocus after it bring one signal between them, from 2 to 3. The
    // second GetFocus returns the root again and must stay silent, or each read of the focus would
    // notify.
    rig.root->RemoveModule(group);
    EXPECT_EQ(&structure.GetFocus().GetGroup(), rig.root);
    EXPECT_EQ(heard.count, 3);
    EXPECT_EQ(&structure.GetFocus().GetGroup(), rig.root);
    EXPECT_EQ(heard.count, 3);
}

TEST(Structure, PurgeKeepsHeldInterfacesAndANewOneRestoresItsFocus)
{
    Rig rig;
    Group& kept = rig.NewGroup(0, 0, 1, 1);
    Group& dropped = rig.NewGroup(0, 0, 1, 1);
    GroupTest::Fx& fx = rig.Effect(dropped, "F");
    iStructure& structure = *iStructure::Aquire(rig.network);
    // This reference is what carries the interface of kept through Purge; the comparison after it
    // shows that the very same object is still handed out.
    Strova::Reference<iGroup> held(&structure.AquireInterface(kept));
    // A plain C++ reference holds nothing, so old must not be used once Purge has run.
    iGroup& old = structure.AquireInterface(dropped);
    old.SetFocus(fx);
    Rig::Encode(dropped); // writes the focus state into the group's store

    EXPECT_TRUE(structure.Purge());
    EXPECT_EQ(structure.GetNumInterface(), 2u); // the root (focused) and the held one
    EXPECT_EQ(&structure.AquireInterface(kept), held.Get());
    // Only the focused root and the held interface are left, so a second purge finds nothing to
    // drop and returns false.
    EXPECT_FALSE(structure.Purge());

    // The former interface is gone, so this one can know of fx only through the state that the
    // encoding put into the group's store.
    iGroup& fresh = structure.AquireInterface(dropped);
    EXPECT_EQ(fresh.GetFocus(), &fx);
}

TEST(Structure, SavingWritesTheFocusOnceAndLoadingRestoresIt)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    GroupTest::Fx& a = rig.Effect(group, "A");
    rig.Connect(group, Rig::In(group), Rig::In(a));
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    interface.SetFocus(a);
    // Builds the tree and resolves the focus, which lists a and then the track above it. That one
    // is the root track, which has no module and is listed as 0.
    interface.Refresh();

    const Bytes first = Rig::Encode(group);
    const Strova::File::PropertySet& store = group.GetMetaData();
    EXPECT_EQ(Words(Tessaline::QueryBytes(store, Tessaline::kFocusID)), std::vector<u32>{a.GetUID()});
    const std::vector<u32> chain = Words(Tessaline::QueryBytes(store, Tessaline::kFocusChain));
    EXPECT_EQ(chain, (std::vector<u32>{a.GetUID(), 0}));
    // Words drops an incomplete tail, so the size is compared too: two entries must take exactly 8
    // bytes.
    EXPECT_EQ(Tessaline::QueryBytes(store, Tessaline::kFocusChain)->GetSize(), 4 * chain.size());
    // Encoding again must replace the stored focus state, not add to it, so the bytes come out the
    // same.
    EXPECT_EQ(Rig::Encode(group).GetView(), first.GetView());

    // Loading: the focus comes back in one notification (1 and 4), then the revalidation.
    // Loading the store: the focus comes back in one notification (1 and 4), then the
    // revalidation says whether the children changed meanwhile.
    const Bytes saved = SaveStore(group);
    // Clears the focus after the save, so that A can come back only through the load.
    interface.SelectNone();
    Heard heard(interface);
    LoadStore(group, saved);
    // The second entry is a bare 1: it lacks the 2 that stands for changed children, since none
    // were added or removed in between.
    EXPECT_EQ(heard.flags_, (std::vector<u32>{5, 1}));
    EXPECT_EQ(Name(interface.GetFocus()), "A");
    EXPECT_EQ(std::vector<u32>(interface.GetFocusList().begin(), interface.GetFocusList().end()), chain);

    // A change of the children reaches the interface as 3 (here through the store's change
    // notices of the edit).
    interface.SelectNone();
    heard.flags_.clear();
    rig.Effect(group, "B");
    // Adding an effect may be heard in several notices, so the test asks only that a 3 is among
    // them.
    EXPECT_NE(std::count(heard.flags_.begin(), heard.flags_.end(), 3u), 0);
    heard.flags_.clear();
    LoadStore(group, saved);
    // B was announced before this load, so the revalidation again carries no 2.
    EXPECT_EQ(heard.flags_, (std::vector<u32>{5, 1}));
}

TEST(Structure, DecodingACopyLeavesFocusAndFocusListAlone)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    GroupTest::Fx& a = rig.Effect(group, "A");
    GroupTest::Fx& b = rig.Effect(group, "B");
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    interface.SetFocus(a);
    const Bytes withA = SaveStore(group);
    interface.SetFocus(b);
    const std::vector<u32> list(interface.GetFocusList().begin(), interface.GetFocusList().end());

    Heard heard(interface);
    {
        unsigned int copy = 3;
        // The value 3 is in scope for this block only. It ends right after the load, so the checks
        // below run outside it.
        Strova::Detail::ScopeOf<unsigned int> scope(copy);
        LoadStore(group, withA);
    }
    EXPECT_EQ(Name(interface.GetFocus()), "B");
    EXPECT_EQ(std::vector<u32>(interface.GetFocusList().begin(), interface.GetFocusList().end()), list);
    EXPECT_FALSE(heard.flags_.empty()); // still revalidated
    // Bit 4 reports a focus change, and no notification may carry it when focus and list stay as
    // they were.
    for (u32 flags : heard.flags_) EXPECT_EQ(flags & 4u, 0u);
}

TEST(Structure, NestedTransactionsAreOneNamedStepAndOneNotification)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    Heard heard(interface);
    const Strova::s32 before = rig.network.GetNumItem();
    {
        iGroup::Transaction outer(interface, Strova::ArrayViewOfType<const wchar_t>(L"Outer"));
        // Destroyed before outer, as the later declared local. Its end must neither close the step
        // nor notify, and its name is not the one that ends up in the history.
        iGroup::Transaction inner(interface, Strova::ArrayViewOfType<const wchar_t>(L"Inner"));
        rig.Effect(group, "A");
        rig.Effect(group, "B");
        EXPECT_TRUE(heard.flags_.empty());
    }
    // Two added effects under two transactions still add a single item.
    EXPECT_EQ(rig.network.GetNumItem(), before + 1);
    const auto label = rig.network.GetHistoryDescription(*rig.network.GetNewest()->GetPrev());
    EXPECT_EQ(std::wstring(label.GetData(), label.GetSize()), L"Outer");
    ASSERT_EQ(heard.flags_.size(), 1u);
    // Tests the one bit because the single notification gathers everything held back during the
    // edit, and other bits may be set with it.
    EXPECT_NE(heard.flags_[0] & 2u, 0u);
}

// S has two outputs: output 0 feeds X, output 1 feeds Y and then Z. A stored pair of output and
// destination is asked first, then the focus list, then the first branch.
TEST(Structure, FocusedChildFollowsDestThenTheFocusListThenTheFirstBranch)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 0, 1);
    auto& source = rig.Node(group, "S", "", "ss");
    auto& x = rig.Node(group, "X", "s", "");
    auto& y = rig.Node(group, "Y", "s", "");
    auto& z = rig.Node(group, "Z", "s", "");
    rig.Connect(group, Rig::Out(source, 0), Rig::In(x));
    rig.Connect(group, Rig::Out(source, 1), Rig::In(y));
    rig.Connect(group, Rig::Out(source, 1), Rig::In(z));
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    interface.Refresh();
    iTrack& s = *interface.GetTrack(source);

    EXPECT_EQ(Name(s.GetFocusedChild()->GetModule()), "X"); // no Dest, nothing listed
    SetDest(source, 1, 0);
    EXPECT_EQ(Name(s.GetFocusedChild()->GetModule()), "Y");
    SetDest(source, 1, 1);
    EXPECT_EQ(Name(s.GetFocusedChild()->GetModule()), "Z");
    // Output 1 exists but has only destinations 0 and 1. The answer is null, and neither the focus
    // list nor the first branch steps in; that happens only when the output itself is missing, as
    // with 5 below.
    SetDest(source, 1, 2);
    EXPECT_EQ(s.GetFocusedChild(), nullptr);
    SetDest(source, 5, 0); // an output the module lacks: the focus list decides
    s.SetFocusedChild(*interface.GetTrack(z));
    EXPECT_EQ(Name(s.GetFocusedChild()->GetModule()), "Z");

    // Choosing again leaves one of the branches listed, and still notifies 6.
    Heard heard(interface);
    s.SetFocusedChild(*interface.GetTrack(y));
    EXPECT_EQ(heard.flags_.back() & 6u, 6u);
    int listed = 0;
    // Counts how many of the three branches are listed. Z was chosen before, so choosing Y has to
    // take Z out, or two branches of one track would compete.
    for (u32 id : interface.GetFocusList())
        listed += id == x.GetUID() || id == y.GetUID() || id == z.GetUID();
    EXPECT_EQ(listed, 1);
    // The focus is on the track whose branch was chosen, not on the chosen branch Y.
    EXPECT_EQ(Name(interface.GetFocus()), "S");
}

TEST(Structure, TheDispatcherKeepsOneBatchOpenOnTheFocusedInterfaceDuringUndo)
{
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 1, 1);
    GroupTest::Fx& a = rig.Effect(group, "A");
    // Bytes 0 to 7 hold the network pointer and byte 8 the start flag; the rest stays zero. The
    // layout needs 64-bit pointers.
    u8 argument[16] = {};
    Zove::Network* pointer = &rig.network;
    std::memcpy(argument, &pointer, 8);
    auto call = [&](u8 start)
    {
        argument[8] = start;
        Tessaline::Callback(Strova::Key(10u), Strova::ArrayViewOfType<const u8>(argument, 16));
    };
    // Without a structure nothing is stored.
    call(1);
    call(0);
    // This Aquire makes the structure. A depth of 0 shows that the earlier pair of calls left no
    // batch waiting for it.
    EXPECT_EQ(iStructure::Aquire(rig.network)->GetFocus().GetBatchDepth(), 0);

    iStructure& structure = *iStructure::Aquire(rig.network);
    // The batch opens on whichever interface is focused, so the focus has to be on the group
    // before the start call.
    iGroup& interface = structure.SetFocus(group);
    Heard heard(interface);
    call(1);
    EXPECT_EQ(interface.GetBatchDepth(), 1);
    interface.SetFocus(a);
    interface.Notify(2);
    EXPECT_TRUE(heard.flags_.empty());
    call(0);
    EXPECT_EQ(interface.GetBatchDepth(), 0);
    // The held notices arrive as one value with their bits joined: 7 is 1, 2 and 4.
    EXPECT_EQ(heard.flags_, std::vector<u32>{7});
}
