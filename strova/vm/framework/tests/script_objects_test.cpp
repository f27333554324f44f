#include "strova/vm/framework/tests/raz_scripts.h"

#include "strova/glx/desktop.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/selector.h"
#include "strova/glx/split.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/viewport.h"
#include "strova/glx/zone.h"
#include "strova/vm/framework/widget_types.h"

#include <chrono>
#include <thread>

namespace CompilerTesting
{
namespace
{
using ScriptObject = Strova::GLXVM::Object;
using Lines = std::vector<std::string>;

// Objects the scripts hand to the test, kept past their context.
std::vector<Reference<RAZ::Object>>& Held()
{
    static auto* held = new std::vector<Reference<RAZ::Object>>();
    return *held;
}
void Hold(RAZ::Object& o) { Held().emplace_back(&o); }

// "CreateObject" as the namespace will offer it: the kind's object, handed to the script.
RAZ::Object* Make(const VD::ExternalFunction&, VM::Context& context, Key kind)
{
    RAZ::Object& made = Strova::GLXVM::CreateByKind(context, kind);
    // The creator's reference moves to the list; the script's is the binder's.
    Held().emplace_back(&made);
    made.ReleaseAtomic();
    return &made;
}
void RunUpdate(RAZ::Object& o) { o.OnUpdate(); }
void Attach(RAZ::Object& o)
{
    o.OnAttachWindow();
    o.OnDetachWindow();
}
// One frame of the desktop clock, after the fake time moved on.
void Frame()
{
    // The desktop steps by the time since its last frame, at most 1/30 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    RAZ::Core::desktop->OnClock(nullptr);
}
// 1 when the layout takes the override as align step, plus 2 when the record keeps the standard one.
s32 Routes(RAZ::Object& o)
{
    RAZ::Core::LayoutFunction measure = nullptr, align = nullptr;
    o.OnSetLayout(o.layoutData, measure, align);
    const ScriptObject::Callbacks* record = ScriptObject::Callbacks::Find(o);
    const RAZ::Core::LayoutFunction standard = o.layoutSelector(o.ApplyStyle()).align;
    return (align == &ScriptObject::OnAlignOverride ? 1 : 0) + (record && record->standardAlign == standard ? 2 : 0);
}
// The clock set of the desktop takes objects in a window; these are not.
void JoinClock(RAZ::Object& o) { RAZ::Core::desktop->AddToClock(o); }
void LeaveClock(RAZ::Object& o) { RAZ::Core::desktop->RemoveFromClock(o); }
void Resize(RAZ::Object& o, float w, float h) { o.size = RAZ::Size(w, h); }
// One alignment of the object as the layout pass runs it.
void Align(RAZ::Object& o)
{
    RAZ::Core::LayoutFunction measure = nullptr, align = nullptr;
    o.OnSetLayout(o.layoutData, measure, align);
    if (align) align(o, o.layoutData);
}
// 1 when invoking the key gives back the argument, 0 for the empty answer, 2 for anything else.
s32 Invoke(RAZ::Object& o, Key key)
{
    Reference<RAZ::Object> argument(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    Strova::Object& answer = o(key, *argument);
    return &answer == argument.Get() ? 1 : &answer == &Strova::Detail::gNullObject ? 0 : 2;
}

// A script value stored under a name, as scripts store a UInt8; and the boolean read back
// (2 when there is none).
void StoreByte(RAZ::Object& o, Key name, u8 value)
{
    o.OnStoreObject(Address(ObjectOf<u8>::GetTypeIndex(), name),
                    Reference<Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<u8>(value)));
}
s32 ReadBool(RAZ::Object& o, Key name)
{
    Object* found = nullptr;
    o.OnQueryObject(Address(ObjectOf<bool>::GetTypeIndex(), name), found);
    return found ? (static_cast<ObjectOf<bool>*>(found)->GetValue() ? 1 : 0) : 2;
}

// What a kind carries before its context empties it: 1 a value under "data" (the poti's),
// 2 the popup behaviour, 4 the text-editing behaviour.
s32 Probe(RAZ::Object& o)
{
    auto behaviour = [&](Key key) {
        Object* found = nullptr;
        o.OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Detail::AbstractBehaviour>(), key), found);
        return found != nullptr;
    };
    bool data = false;
    for (const auto& entry : o.GetEntries())
        data = data || entry.key.GetKey() == Key("data");
    return (data ? 1 : 0) | (behaviour(RAZ::kPopupKey) ? 2 : 0) | (behaviour(RAZ::kTextEditBehaviourKey) ? 4 : 0);
}

