#include "strova/vm/framework/tests/raz_scripts.h"

#include "strova/glx/desktop.h"
#include "strova/vm/framework/drag_handler.h"
#include "strova/vm/framework/object_bindings.h"
#include "strova/vm/framework/script_library.h"
#include "strova/vm/framework/style_bindings.h"
#include "strova/vm/framework/value_types.h"

namespace CompilerTesting
{
namespace
{
using Strova::GLXVM::FindInvokeHandlers;
using ScriptObject = Strova::GLXVM::Object;

// What the scripts hand back to the test.
Strova::Detail::WeakReference<RAZ::Object>& Kept()
{
    // Never destroyed: it would outlive the null object it falls back to.
    static auto* kept = ::new Strova::Detail::WeakReference<RAZ::Object>();
    return *kept;
}
void Keep(RAZ::Object& o) { Kept() = o; }
// An object held past the script's context.
Reference<RAZ::Object>& Held()
{
    static auto* held = new Reference<RAZ::Object>();
    return *held;
}
void Hold(RAZ::Object& o) { Held() = Reference<RAZ::Object>(&o); }
u8 KeptAlive() { return Kept().IsAlive() ? 1 : 0; }
s32 Cursor(RAZ::Object& o) { return o.GetMouseCursor(); }
s32 AlignFlags(RAZ::Object& o) { return o.layoutData.alignFlags; }
u8 ClockOn(RAZ::Object& o) { return (o.options & RAZ::Core::kOptionClock) ? 1 : 0; }
u8 AttachOn(RAZ::Object& o) { return (o.options & RAZ::Core::kOptionAttachNotify) ? 1 : 0; }
s32 Entries(Data::Dynamic& d) { return static_cast<s32>(d.GetEntries().GetSize()); }
s32 Invokers(RAZ::Object& o)
{
    const Strova::GLXVM::InvokeHandlers* map = FindInvokeHandlers(o);
    return map ? static_cast<s32>(map->GetValue().GetSize()) : -1;
}
// The priority the object's state list holds for the key, or -99.
s32 Priority(RAZ::Object& o, Key state)
{
    using StateList = ObjectOf<Sequence<int, Key, StandardCompare, false>>;
    Object* found = nullptr;
    o.OnQueryObject(Address(StateList::GetTypeIndex(), Key()), found);
    if (!found) return -99;
    for (const auto& entry : static_cast<StateList*>(found)->GetValue())
        if (entry.value == state) return entry.key;
    return -99;
}
// 1 while the object's update callback is set, in its record and its property bag.
u8 HasUpdate(RAZ::Object& o)
{
    const ScriptObject::Callbacks* record = ScriptObject::Callbacks::Find(o);
    Object* stored = nullptr;
    o.OnQueryObject(Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<VD::FnObject>::value), Key("OnUpdate")), stored);
    return (record && record->update ? 1 : 0) + (stored ? 2 : 0);
}

// Scripts over the value types, styles and RAZ objects.
struct ObjectScripts : BoundScripts
{
    ObjectScripts()
    {
        Strova::GLXVM::Library::Bind(*environment);
        const u32 space = Strova::GLXVM::BindValueTypes(*environment);
        Strova::GLXVM::BindStyle(*environment, space);
        Strova::GLXVM::BindObject(*environment, space);
        Strova::GLXVM::BindRetrieveStyleSheet(*environment, space);
        VD::Bindings& b = *environment;
        VD::BindFast<&Keep>(b, "Keep");
        VD::BindFast<&Hold>(b, "Hold");
        VD::BindFast<&KeptAlive>(b, "KeptAlive");
        VD::BindFast<&Cursor>(b, "Cursor");
        VD::BindFast<&AlignFlags>(b, "AlignFlags");
        VD::BindFast<&ClockOn>(b, "ClockOn");
        VD::BindFast<&AttachOn>(b, "AttachOn");
        VD::BindFast<&Entries>(b, "Entries");
        VD::BindFast<&Invokers>(b, "Invokers");
        VD::BindFast<&Priority>(b, "Priority");
        VD::BindFast<&HasUpdate>(b, "HasUpdate");
    }
};

