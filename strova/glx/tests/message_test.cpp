/*
 * Builds small widget trees whose members log each call, sends messages through them and compares
 * the log with the expected order. A message emitted at a widget asks that widget's OnMessage,
 * then its handler for the message key, then its delegates, and moves on to the parent while
 * nobody answers true. The later tests cover what surrounds that walk: widgets destroyed or moved
 * during it, requests, messages nested in flight, clones, recycled messages, typed arguments and
 * transactions. Expected logs depend on the R, M, L tree built afresh for each case.
 */
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/raz_fixture.h"
#include "testing/allocation_guard.h"

#include <string>
#include <vector>

namespace RazTest
{
namespace
{
using MessageTest = RazFixture;
using Log = std::vector<std::string>;

// A widget that logs every receiver it runs and answers as told.
class Probe : public RAZ::Object
{
public:
    // The log is held by reference and shared by the probes of one tree, so it must be declared
    // before the tree and outlive it.
    Probe(Log& log, std::string name) : log(log), name(std::move(name)) {}
    bool OnMessage(RAZ::Object&, Msg&) override
    {
        log.push_back(name + ".msg");
        return handles;
    }
    // Registers a delegate that logs the widget's name and key, such as M.d1, runs the optional
    // action and returns the given answer.
    void AddDelegate(u32 key, bool answer, std::function<void()> also = {})
    {
        const std::string tag = name + ".d" + std::to_string(key);
        // The log is reached through this, so the entry is written before the action runs: the
        // action may destroy the widget.
        SetDelegate(Key(key), [this, tag, answer, also](RAZ::Object&, Msg&) {
            log.push_back(tag);
            if (also) also();
            return answer;
        });
    }
    // Stores a delegate in the widget's object store under the message key. Routing looks it up
    // there, between OnMessage and the numbered delegates.
    void AddHandler(Key messageKey, bool answer)
    {
        using Handler = ObjectOf<RAZ::Object::Delegate>;
        Reference<Strova::Object> h(new (*Strova::Detail::kStandardAllocator) Handler(
            RAZ::Object::Delegate([this, answer](RAZ::Object&, Msg&) {
                log.push_back(name + ".key");
                return answer;
            })));
        // The address joins the holder's type with the message key, so the handler is found for
        // messages with that key alone.
        OnStoreObject(Address(Handler::GetTypeIndex(), messageKey), std::move(h));
    }