struct ObjectScripts : BoundScripts
{
    ObjectScripts()
    {
        BindRazObjects(*environment);
        VD::Bindings& b = *environment;
        VD::BindFast<&Hold>(b, "Hold");
        VD::BindGeneral<&Make>(b, "Make");
        VD::BindFast<&RunUpdate>(b, "RunUpdate");
        VD::BindFast<&Attach>(b, "Attach");
        VD::BindFast<&Frame>(b, "Frame");
        VD::BindFast<&Resize>(b, "Resize");
        VD::BindFast<&Routes>(b, "Routes");
        VD::BindFast<&StoreByte>(b, "StoreByte");
        VD::BindFast<&ReadBool>(b, "ReadBool");
        VD::BindFast<&Probe>(b, "Probe");
        VD::BindFast<&JoinClock>(b, "JoinClock");
        VD::BindFast<&LeaveClock>(b, "LeaveClock");
        VD::BindFast<&Align>(b, "Align");
        VD::BindFast<&Invoke>(b, "Invoke");
    }
};

class ScriptObjects : public RazScripts<ObjectScripts>
{
protected:
    void TearDown() override
    {
        Held().clear();
        RazScripts::TearDown();
    }
};

const std::string kFunctions = "void Up(RAZ::Object o) { Emit(\"up\"); }"
                               "void In(RAZ::Object o) { Emit(\"in\"); }"
                               "void Out(RAZ::Object o) { Emit(\"out\"); }"
                               "void Tick(RAZ::Object o, Float32 s) { Emit(s); }"
                               "void Fit(RAZ::Object o, RAZ::Size s) { Emit(s.w); Emit(s.h); }"
                               "Object Same(RAZ::Object o, Object a) { Emit(\"inv\"); return a; }"
                               "RAZ::Object o;";