class ObjectBindings : public RazScripts<ObjectScripts>
{
protected:
    void TearDown() override
    {
        Kept().Reset();
        Held() = Reference<RAZ::Object>();
        RazScripts::TearDown();
    }
};

// A parent p with children of ids 1, 2, 3 (and a leaf q).
const std::string kTree = "void Child(RAZ::Object p, Key32 id) { RAZ::Object c; c.SetID(id); c.SetParent(p); }"
                          "RAZ::Object p; RAZ::Object q; Child(p, \"1\"); Child(p, \"2\"); Child(p, \"3\");";

// How the fixture's Emit shows a key.
std::string K(const char* name) { return "key " + std::to_string(Key(std::string_view(name)).value); }

TEST_F(ObjectBindings, NavigationAndIteration)
{
    struct Case
    {
        const char* body;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Emit(p.GetNumChild()); Emit(p.GetChild(0).GetID() == p.GetFirstChild().GetID());", {"3", "1ub"}},
        // Out of range on both sides: the null object, whose id is the empty key.
        {"Emit(p.GetChild(-1).GetID()); Emit(p.GetChild(3).GetID()); Emit(p.GetChild(2).GetID());",
         {"key 5381", "key 5381", K("3")}},
        {"Emit(p.GetLastChild().GetID()); Emit(p.GetLastChild().GetPrev().GetID()); Emit(p.GetFirstChild().GetPrev().GetID());",
         {K("3"), K("2"), "key 5381"}},
        {"foreach (c : p) { Emit(c.GetID()); } foreach (c : q) { Emit(99); }", {K("1"), K("2"), K("3")}},
        {"Emit(RAZ::BranchContains(p, p)); Emit(RAZ::BranchContains(p.GetFirstChild(), p));"
         "Emit(RAZ::BranchContains(p, p.GetFirstChild())); Emit(RAZ::BranchContains(q, p.GetFirstChild()));",
         {"1ub", "0ub", "1ub", "0ub"}},
        {"p.GetFirstChild().Detach(); Emit(p.GetNumChild()); Emit(p.GetFirstChild().GetID()); p.Clear(); Emit(p.GetNumChild());",
         {"2", K("2"), "0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(kTree + c.body), c.lines) << c.body;
}

TEST_F(ObjectBindings, ACycleIsRefusedAndBothTreesStayWalkable)
{
    EXPECT_EQ(Outcome(kTree + "RAZ::Object c = p.GetFirstChild(); RAZ::Object g; g.SetParent(c);"
                              "p.SetParent(g); c.SetParent(g); c.SetParent(c);"
                              "Emit(RAZ::BranchContains(p, g)); Emit(g.GetNumChild()); Emit(c.GetNumChild()); Emit(p.GetNumChild());"
                              "foreach (x : p) { Emit(x.GetID()); }"),
              (std::vector<std::string>{"1ub", "0", "1", "3", K("1"), K("2"), K("3")}));
}

TEST_F(ObjectBindings, CursorsAndStates)
{
    EXPECT_EQ(Outcome("RAZ::Object o; o.SetMouseCursor(13ub); Emit(Cursor(o)); o.SetMouseCursor(21ub);"
                      "Emit(Cursor(o)); o.SetMouseCursor(12ub); Emit(Cursor(o));"),
              (std::vector<std::string>{"0", "8", "12"}));
    EXPECT_EQ(Outcome("RAZ::Object o; o.SetState(\"hover\"); o.SetState(\"disabled\"); o.SetState(\"focused\");"
                      "o.SetState(\"selected\"); o.SetState(\"mine\");"
                      "Emit(Priority(o, \"hover\")); Emit(Priority(o, \"disabled\")); Emit(Priority(o, \"focused\"));"
                      "Emit(Priority(o, \"selected\")); Emit(Priority(o, \"mine\")); Emit(o.CheckState(\"mine\"));"
                      "o.ClearState(\"mine\"); Emit(o.CheckState(\"mine\")); Emit(o.CheckState(\"hover\"));"),
              (std::vector<std::string>{"1000", "-1", "2000", "3000", "0", "1ub", "0ub", "1ub"}));
}

TEST_F(ObjectBindings, CallbackSettersStoreTheirFunctionsAndFlags)
{
    const std::string f = "void Tick(RAZ::Object o, Float32 s) { Emit(7); }"
                          "void Fit(RAZ::Object o, RAZ::Size s) { Emit(8); }"
                          "void Up(RAZ::Object o) { Emit(9); }"
                          "Object Inv(RAZ::Object o, Object a) { return a; }"
                          "RAZ::Object o;";
    // A plain object joins the clock set; no script function runs from it.
    EXPECT_EQ(Outcome(f + "o.SetOnClock(bind Tick); Emit(ClockOn(o)); o.ClearOnClock(); Emit(ClockOn(o));"),
              (std::vector<std::string>{"1ub", "0ub"}));
    // The override bit goes on and off; the alignment around it stays.
    EXPECT_EQ(Outcome(f + "o.SetAlignment(1ub, 2ub, 1ub); Emit(AlignFlags(o)); o.SetOnRefresh(bind Fit); Emit(AlignFlags(o));"
                          "o.SetAlignment(2ub, 1ub, 2ub); Emit(AlignFlags(o)); o.ClearOnRefresh(); Emit(AlignFlags(o));"),
              (std::vector<std::string>{std::to_string(1 | 2 << 2 | 1 << 4), std::to_string(0x40 | 1 | 2 << 2 | 1 << 4),
                                        std::to_string(0x40 | 2 | 1 << 2 | 2 << 4), std::to_string(2 | 1 << 2 | 2 << 4)}));
    EXPECT_EQ(Outcome(f + "Emit(Invokers(o)); o.SetOnInvoke(\"a\", bind Inv); o.SetOnInvoke(\"b\", bind Inv);"
                          "o.SetOnInvoke(\"a\", bind Inv); Emit(Invokers(o)); Key32 k = \"a\"; k.ClearOnInvoke(o); Emit(Invokers(o));"
                          "RAZ::Object n; k.ClearOnInvoke(n); Emit(Invokers(n));"),
              (std::vector<std::string>{"-1", "2", "1", "-1"}));
    // The shared null object stands for every missing one and takes nothing.
    EXPECT_EQ(Outcome(f + "RAZ::Object n = o.GetChild(0); n.SetOnUpdate(bind Up); n.SetOnInvoke(\"a\", bind Inv); n.SetState(\"x\");"
                          "Emit(HasUpdate(o.GetChild(0))); Emit(Invokers(o.GetChild(0))); Emit(o.GetChild(0).CheckState(\"x\"));"),
              (std::vector<std::string>{"0ub", "-1", "0ub"}));
    EXPECT_EQ(Outcome(f + "o.SetOnAttachDetach(bind Up, bind Up); Emit(AttachOn(o)); o.ClearOnAttachDetach(); Emit(AttachOn(o));"),
              (std::vector<std::string>{"1ub", "0ub"}));
    EXPECT_EQ(Outcome(f + "o.SetOnUpdate(bind Up); Emit(HasUpdate(o)); o.ClearOnUpdate(); Emit(HasUpdate(o)); o.ClearOnUpdate();"),
              (std::vector<std::string>{"3ub", "0ub"}));
}

// The stored function is the bag's alone: clearing it lets go of what it captured at once.
TEST_F(ObjectBindings, ClearOnUpdateReleasesTheFunctionAtOnce)
{
    EXPECT_EQ(Outcome("void Up(RAZ::Object o, RAZ::Object held) {}"
                      "RAZ::Object o; RAZ::Object held; Keep(held);"
                      "o.SetOnUpdate(bind Up {held}); RAZ::Object other; held = other; Emit(KeptAlive());"
                      "o.ClearOnUpdate(); Emit(KeptAlive());"),
              (std::vector<std::string>{"1ub", "0ub"}));
}

// The end of the context empties what it made; the object itself stays valid.
TEST_F(ObjectBindings, AContextsEndEmptiesTheObjectsItMade)
{
    EXPECT_EQ(Outcome("void Up(RAZ::Object o) {} RAZ::Object o; RAZ::Object c; c.SetParent(o); o.SetOnUpdate(bind Up);"
                      "o.SetID(\"o\"); Hold(o); Emit(o.GetNumChild());"),
              (std::vector<std::string>{"1"}));
    ASSERT_FALSE(Held().IsNull());
    RAZ::Object& made = *Held();
    EXPECT_TRUE(made.Is<ScriptObject>());
    EXPECT_EQ(made.GetNumChildren(), 0u);
    EXPECT_EQ(ScriptObject::Callbacks::Find(made), nullptr);
    EXPECT_TRUE(made.GetEntries().Empty());
    EXPECT_EQ(made.GetID(), Key("o"));
}

// A script-made object keeps the library, and so its defaults, past the last environment.
TEST_F(ObjectBindings, AnObjectKeepsTheLibraryAlive)
{
    EXPECT_EQ(Outcome("RAZ::Object o; Hold(o);"), (std::vector<std::string>{}));
    Strova::GLXVM::Library* library = Strova::GLXVM::Library::st_self;
    scripts.reset();
    EXPECT_EQ(Strova::GLXVM::Library::st_self, library);
    ASSERT_NE(library, nullptr);
    EXPECT_FALSE(library->defaultCallbacks.IsNull());
    Held() = Reference<RAZ::Object>();
    EXPECT_EQ(Strova::GLXVM::Library::st_self, nullptr);
}

// Nobody handles it: 0, and the map's entries went with the message.
TEST_F(ObjectBindings, EmitHandsTheEntriesOn)
{
    EXPECT_EQ(Outcome("RAZ::Object o; Dynamic d; d[\"a\"] = 1; d[\"b\"] = 2f; Emit(Entries(d)); Emit(o.Emit(\"Ping\", d));"
                      "Emit(Entries(d));"),
              (std::vector<std::string>{"2", "0ub", "0"}));
}

// The library's drag listeners: the dragged object tells its owners, with itself as "source".
TEST_F(ObjectBindings, DragNoticesBubbleFromTheDraggedObject)
{
    struct Owner : RAZ::Object
    {
        bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
        {
            Strova::Object* source = nullptr;
            message.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Key("source")), source);
            heard.push_back({message.key, source});
            return false;
        }
        std::vector<std::pair<Key, Strova::Object*>> heard;
    };
    Reference<Owner> owner(new (*Strova::Detail::kStandardAllocator) Owner());
    Reference<RAZ::Object> dragged = RazTest::RazFixture::Make();
    dragged->SetParent(*owner);
    GetDesktop().dragStartSignal.Notify(*dragged);
    GetDesktop().dragEndSignal.Notify(*dragged);
    ASSERT_EQ(owner->heard.size(), 2u);
    EXPECT_EQ(owner->heard[0].first, Key("DragStart"));
    EXPECT_EQ(owner->heard[1].first, Key("DragEnd"));
    EXPECT_EQ(owner->heard[0].second, dragged.Get());
}

Strova::Object& Same(Strova::Object& o) { return o; }
void Nothing(VM::Context&, Key, Strova::Object&, Data::Dynamic&) {}

TEST(DragHandlers, ListedInConstructionOrderWhileTheyLive)
{
    using Strova::GLXVM::DragHandler;
    DragHandler* before = DragHandler::GetFirst();
    DragHandler a(Key("A"), 1, &Same, &Nothing);
    {
        DragHandler b(Key("B"), 2, &Same, &Nothing);
        DragHandler again(Key("A"), 3, &Same, &Nothing);
        EXPECT_EQ(DragHandler::Find(Key("A")), &a);
        EXPECT_EQ(DragHandler::Find(Key("B")), &b);
        // The program's own handlers come first.
        EXPECT_EQ(DragHandler::GetFirst(), before ? before : &a);
        EXPECT_EQ(a.next, &b);
        EXPECT_EQ(b.next, &again);
    }
    EXPECT_EQ(a.next, nullptr);
    EXPECT_EQ(DragHandler::Find(Key("B")), nullptr);
}
} // namespace
} // namespace CompilerTesting