    Log& log;
    std::string name;
    bool handles = false;
};

// Three probes in a chain, R above M above L. Resetting a member drops just the tree's own
// reference; the parent still holds the child until it is detached.
struct Tree
{
    explicit Tree(Log& log)
        : root(new (*Strova::Detail::kStandardAllocator) Probe(log, "R")),
          mid(new (*Strova::Detail::kStandardAllocator) Probe(log, "M")),
          leaf(new (*Strova::Detail::kStandardAllocator) Probe(log, "L"))
    {
        mid->SetParent(*root);
        leaf->SetParent(*mid);
    }
    Reference<Probe> root, mid, leaf;
};

const Key kPing("Ping");

// Each case arranges one tree, emits from the leaf and checks both who was asked and who answered.
TEST_F(MessageTest, RoutingAsksEachLevelInOrderUntilOneHandles)
{
    struct Case
    {
        const char* what;
        std::function<void(Tree&)> arrange;
        Log expected;
        const char* stopsAt; // "" for the null object
    };
    const std::vector<Case> cases = {
        {"unhandled bubbles to the root", [](Tree&) {}, {"L.msg", "M.msg", "R.msg"}, ""},
        {"OnMessage stops before handler, delegates and parents",
         [](Tree& t) {
             t.mid->handles = true;
             t.mid->AddHandler(kPing, true);
             t.mid->AddDelegate(1, true);
         },
         {"L.msg", "M.msg"},
         "M"},
        {"a per-key handler stops before the delegates",
         [](Tree& t) {
             t.mid->AddHandler(kPing, true);
             t.mid->AddDelegate(1, true);
         },
         {"L.msg", "M.msg", "M.key"},
         "M"},
        {"delegates in ascending key order until one is true",
         [](Tree& t) {
             // The delegates are added out of order on purpose. Keys 10 and 20 decline, 30
             // accepts, so 40 is not asked although it would accept too.
             t.leaf->AddDelegate(30, true);
             t.leaf->AddDelegate(20, false);
             t.leaf->AddDelegate(10, false);
             t.leaf->AddDelegate(40, true);
         },
         {"L.msg", "L.d10", "L.d20", "L.d30"},
         "L"},
    };
    for (const Case& c : cases)
    {
        Log log;
        // A fresh tree for each case keeps the delegates and handlers of one case out of the next.
        Tree tree(log);
        c.arrange(tree);
        Event ping(kPing);
        RAZ::Object& at = tree.leaf->Emit(ping);
        EXPECT_EQ(log, c.expected) << c.what;
        // The null object is told apart by its address first; it is no Probe, so the cast may run
        // only when that comparison fails.
        const std::string name = &at == &Null() ? "" : static_cast<Probe&>(at).name;
        EXPECT_EQ(name, c.stopsAt) << c.what;
        EXPECT_EQ(ping.GetList(), nullptr) << "out of flight afterwards";
    }
    Log log;
    Tree tree(log);
    EXPECT_FALSE(Event::Emit(*tree.leaf, kPing, Data::Dynamic()));
    Event ping(kPing);
    EXPECT_EQ(&Null().Emit(ping), &Null());
    // The three entries come from the static emit above, which bubbled through L, M and R;
    // emitting on the null object adds none.
    EXPECT_EQ(log.size(), 3u) << "emit on the null object calls nobody";
}

TEST_F(MessageTest, TheWalkSurvivesReceiversThatDestroyOrMoveWidgets)
{
    {
        // A delegate destroys its own widget and declines.
        Log log;
        Tree tree(log);
        // The raw pointer stays usable after tree.leaf is cleared, since the parent still holds
        // the widget. Detach then drops that last hold, so the two steps must keep this order.
        Probe* leaf = tree.leaf.Get();
        leaf->AddDelegate(1, false, [&] { tree.leaf = nullptr; leaf->Detach(); });
        Event ping(kPing);
        // With the leaf gone there is no parent to go on to, so the walk ends at the null object
        // and neither M nor R is logged.
        EXPECT_EQ(&leaf->Emit(ping), &Null());
        EXPECT_EQ(log, (Log{"L.msg", "L.d1"}));
    }
    {
        Log log;
        Tree tree(log);
        Probe* leaf = tree.leaf.Get();
        leaf->AddDelegate(1, false, [&] { tree.leaf = nullptr; leaf->Detach(); });
        Event ping(kPing);
        EXPECT_TRUE(tree.mid->Send(ping, *leaf)) << "send counts a destroyed target as handled";
    }
    {
        // The mid widget destroys the emitter: the walk stops with the next widget up.
        Log log;
        Tree tree(log);
        Probe* leaf = tree.leaf.Get();
        tree.mid->AddDelegate(1, false, [&] { tree.leaf = nullptr; leaf->Detach(); });
        Event ping(kPing);
        // The root is returned as the place where the walk stopped, not as a handler: the log
        // below has no R.msg.
        EXPECT_EQ(&leaf->Emit(ping), tree.root.Get());
        EXPECT_EQ(log, (Log{"L.msg", "M.msg", "M.d1"}));
    }
    {
        // The leaf moves itself under another root: the walk follows the new parent.
        Log log;
        Tree tree(log);
        Reference<Probe> other(new (*Strova::Detail::kStandardAllocator) Probe(log, "O"));
        // The parent is read after the delegate has run, so O is asked next and M, the parent at
        // the start, is not.
        tree.leaf->AddDelegate(1, false, [&] { tree.leaf->SetParent(*other); });
        Event ping(kPing);
        tree.leaf->Emit(ping);
        EXPECT_EQ(log, (Log{"L.msg", "L.d1", "O.msg"}));
        // The reference to other is declared after the tree and is released before it, so the leaf
        // is unlinked from it first.
        tree.leaf->Detach();
    }
}

// Send returns whether the target handled the message. A request is granted when somebody handled
// it, nobody refused it and the asker still exists.
TEST_F(MessageTest, SendAsksTheTargetAloneAndRequestsNeedAGrant)
{
    Log log;
    Tree tree(log);
    Event ping(kPing);
    // The false answer does not bubble: M and R stand above the leaf but do not appear in the log.
    EXPECT_FALSE(tree.root->Send(ping, *tree.leaf));
    EXPECT_EQ(log, (Log{"L.msg"}));
    // A null target counts as handled, in line with the destroyed target of the previous test.
    EXPECT_TRUE(tree.root->Send(ping, Null()));

    struct Case
    {
        const char* what;
        std::function<void(Tree&)> arrange;
        bool granted;
    };
    const std::vector<Case> cases = {
        {"nobody handles", [](Tree&) {}, false},
        {"handled without a reply", [](Tree& t) { t.mid->handles = true; }, true},
        {"refused",
         [](Tree& t) {
             // Returning true marks the request as handled, yet the false reply outweighs that and
             // the request is denied.
             t.mid->SetDelegate(Key(1u), [](RAZ::Object&, Msg& m) {
                 AllowEvent(m, false);
                 return true;
             });
         },
         false},
        {"the asker is destroyed",
         [](Tree& t) {
             // The tree is captured by reference because the delegate has to clear the tree's own
             // leaf, not a copy of the reference.
             t.mid->SetDelegate(Key(1u), [&t](RAZ::Object&, Msg&) {
                 Probe* leaf = t.leaf.Get();
                 t.leaf = nullptr;
                 leaf->Detach();
                 return true;
             });
         },
         false},
    };
    for (const Case& c : cases)
    {
        Log quiet;
        Tree t(quiet);
        c.arrange(t);
        // The weak reference does not keep the asker alive, so the request can notice that a
        // delegate destroyed it.
        Strova::Detail::WeakReference<RAZ::Object> asker(*t.leaf);
        EXPECT_EQ(RAZ::Detail::EmitRequest(asker, Key("Request"), Data::Dynamic()), c.granted) << c.what;
    }
}

TEST_F(MessageTest, InFlightMessagesAndClonesShareOnlyTheArguments)
{
    Log log;
    Tree tree(log);
    const Key kKeyDown("KeyDown");
    std::vector<Msg*> inherited;
    // The root sees both messages, as nothing below it handles them, and records what each one
    // finds in flight around it.
    tree.root->SetDelegate(Key(1u), [&](RAZ::Object&, Msg& m) {
        inherited.push_back(InheritsFrom(m, kKeyDown));
        // The size test lets the first delivery alone emit the nested message. Without it every
        // delivery would emit another and the recursion would not end.
        if (m.key == kKeyDown && inherited.size() == 1)
        {
            Event inner(kKeyDown);
            tree.leaf->Emit(inner);
        }
        return false;
    });
    Event outer(kKeyDown);
    tree.leaf->Emit(outer);
    ASSERT_EQ(inherited.size(), 2u);
    // The outer message was delivered first with nothing around it. The inner one, delivered
    // during that call, finds the outer one with the same key.
    EXPECT_EQ(inherited[0], nullptr) << "never the message itself";
    EXPECT_EQ(inherited[1], &outer);
    EXPECT_EQ(InheritsFrom(outer, kKeyDown), nullptr) << "not in flight";

    Reference<Data::Dynamic> args = Data::MakeDynamic(Key("n"), 5);
    Event original(kPing);
    for (const auto& entry : args->GetEntries())
    {
        // The message receives another reference to the same holder, not a copy of the number 5 in
        // it.
        Reference<Strova::Object> keep(entry.value);
        original.OnStoreObject(entry.key, std::move(keep));
    }
    Reference<Msg> clone(original.Clone());
    EXPECT_TRUE(clone->Is<Event>());
    *const_cast<int*>(FindArgument<int>(original, Key("n"))) = 9;
    // The 9 was written through the original and is read through the clone, so both stores point
    // at one holder.
    EXPECT_EQ(ReadArgument<int>(*clone, Key("n"), 0), 9) << "boxes are shared";
    AllowEvent(*clone, false);
    // Each message has its own store, so an entry added to the clone stays out of the original
    // even though existing holders are shared.
    EXPECT_EQ(FindArgument<bool>(original, Keys::kAllow), nullptr) << "replies are not";
}

TEST_F(MessageTest, TheNullMessageIsAnEmptyEventOutOfFlight)
{
    Msg& null = *Strova::Detail::NullInstance<Msg>::instance;
    // The null instance is a member of the library, so it is valid just as long as the library
    // exists.
    EXPECT_EQ(&null, &lib->nullMessage);
    EXPECT_TRUE(null.Is<Event>());
    EXPECT_EQ(null.key, Key());
    EXPECT_EQ(null.GetSize(), 0u);
    EXPECT_EQ(null.GetList(), nullptr);
}

TEST_F(MessageTest, RoutingAllocatesNothingForAMessageWithoutArguments)
{
    Log log;
    Tree tree(log);
    tree.mid->AddDelegate(1, false);
    tree.root->SetDelegate(Key(2u), [](RAZ::Object&, Msg&) { return false; });
    // Room for the entries is taken beforehand; the six pushes below would otherwise make the
    // vector grow and be counted.
    log.reserve(64);
    Event ping(kPing);
    // The guard starts after the tree, delegates and message are built, so it counts the routing
    // alone.
    Testing::AllocationGuard guard;
    tree.leaf->Emit(ping);
    tree.leaf->Send(ping, *tree.mid);
    EXPECT_EQ(guard.GetCount(), 0u);
}

// A message with a bool& argument, shaped like a tree's node question.
using AskMsg = MsgType<Key("Ask").value, RAZ::Object&, Key("node").value, bool&, Keys::kAllow.value>;

TEST_F(MessageTest, TypedMessagesCarryTheirKeysAndArgumentsTwice)
{
    struct Case
    {
        // The key values are written out as numbers, so a change to a message's name or to the
        // hash shows up here.
        u32 key, expected;
    };
    for (const Case& c : {Case{MouseDownMsg::kMessageKey, 0xADFFB6A6u}, Case{KeyDownMsg::kMessageKey, 0x855D3826u},
                          Case{KeyCharacterMsg::kMessageKey, 0xE9A1F3FBu},
                          Case{DropExternalMsg::kMessageKey, 0x4C9BF9FDu},
                          Case{TransactionMsg::kMessageKey, 0x9FE8BEEBu},
                          Case{ListSelectMsg::kMessageKey, 0xFBCE41E1u}})
        EXPECT_EQ(c.key, c.expected);

    ListSelectMsg select(7u, true);
    const Address at(ObjectOf<u32>::GetTypeIndex(), Keys::kIndex);
    // The type index fills the upper 32 bits and the key's hash the lower 32. An index of 3 with a
    // hash of 5 would give 0x0000000300000005.
    EXPECT_EQ(at.value, (u64(ObjectOf<u32>::GetTypeIndex()) << 32) | Djb2("index"));
    Strova::Object* found = nullptr;
    select.OnQueryObject(at, found);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<ObjectOf<u32>*>(found)->GetValue(), 7u);
    // Writing through the setter replaces the stored 7 by 9 but leaves the typed field at 7, which
    // the clone below brings to light.
    RAZ::Detail::ArgumentSetter<u32>::Call(select, Keys::kIndex, 9u);
    EXPECT_EQ(select.GetSize(), 2u) << "one holder per address";
    EXPECT_EQ(ReadArgument<u32>(select, Keys::kIndex, 0), 9u);