TEST_F(ScriptObjects, CallbacksRunOnlyOnceSet)
{
    struct Case
    {
        const char* body;
        Lines lines;
    };
    const Case cases[] = {
        {"JoinClock(o); RunUpdate(o); Frame(); Attach(o); Emit(Invoke(o, \"a\")); LeaveClock(o);", {"0"}},
        {"o.SetOnUpdate(bind Up); RunUpdate(o); o.ClearOnUpdate(); RunUpdate(o);", {"\"up\""}},
        // Every frame, with the frame's seconds.
        {"JoinClock(o); o.SetOnClock(bind Tick); Frame(); Frame(); o.ClearOnClock(); Frame(); LeaveClock(o);", {"0.0333333f", "0.0333333f"}},
        {"o.SetOnAttachDetach(bind In, bind Out); Attach(o);", {"\"in\"", "\"out\""}},
        {"o.SetOnInvoke(\"a\", bind Same); Emit(Invoke(o, \"a\")); Emit(Invoke(o, \"b\"));", {"\"inv\"", "1", "0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(kFunctions + c.body), c.lines) << c.body;
}

// The script sees the size first; the standard align step then runs as without the override.
TEST_F(ScriptObjects, TheAlignOverrideSeesTheSizeThenAlignsAsBefore)
{
    EXPECT_EQ(Outcome(kFunctions + "Resize(o, 30f, 20f); Emit(Routes(o)); o.SetOnRefresh(bind Fit); Emit(Routes(o)); Align(o);"
                                   "o.ClearOnRefresh(); Emit(Routes(o)); Align(o);"),
              (Lines{"0", "3", "30f", "20f", "2"}));
}

TEST_F(ScriptObjects, EveryKindMakesItsClass)
{
    const char* kinds[] = {"Poti", "Button", "Popup", "Split", "Snapshot", "Zone", "Scroller", "ViewPort", "List", "TextEdit", "Selector", "Label"};
    std::string program;
    for (const char* kind : kinds)
        program += std::string("Emit(Probe(Make(\"") + kind + "\")));";
    EXPECT_EQ(Outcome(program), (Lines{"1", "0", "2", "0", "0", "0", "0", "0", "0", "4", "0", "0"}));
    ASSERT_EQ(Held().size(), 12u);
    auto at = [&](int i) -> RAZ::Object& { return *Held()[i]; };
    EXPECT_NE(dynamic_cast<RAZ::Poti*>(&at(0)), nullptr);

    EXPECT_TRUE(at(1).Is<ScriptObject>());
    EXPECT_EQ(at(1).GetMouseCursor(), 8);
    EXPECT_TRUE(at(2).Is<ScriptObject>());
    EXPECT_NE(dynamic_cast<RAZ::Split*>(&at(3)), nullptr);
    EXPECT_NE(dynamic_cast<RAZ::Zone*>(&at(5)), nullptr);
    EXPECT_NE(dynamic_cast<RAZ::ViewPort*>(&at(6)), nullptr);
    EXPECT_NE(dynamic_cast<RAZ::ViewPort*>(&at(7)), nullptr);
    EXPECT_NE(dynamic_cast<RAZ::List*>(&at(8)), nullptr);
    EXPECT_NE(dynamic_cast<RAZ::Selector*>(&at(10)), nullptr);
    // A name without a kind: a plain script-backed object.
    EXPECT_TRUE(at(11).Is<ScriptObject>());
    EXPECT_EQ(Strova::GLXVM::Type::GetFirst(), &Strova::GLXVM::kPoti);
    EXPECT_EQ(Strova::GLXVM::kPoti.next, &Strova::GLXVM::kButton);
}
TEST_F(ScriptObjects, ScriptWidgetsStoreAUInt8AlsoAsABoolean)
{
    EXPECT_EQ(Outcome("RAZ::Object l = Make(\"List\"); StoreByte(l, \"on\", 1ub); Emit(ReadBool(l, \"on\"));"
                      "StoreByte(l, \"on\", 0ub); Emit(ReadBool(l, \"on\")); Emit(ReadBool(l, \"off\"));"),
              (Lines{"1", "0", "2"}));
}

// The context's end empties what it tracked; a snapshot is not tracked and keeps its child.
TEST_F(ScriptObjects, AContextsEndEmptiesItsWidgetsButNotASnapshot)
{
    EXPECT_EQ(Outcome("RAZ::Object s = Make(\"Snapshot\"); RAZ::Object c; c.SetParent(s);"
                      "RAZ::Object z = Make(\"Zone\"); RAZ::Object d; d.SetParent(z);"
                      "RAZ::Object b = Make(\"Button\"); RAZ::Object e; e.SetParent(b); Emit(z.GetNumChild() > 0);"),
              (Lines{"1ub"}));
    ASSERT_EQ(Held().size(), 3u);
    EXPECT_EQ(Held()[0]->GetNumChildren(), 1u);
    EXPECT_EQ(Held()[1]->GetNumChildren(), 0u);
    EXPECT_EQ(Held()[2]->GetNumChildren(), 0u);
    // Emptied, still a button.
    EXPECT_EQ(Held()[2]->GetMouseCursor(), 8);
}

// Past the last environment the object still holds the library and reads its defaults.
TEST_F(ScriptObjects, AnObjectOutlivingEveryEnvironmentStaysInert)
{
    EXPECT_EQ(Outcome(kFunctions + "RAZ::Object k = Make(\"Label\"); k.SetOnUpdate(bind Up); k.SetOnInvoke(\"a\", bind Same);"),
              Lines{});
    scripts.reset();
    ASSERT_EQ(Held().size(), 1u);
    RAZ::Object& kept = *Held()[0];
    kept.OnUpdate();
    kept.OnClock(0.1f);
    kept.OnAttachWindow();
    EXPECT_EQ(Invoke(kept, Key("a")), 0);
    RAZ::Core::LayoutFunction measure = nullptr, align = nullptr;
    kept.OnSetLayout(kept.layoutData, measure, align);
    EXPECT_NE(align, &ScriptObject::OnAlignOverride);
    EXPECT_NE(Strova::GLXVM::Library::st_self, nullptr);
}
} // namespace
} // namespace CompilerTesting
