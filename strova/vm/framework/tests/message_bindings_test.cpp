#include "strova/vm/framework/tests/raz_scripts.h"

#include "strova/glx/desktop.h"
#include "strova/glx/standard_messages.h"
#include "strova/vm/framework/drag_handler.h"
#include "strova/vm/framework/message_bindings.h"
#include "testing/counting_allocator.h"

namespace CompilerTesting
{
namespace
{
namespace Keys = RAZ::Keys;

// A native widget the scripts reach and the test keeps past their context.
Reference<RAZ::Object>& Native()
{
    static auto* native = new Reference<RAZ::Object>();
    return *native;
}
RAZ::Object& GetNative() { return *Native(); }

// The capture code a press reads back (99 when nobody wrote one).
s32 Press(RAZ::Object& o)
{
    RAZ::MouseDownMsg m(false, true);
    o.Emit(m);
    return RAZ::ReadArgument<RAZ::Core::Return>(m, Keys::kCapture, 99);
}
// Whether the drag is taken: 1 accepted, 0 refused, 2 left unanswered.
s32 DragOver(RAZ::Object& target, RAZ::Object& source)
{
    RAZ::Event m(Keys::kDragOver);
    m.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Keys::kDragSource), Reference<Object>(&source));
    target.Emit(m);
    const bool* accept = RAZ::FindArgument<bool>(m, Keys::kAccept);
    return accept ? (*accept ? 1 : 0) : 2;
}
s32 Select(RAZ::Object& o, s32 index)
{
    RAZ::ListSelectMsg m(static_cast<u32>(index), true);
    o.Emit(m);
    return RAZ::ReadArgument<bool>(m, Keys::kAllow, true) ? 1 : 0;
}
u8 Type(RAZ::Object& o, s32 character)
{
    RAZ::KeyCharacterMsg m(static_cast<wchar_t>(character));
    return &o.Emit(m) != Strova::Detail::NullInstance<RAZ::Object>::instance ? 1 : 0;
}
void KeyDown(RAZ::Object& o, s32 code)
{
    RAZ::KeyDownMsg m(static_cast<System::KeyCode>(code), true, Flags<u8>(5));
    o.Emit(m);
}
void DropFiles(RAZ::Object& o)
{
    Reference<ObjectOf<Array<Array<wchar_t>>>> paths(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<Array<wchar_t>>>());
    paths->GetValue().Push(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/a/one.wav", 10)));
    paths->GetValue().Push(Array<wchar_t>(ArrayViewOfType<const wchar_t>(L"/b/two.wav", 10)));
    RAZ::DropExternalMsg m(*paths);
    o.Emit(m);
}
void Transaction(RAZ::Object& o)
{
    RAZ::TransactionMsg m(RAZ::kTransactionEnd, 7u);
    o.Emit(m);
}
// A generic message with an unsigned and a boolean argument.
u8 Ping(RAZ::Object& o)
{
    RAZ::Event m(Key("Ping"));
    Data::Detail::Setter<const u32>::Store(m, Key("n"), 4000000000u);
    Data::Detail::Setter<const bool>::Store(m, Key("b"), true);
    return &o.Emit(m) != Strova::Detail::NullInstance<RAZ::Object>::instance ? 1 : 0;
}
// How many entries of any type the map holds under the name.
s32 Has(Data::Dynamic& d, Key name)
{
    s32 n = 0;
    for (const auto& entry : d.GetEntries())
        n += entry.key.GetKey() == name ? 1 : 0;
    return n;
}
void NotifyFocus(RAZ::Object& o) { RAZ::Core::desktop->focusSignal.Notify(o); }

// What a script's drag leaves on its source: the payload's class key and the payload.
using DragPayload = ObjectOf<Tuple<Key, Reference<Object, true>>>;
void SetPayload(RAZ::Object& source, RAZ::Object& payload)
{
    Reference<Object> pair(new (*Strova::Detail::kStandardAllocator)
                               DragPayload(Key(Data::Detail::TypeIndexOf<RAZ::Object>()), Reference<Object, true>(&payload)));
    source.OnStoreObject(Address(DragPayload::GetTypeIndex(), Key("")), std::move(pair));
}
// A converter for payloads of RAZ objects: adds "extra".
void AddExtra(VM::Context&, Key, Object&, Data::Dynamic& message) { Data::Detail::Setter<const s32>::Store(message, Key("extra"), 7); }
Object& Same(Object& o) { return o; }

// Blocks made by the standard allocator over n presses of the object: (made, still live).
std::pair<std::size_t, std::size_t> PressAllocations(RAZ::Object& o, int n)
{
    Testing::CountingAllocator counting;
    Strova::Detail::Allocator* standard = Strova::Detail::kStandardAllocator;
    Strova::Detail::kStandardAllocator = &counting;
    for (int i = 0; i < n; ++i)
        Press(o);
    Strova::Detail::kStandardAllocator = standard;
    return {counting.GetSizes().size(), counting.GetLive()};
}
// The blocks one stored value makes in a message that already holds two.
std::size_t BlocksPerValue()
{
    Testing::CountingAllocator counting;
    Strova::Detail::Allocator* standard = Strova::Detail::kStandardAllocator;
    Strova::Detail::kStandardAllocator = &counting;
    std::size_t made = 0;
    {
        // Made here, so that its table's entries come from the same allocator.
        RAZ::MouseDownMsg m(false, false);
        const std::size_t before = counting.GetSizes().size();
        Data::Detail::Setter<const u8>::Store(m, Key("v"), 1);
        made = counting.GetSizes().size() - before;
    }
    Strova::Detail::kStandardAllocator = standard;
    return made;
}
s32 g_extra = -1;
// Per press, the values a script handler adds to what the message itself makes; -1 when a
// block stays.
void MeasurePresses(RAZ::Object& handled)
{
    Reference<RAZ::Object> plain(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    const auto base = PressAllocations(*plain, 1000);
    const auto with = PressAllocations(handled, 1000);
    const std::size_t extra = (with.first - base.first) / 1000;
    g_extra = base.second || with.second || extra % BlocksPerValue() ? -1 : static_cast<s32>(extra / BlocksPerValue());
}

struct MessageScripts : BoundScripts
{
    MessageScripts()
    {
        const u32 space = BindRazObjects(*environment);
        Strova::GLXVM::BindMessages(*environment, space);
        VD::Bindings& b = *environment;
        VD::BindFast<&GetNative>(b, "GetNative");
        VD::BindFast<&Press>(b, "Press");
        VD::BindFast<&DragOver>(b, "DragOver");
        VD::BindFast<&Select>(b, "Select");
        VD::BindFast<&Type>(b, "Type");
        VD::BindFast<&KeyDown>(b, "KeyDown");
        VD::BindFast<&DropFiles>(b, "DropFiles");
        VD::BindFast<&Transaction>(b, "Transaction");
        VD::BindFast<&Ping>(b, "Ping");
        VD::BindFast<&Has>(b, "Has");
        VD::BindFast<&NotifyFocus>(b, "NotifyFocus");
        VD::BindFast<&SetPayload>(b, "SetPayload");
        VD::BindFast<&MeasurePresses>(b, "MeasurePresses");
    }
};

class MessageBindings : public RazScripts<MessageScripts>
{
protected:
    void TearDown() override
    {
        Native() = Reference<RAZ::Object>();
        RazScripts::TearDown();
    }
};

using Lines = std::vector<std::string>;

TEST_F(MessageBindings, HandlersStopOrPassTheMessage)
{
    const std::string f = "void Stop() { Emit(\"stop\"); }"
                          "UInt8 Pass(RAZ::Object s, Dynamic m) { Emit(\"pass\"); return 0ub; }"
                          "UInt8 Take(RAZ::Object s, Dynamic m) { Emit(\"take\"); return 1ub; }"
                          "RAZ::Object p; RAZ::Object c; c.SetParent(p);";
    struct Case
    {
        const char* body;
        Lines lines;
    };
    const Case cases[] = {
        // A handler without arguments always takes it.
        {"c[\"Ping\"] = bind Stop; p[\"Ping\"] = bind Take; Emit(Ping(c));", {"\"stop\"", "1ub"}},
        // Answering 0 lets it bubble: the child first, then the parent.
        {"c[\"Ping\"] = bind Pass; p[\"Ping\"] = bind Take; Emit(Ping(c));", {"\"pass\"", "\"take\"", "1ub"}},
        {"c[\"Ping\"] = bind Pass; Emit(Ping(c));", {"\"pass\"", "0ub"}},
        // A second handler for the key replaces the first.
        {"c[\"Ping\"] = bind Take; c[\"Ping\"] = bind Pass; Emit(Ping(c));", {"\"pass\"", "0ub"}},
        {"c[\"Ping\"] = bind Take; c.ClearEventHandler(\"Ping\"); Emit(Ping(c));", {"0ub"}},
        // Other keys are not touched.
        {"c[\"Pong\"] = bind Take; Emit(Ping(c));", {"0ub"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(f + c.body), c.lines) << c.body;
}

TEST_F(MessageBindings, RepliesAreWrittenBack)
{
    const std::string f = "UInt8 Quiet(RAZ::Object s, Dynamic m) { return 1ub; }"
                          "UInt8 NoCapture(RAZ::Object s, Dynamic m) { m[\"capture\"] = 0ub; return 1ub; }"
                          "UInt8 Refuse(RAZ::Object s, Dynamic m) { m[\"accept\"] = 0ub; return 1ub; }"
                          "UInt8 Deny(RAZ::Object s, Dynamic m) { m[\"allow\"] = 0ub; return 1ub; }"
                          "RAZ::Object o; RAZ::Object source;";
    struct Case
    {
        const char* body;
        Lines lines;
    };
    const Case cases[] = {
        {"o[\"MouseDown\"] = bind Quiet; Emit(Press(o));", {"2"}},
        {"o[\"MouseDown\"] = bind NoCapture; Emit(Press(o));", {"0"}},
        {"Emit(Press(o));", {"99"}},
        {"o[\"DragOver\"] = bind Quiet; Emit(DragOver(o, source));", {"1"}},
        {"o[\"DragOver\"] = bind Refuse; Emit(DragOver(o, source));", {"0"}},
        {"o[\"ListSelect\"] = bind Quiet; Emit(Select(o, 3));", {"1"}},
        {"o[\"ListSelect\"] = bind Deny; Emit(Select(o, 3));", {"0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(f + c.body), c.lines) << c.body;
}

TEST_F(MessageBindings, TypedFieldsAreTranslatedForScripts)
{
    struct Case
    {
        const char* handler;
        const char* send;
        Lines lines;
    };
    const Case cases[] = {
        {"Int32 i = Query@ObjectOf@Int32(m, \"character\").value; String t = Query@String(m, \"character\"); Emit(i); Emit(t);",
         "Type(o, 65);", {"65", "\"A\""}},
        {"String t = Query@String(m, \"character\"); Emit(Has(m, \"character\"));", "Type(o, 0);", {"3"}},
        {"Emit(Query@ObjectOf@UInt8(m, \"rmb\").value); Emit(Query@ObjectOf@UInt8(m, \"dbl\").value);", "Press(o);",
         {"0ub", "1ub"}},
        // The key code keeps its low byte.
        {"Emit(Query@ObjectOf@UInt8(m, \"keycode\").value); Emit(Query@ObjectOf@UInt8(m, \"repeat\").value);"
         "Emit(Query@ObjectOf@UInt8(m, \"modifiers\").value);",
         "KeyDown(o, 321);", {"65ub", "1ub", "5ub"}},
        {"Emit(Query@ObjectOf@UInt8(m, \"stage\").value);", "Transaction(o);", {"2ub"}},
        {"Emit(Query@ObjectOf@Int32(m, \"index\").value); Emit(Query@ObjectOf@UInt8(m, \"state\").value);", "Select(o, 9);",
         {"9", "1ub"}},
        // Generic: unsigned as Int32 (bits kept), booleans as UInt8.
        {"Emit(Query@ObjectOf@Int32(m, \"n\").value); Emit(Query@ObjectOf@UInt8(m, \"b\").value);", "Ping(o);",
         {"-294967296", "1ub"}},
        {"Array@String d = Query@Array@String(m, \"data\"); Emit(d.GetSize()); Emit(d[0]); Emit(d[1]);", "DropFiles(o);",
         {"2", "\"/a/one.wav\"", "\"/b/two.wav\""}},
    };
    for (const Case& c : cases)
    {
        const std::string program = std::string("UInt8 H(RAZ::Object s, Dynamic m) { ") + c.handler +
                                    " return 1ub; } RAZ::Object o; o[\"KeyCharacter\"] = bind H; o[\"MouseDown\"] = bind H;"
                                    "o[\"KeyDown\"] = bind H; o[\"Transaction\"] = bind H; o[\"ListSelect\"] = bind H;"
                                    "o[\"Ping\"] = bind H; o[\"DropExternal\"] = bind H;" +
                                    c.send;
        EXPECT_EQ(Outcome(program), c.lines) << c.handler;
    }
}

// A script's own "KeyDown" has no typed fields: the handler sees the script's entries only.
TEST_F(MessageBindings, AScriptsEmitGetsTheGenericTranslation)
{
    EXPECT_EQ(Outcome("UInt8 H(RAZ::Object s, Dynamic m) { Emit(Has(m, \"keycode\")); Emit(Query@ObjectOf@Int32(m, \"mine\").value);"
                      "return 1ub; } RAZ::Object o; o[\"KeyDown\"] = bind H; Dynamic d; d[\"mine\"] = 3; Emit(o.Emit(\"KeyDown\", d));"
                      "Emit(Has(d, \"mine\"));"),
              (Lines{"0", "3", "1ub", "0"}));
}

// The payload arrives under "data", then every converter of its class adds its entries.
TEST_F(MessageBindings, DragsCarryTheScriptsPayload)
{
    Strova::GLXVM::DragHandler converter(Key("RAZ::Object"), Data::Detail::TypeIndexOf<RAZ::Object>(), &Same, &AddExtra);
    const std::string f = "UInt8 H(RAZ::Object s, Dynamic m) { Emit(Query@RAZ::Object(m, \"data\").GetID()); Emit(Has(m, \"extra\")); return 1ub; }"
                          "RAZ::Object o; o[\"DragOver\"] = bind H; RAZ::Object source; RAZ::Object p; p.SetID(\"p\");";
    EXPECT_EQ(Outcome(f + "SetPayload(source, p); Emit(DragOver(o, source));"),
              (Lines{"key " + std::to_string(Key("p").value), "1", "1"}));
    // Without a payload nothing is added; the reply still is.
    EXPECT_EQ(Outcome(f + "Emit(DragOver(o, source));"), (Lines{"key 5381", "0", "1"}));
}

// A fresh library after the last one went gets its table again from the next bind.
TEST_F(MessageBindings, TheNextLibraryIsFilledAgain)
{
    scripts.reset();
    EXPECT_EQ(Strova::GLXVM::Library::st_self, nullptr);
    scripts = std::make_unique<MessageScripts>();
    ASSERT_NE(Strova::GLXVM::Library::st_self, nullptr);
    EXPECT_EQ(Strova::GLXVM::Library::st_self->wrappers.GetSize(), 10u);
    EXPECT_EQ(Outcome("UInt8 H(RAZ::Object s, Dynamic m) { return 1ub; } RAZ::Object o; o[\"MouseDown\"] = bind H; Emit(Press(o));"),
              Lines{"2"});
}

// A handled press makes the translation's three values (the two buttons, the capture reply)
// and nothing else; none outlives its message.
TEST_F(MessageBindings, AScriptHandlerAllocatesOnlyTheTranslation)
{
    EXPECT_EQ(Outcome("UInt8 H(RAZ::Object s, Dynamic m) { return 1ub; } RAZ::Object o; o[\"MouseDown\"] = bind H;"
                      "MeasurePresses(o);"),
              Lines{});
    EXPECT_EQ(g_extra, 3);
}

TEST_F(MessageBindings, ListenersFollowTheirSignalWhileHeld)
{
    EXPECT_EQ(Outcome("void F(RAZ::Object o) { Emit(o.GetID()); }"
                      "RAZ::Object a; a.SetID(\"a\"); RAZ::Object b; b.SetID(\"b\");"
                      "Object l = RAZ::CreateListener(\"Focus\", bind F); NotifyFocus(a); NotifyFocus(b);"
                      "Object u = RAZ::CreateListener(\"Nothing\", bind F);"
                      "l = u; NotifyFocus(a);"),
              (Lines{"key " + std::to_string(Key("a").value), "key " + std::to_string(Key("b").value)}));
}

// The record on a native widget outlives the context that put it there; then it is silent
// and the message goes on to the parents as unhandled.
TEST_F(MessageBindings, ARecordOutlivingItsContextIsSilent)
{
    struct Parent : RAZ::Object
    {
        bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
        {
            heard += message.key == Key("Ping") ? 1 : 0;
            return false;
        }
        int heard = 0;
    };
    Reference<Parent> parent(new (*Strova::Detail::kStandardAllocator) Parent());
    Native() = RazTest::RazFixture::Make();
    Native()->SetParent(*parent);
    EXPECT_EQ(Outcome("void F(RAZ::Object o) {} UInt8 H(RAZ::Object s, Dynamic m) { Emit(\"ran\"); return 1ub; }"
                      "RAZ::Object n = GetNative(); n[\"Ping\"] = bind H; Emit(Ping(n));"
                      "Object l = RAZ::CreateListener(\"Focus\", bind F);"),
              (Lines{"\"ran\"", "1ub"}));
    EXPECT_EQ(parent->heard, 0);
    EXPECT_FALSE(Ping(*Native()));
    EXPECT_EQ(parent->heard, 1);
    NotifyFocus(*Native());
}
} // namespace
} // namespace CompilerTesting