    AllowEvent(select, true);
    Reference<Msg> clone(select.Clone());
    EXPECT_TRUE(clone->Is<ListSelectMsg>());
    // The original holds three entries after the reply: index, flag and allow. The clone is built
    // from the two typed fields and starts without the reply.
    EXPECT_EQ(clone->GetSize(), 2u) << "only the arguments";
    EXPECT_EQ(ReadArgument<u32>(*clone, Keys::kIndex, 0), 7u) << "rebuilt from the typed fields";
}

// A recycled message is renewed only when it reads as new: a message in flight, one whose
// argument somebody keeps, or one carrying a reply makes way for a fresh one.
TEST_F(MessageTest, RecycledMessagesAreRenewedOnlyWhenNothingOfThemIsKept)
{
    using Recycled = RAZ::Detail::RecycledMsg<ListSelectMsg>;
    const Address at(ObjectOf<u32>::GetTypeIndex(), Keys::kIndex);
    auto index = [&](const Msg& m) { return ReadArgument<u32>(m, Keys::kIndex, 0); };
    const Msg* first = nullptr;
    {
        const Recycled a(1u, true);
        // Kept as an address to compare with; it is not read through once the scope has returned
        // the message.
        first = &*a;
    }
    {
        const Recycled b(2u, false);
        EXPECT_EQ(&*b, first) << "nothing kept: the same message, renewed";
        EXPECT_EQ(index(*b), 2u);
        EXPECT_FALSE((*b).Arg2());
        EXPECT_EQ((*b).GetSize(), 2u);
        // Delivered while this one is in flight: another message, and this one stays as it is.
        (*b).key = Key(1); // a receiver meddling with it: the next renewal restores the key
        // Appending to the list by hand puts the message in flight, as a delivery would, so the
        // nested request cannot take it over.
        Msg::st_list.Append(*b);
        const Recycled nested(3u, true);
        EXPECT_NE(&*nested, first);
        EXPECT_EQ(index(*b), 2u);
        // Taken out of flight again before b ends, so that the message is free for the next
        // renewal.
        Msg::st_list.Detach(*b);
    }
    Reference<Strova::Object> kept;
    {
        const Recycled c(4u, true);
        EXPECT_EQ((*c).key, Key(ListSelectMsg::kMessageKey)) << "renewing restores the key";
        Strova::Object* found = nullptr;
        (*c).OnQueryObject(at, found);
        // This reference outlives c and keeps the index holder in use, which bars the message from
        // being renewed.
        kept = found;
    }
    {
        const Recycled d(5u, true);
        EXPECT_NE(&*d, first) << "an argument kept elsewhere";
        // Had the message been renewed, the kept holder would now read 5 instead of 4.
        EXPECT_EQ(static_cast<ObjectOf<u32>*>(kept.GetObject())->GetValue(), 4u);
        AllowEvent(*d, true);
        // From here on the comparison is with d's message, the one that carries the reply.
        first = &*d;
    }
    {
        const Recycled e(6u, true);
        EXPECT_NE(&*e, first) << "a reply in the store";
        EXPECT_EQ((*e).GetSize(), 2u);
        EXPECT_EQ(index(*e), 6u);
    }
}

TEST_F(MessageTest, TypedDelegatesReplaceEachOtherAndTakeOnlyTheirType)
{
    Log log;
    Tree tree(log);
    int first = 0, second = 0;
    SetDelegate<TransactionMsg>(*tree.mid, [&](RAZ::Object&, TransactionMsg&) { return ++first, true; });
    // The second delegate for the same message type takes the place of the first on that widget,
    // so first stays 0 below.
    SetDelegate<TransactionMsg>(*tree.mid, [&](RAZ::Object&, TransactionMsg& m) {
        EXPECT_EQ(m.Arg2(), 4u);
        return ++second, true;
    });
    EXPECT_TRUE(TransactionMsg::Emit(*tree.leaf, kTransactionBegin, 4u));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // An untyped message with the same key has no typed fields to read.
    EXPECT_FALSE(Event::Emit(*tree.leaf, Keys::kTransaction, Data::Dynamic()));
    EXPECT_EQ(second, 1);

    int voids = 0;
    // A callback that returns nothing counts as handling the message, which is why the emit below
    // yields true and stops at the leaf.
    SetDelegateVoid<ListSelectMsg>(*tree.leaf, [&] { ++voids; });
    log.clear();
    EXPECT_TRUE(ListSelectMsg::Emit(*tree.leaf, 1u, true));
    EXPECT_EQ(log, (Log{"L.msg"})) << "the parents never see it";
    log.clear();
    EXPECT_FALSE(ListSelectMsg::Send(*tree.mid, *tree.mid, 1u, true));
    EXPECT_EQ(log, (Log{"M.msg"})) << "source = target asks that object only";
    EXPECT_EQ(voids, 1);

    bool allow = true;
    EXPECT_FALSE(AskMsg::Emit(*tree.leaf, *tree.leaf, allow));
    EXPECT_TRUE(allow);
    SetDelegate<AskMsg>(*tree.root, [](RAZ::Object&, AskMsg& m) {
        // The field is a reference to the caller's variable, so this write reaches allow, while
        // the stored copy still reads true.
        m.Arg2() = false;
        EXPECT_TRUE(ReadArgument<bool>(m, Keys::kAllow, false)) << "the store keeps the value passed in";
        return true;
    });
    EXPECT_TRUE(AskMsg::Emit(*tree.leaf, *tree.leaf, allow));
    EXPECT_FALSE(allow);
}

TEST_F(MessageTest, PredicatesReadTheirArgumentsOrDefaults)
{
    EXPECT_EQ(IsClick(MouseDownMsg(false, false)), 1u);
    // A plain press gives 1 and both flags add 6 to it; a message that is no press gives 0.
    EXPECT_EQ(IsClick(MouseDownMsg(true, true)), 7u);
    EXPECT_EQ(IsClick(Event(Keys::kMouseDown)), 1u);
    EXPECT_EQ(IsClick(Event(Keys::kMouseUp)), 0u);
    // 4 means no transaction, one past the values 0 to 3 that the transaction test records.
    EXPECT_EQ(IsTransaction(Event(Keys::kMouseUp)), 4);
    EXPECT_EQ(IsTransaction(TransactionMsg(kTransactionEnd, 0u)), kTransactionEnd);
    // An index is read only when the key matches; otherwise the result is the largest 32-bit
    // value, so 0 stays a valid index.
    EXPECT_EQ(GetEventIndex(ListSelectMsg(3u, true), Keys::kTransaction), 0xFFFFFFFFu);
    EXPECT_EQ(GetEventIndex(ListSelectMsg(3u, true), Keys::kListSelect), 3u);
    EXPECT_EQ(IsCharacter(KeyCharacterMsg(L'x')), L'x');
    EXPECT_EQ(IsKey(KeyDownMsg(System::kKeyTab, false, Flags<u8>{}), Keys::kKeyDown), System::kKeyTab);
    EXPECT_EQ(IsKey(KeyDownMsg(System::kKeyTab, false, Flags<u8>{}), Keys::kKeyUp), 0);

    struct Case
    {
        bool capture, incremental;
        u8 reply;
    };
    for (const Case& c : {Case{false, true, 1}, Case{false, false, 1}, Case{true, false, 2}, Case{true, true, 3}})
    {
        MouseDownMsg press(false, false);
        // This first call leaves a reply of 3, so the cases also show that a later call overwrites
        // an earlier one.
        EnableCapture(press, true, true);
        EnableCapture(press, c.capture, c.incremental);
        // The default 9 is in no case, so a missing reply fails the comparison.
        EXPECT_EQ(ReadArgument<Core::Return>(press, Keys::kCapture, 9), c.reply);
    }
}

// The delegate on the root records kind and index of each transaction message that bubbles up from
// the leaf.
TEST_F(MessageTest, TransactionsOpenOnceAndCloseWithTheOpeningIndex)
{
    Log log;
    Tree tree(log);
    std::vector<std::pair<int, u32>> seen;
    SetDelegate<TransactionMsg>(*tree.root, [&](RAZ::Object&, TransactionMsg& m) {
        seen.emplace_back(m.Arg1(), m.Arg2());
        return true;
    });
    using Seen = std::vector<std::pair<int, u32>>;
    RAZ::Detail::EndTransaction(*tree.leaf, false);
    EXPECT_TRUE(seen.empty()) << "nothing open";

    EXPECT_TRUE(RAZ::Detail::BeginTransaction(*tree.leaf, 2));
    EXPECT_FALSE(RAZ::Detail::BeginTransaction(*tree.leaf, 5));
    RAZ::Detail::PerformTransaction(*tree.leaf, 6);
    RAZ::Detail::EndTransaction(*tree.leaf, false);
    // The second begin was refused and left no entry. The end carries 2, the index of the begin,
    // and not the 6 of the last step.
    EXPECT_EQ(seen, (Seen{{0, 2}, {1, 6}, {2, 2}}));

    seen.clear();
    RAZ::Detail::PerformTransaction(*tree.leaf, 3);
    RAZ::Detail::EndTransaction(*tree.leaf, true);
    RAZ::Detail::EndTransaction(*tree.leaf, true);
    // Performing with nothing open first begins with the same index, hence 0 and 1 with 3. Ending
    // with true sends kind 3, and the repeated end finds nothing open.
    EXPECT_EQ(seen, (Seen{{0, 3}, {1, 3}, {3, 3}}));
}
} // namespace
} // namespace RazTest
