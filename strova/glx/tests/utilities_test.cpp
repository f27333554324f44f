/*
 * Exercises the helper functions for texts, flags, enabling, selecting, geometry, modifiers and
 * events on small trees, mostly by calling a helper and reading the object's own state back.
 * Geometry needs a window, which the fixture builds over a null platform window and releases
 * before the library. The last part restarts plug-in editors: Restart queues requests, and a
 * hand-driven timer tick closes the open editors, runs the function and opens them again.
 */
#include "strova/glx/standard_messages.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/audio_plugin_standalone.h"
#include "strova/system/osx/osx_app.h"

namespace RazTest
{
namespace
{


struct UtilitiesTest : RazFixture
{
    void TearDown() override
    {
        // The windows were constructed on the platform windows, so they are released first, and
        // both before the library goes.
        window.clear();
        platform.clear();
        RazFixture::TearDown();
    }
    RAZ::Window& Window()
    {
        platform.emplace_back(new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow());
        window.emplace_back(new (*Strova::Detail::kStandardAllocator) RAZ::Window(*platform.back(), Strova::Detail::gNullObject));
        return *window.back();
    }
    static Array<wchar_t> W(const wchar_t* s) { return Array<wchar_t>(ArrayViewOfType<const wchar_t>(s, static_cast<u32>(std::wcslen(s)))); }
    // An unknown key yields the null object's entry, so comparing addresses tells whether the
    // object has a modifier of its own. The result is 0 or 1, not a count.
    static u32 Modifiers(const RAZ::Object& o, Key key) { return &o.SearchMod(key) == &Null().SearchMod(key) ? 0u : 1u; }
    // Made after the library, in vectors so that nothing is built before it.
    std::vector<Reference<System::Window>> platform;
    std::vector<Reference<RAZ::Window>> window;
};

TEST_F(UtilitiesTest, TextsAndFlagsAreMadeOnFirstUseAndMark)
{
    auto o = Make();
    EXPECT_EQ(GetText(*o).GetSize(), 0u) << "no text reads as the empty string";
    // An empty text does not set the used state, and clearing a filled one takes it away again.
    SetText(*o, W(L""));
    EXPECT_FALSE(o->CheckState(kUsed));
    SetText(*o, W(L"take"));
    EXPECT_TRUE(o->CheckState(kUsed));
    EXPECT_EQ(std::wstring(GetText(*o).begin(), GetText(*o).end()), L"take");
    ClearText(*o);
    EXPECT_FALSE(o->CheckState(kUsed));
    EXPECT_EQ(GetText(*o).GetSize(), 0u);

    auto clipped = Make();
    // The clip needs a Text to live in, so one is made under the key with an empty value.
    SetTextClip(*clipped, 3, Key(9u));
    Strova::Object* text = nullptr;
    clipped->OnQueryObject(Address(Data::Detail::TypeIndexOf<RAZ::Text>(), Key(9u)), text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<RAZ::Text*>(text)->clip, 3);
    EXPECT_EQ(static_cast<RAZ::Text*>(text)->value.GetSize(), 0u);

    auto flagged = Make();
    // Zeroed so that the realign bit checked below can only come from SetFlag.
    flagged->dirty = 0;
    SetFlag(*flagged, Key("resize-x"), false);
    Strova::Object* flag = nullptr;
    flagged->OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<bool>>(), Key("resize-x")), flag);
    // False is stored as a value of its own, so it can be told from a flag that was not set.
    ASSERT_NE(flag, nullptr);
    EXPECT_FALSE(static_cast<ObjectOf<bool>*>(flag)->GetValue());
    EXPECT_TRUE(flagged->dirty & Core::kDirtyRealign);
}

TEST_F(UtilitiesTest, EnableAndSelectReachTheBranchesTheyName)
{
    auto root = Make(), child = Make(), grandchild = Make();
    child->SetParent(*root);
    grandchild->SetParent(*child);
    root->EnableMouse(true, true);
    // Enable turns the first mouse flag on and the second off, even though both were on before.
    Enable(*root, true);
    EXPECT_TRUE(Get<0>(root->MouseEnabled()));
    EXPECT_FALSE(Get<1>(root->MouseEnabled()));
    EnableBranch(*root, false);
    EXPECT_TRUE(grandchild->CheckState(RAZ::Object::kDisabled));
    EXPECT_FALSE(Get<0>(grandchild->MouseEnabled()));
    EXPECT_FALSE(Get<1>(grandchild->MouseEnabled()));

    // SelectAll reaches the direct children alone, while SelectBranch takes the root and
    // everything below it.
    SelectAll(*root, true);
    EXPECT_FALSE(root->CheckState(RAZ::Object::kSelected));
    EXPECT_TRUE(child->CheckState(RAZ::Object::kSelected));
    EXPECT_FALSE(grandchild->CheckState(RAZ::Object::kSelected));
    SelectBranch(*root, true);
    EXPECT_TRUE(root->CheckState(RAZ::Object::kSelected));
    EXPECT_TRUE(grandchild->CheckState(RAZ::Object::kSelected));
}

TEST_F(UtilitiesTest, GeometryScalesThroughTheParents)
{
    RAZ::Window& w = Window();
    auto parent = Make(), o = Make();
    parent->SetParent(*w.container);
    o->SetParent(*parent);
    parent->SetPosition(Point(100, 50));
    parent->SetScale(Scale(2, 2));
    o->SetPosition(Point(10, 10));
    o->SetSize(Size(5, 5));
    // The child's offset is scaled by the parent: 100 + 2 * 10 = 120 and 50 + 2 * 10 = 70. Its
    // size of 5 becomes 10 in the same way.
    EXPECT_EQ(GetAbs(*o), Point(120, 70));
    EXPECT_EQ(GetAbsRect(*o), Rect(120, 70, 10, 10));
    EXPECT_EQ(GetAbs(*parent, *o), Point(10, 10)) << "the root's own place and scale are not applied";
    auto stranger = Make();
    EXPECT_EQ(GetAbs(*stranger, *o), Point(120, 70)) << "a root that is no ancestor gives window coordinates";
    w.SetMousePosition(Point(130, 90));
    // The way back divides by the scale: (130 - 120) / 2 = 5 and (90 - 70) / 2 = 10. A drag is a
    // distance, so it is only scaled, and 4 becomes 2.
    EXPECT_EQ(GetMousePosition(*o), Point(5, 10));
    EXPECT_EQ(GetMouseDrag(*o, Point(4, 4)), Point(2, 2));
    o->Detach();
    parent->Detach();
}

TEST_F(UtilitiesTest, ModifierShortcutsKeepOrDropTheirModifier)
{
    auto o = Make();
    const Key k(7u);
    SetOpacity(*o, k, 0.5f);
    SetMagnification(*o, k, 2.0f);
    EXPECT_EQ(GetOpacity(*o, k), 1.0f) << "the magnification drops the opacity (kept)";
    EXPECT_EQ(GetMagnification(*o, k), 2.0f);

    // Opacity is capped at 1, and full opacity is not recorded as a property of the modifier.
    SetOpacity(*o, Key(8u), 1.5f);
    EXPECT_EQ(GetOpacity(*o, Key(8u)), 1.0f);
    EXPECT_FALSE(o->SearchMod(Key(8u)).properties & RAZ::Detail::CStyle::kPropOpacity);
    // A factor of zero is raised to 0.0001, so the stored magnification stays positive.
    SetMagnification(*o, Key(9u), 0.0f);
    EXPECT_EQ(GetMagnification(*o, Key(9u)), 0.0001f);

    const Key d(10u);
    EnableDraw(*o, d, false);
    const RAZ::Detail::CStyle* first = &o->SearchMod(d);
    EnableDraw(*o, d, false);
    EXPECT_EQ(&o->SearchMod(d), first) << "a second hide makes no new modifier";
    EXPECT_EQ(o->SearchMod(d).render, RAZ::Detail::CStyle::kRenderFalse);
    // Showing the object again keeps the modifier and resets its render mode, so a modifier's
    // presence does not mean that the object is hidden.
    EnableDraw(*o, d, true);
    EXPECT_EQ(Modifiers(*o, d), 1u);
    EXPECT_EQ(GetOpacity(*o, d), 1.0f);
    EXPECT_EQ(o->SearchMod(d).render, RAZ::Detail::CStyle::kRenderAuto);

    const Key b(11u);
    SetBounds(*o, b, Size(1, 2), Size(3, 4));
    EXPECT_EQ(Get<1>(GetBounds(*o, b)), Size(3, 4));
    EXPECT_EQ(o->SearchMod(b).render, RAZ::Detail::CStyle::kRenderAuto) << "bounds alone do not hide";
    // With nothing but bounds in it the modifier is removed. Once it also has an opacity, as
    // below, it stays and its bounds go back to kSmall and kLarge.
    ClearBounds(*o, b);
    EXPECT_EQ(Modifiers(*o, b), 0u);
    SetBounds(*o, b, Size(1, 2), Size(3, 4));
    SetOpacity(*o, b, 0.5f);
    ClearBounds(*o, b);
    EXPECT_EQ(Modifiers(*o, b), 1u);
    EXPECT_EQ(Get<0>(GetBounds(*o, b)), kSmall);
    EXPECT_EQ(Get<1>(GetBounds(*o, b)), kLarge);
    EXPECT_EQ(GetOpacity(*o, b), 0.5f);
    ClearOpacity(*o, Key(12u));
    EXPECT_EQ(Modifiers(*o, Key(12u)), 0u);
}

TEST_F(UtilitiesTest, PixelSizesAndHandlers)
{
    // The size is not simply one over the density: 3 gives the same as 2, and 16 gives 1 again.
    const std::pair<u32, float> cases[] = {{0, 1.0f}, {1, 1.0f}, {2, 0.5f}, {3, 0.5f}, {12, 1.0f / 14.0f}, {16, 1.0f}};
    for (auto [density, size] : cases) EXPECT_EQ(RAZ::Detail::GetPixelSize(density), size) << density;

    auto parent = Make(), child = Make();
    child->SetParent(*parent);
    int parentHeard = 0, called = 0;
    // The comma expression counts the event and returns false, meaning not handled, so the count
    // shows what bubbled up to the parent.
    parent->SetDelegate(Key(1u), [&](RAZ::Object&, Msg&) { return ++parentHeard, false; });
    SetEventHandlerVoid(*child, Keys::kMouseDown, [&] { ++called; });
    Event down(Keys::kMouseDown);
    EXPECT_EQ(&child->Emit(down), &*child);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(parentHeard, 0) << "handled: no bubbling";
    Event up(Keys::kMouseUp);
    child->Emit(up);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(parentHeard, 1);
    // This replaces the handler set above under the same key, so called stays at 1. Returning true
    // keeps the event from the parent.
    SetEventHandler(*child, Keys::kMouseDown, [&](RAZ::Object& self, Msg&) { return &self == &*child; });
    child->Emit(down);
    EXPECT_EQ(called, 1) << "one handler per key";
    EXPECT_EQ(parentHeard, 1);

    EXPECT_FALSE(RAZ::Detail::IsHidden(*child));
}
} // namespace
} // namespace RazTest

namespace RazTest
{
namespace
{
// An editor client that logs its editor's closing and opening.
class LoggingClient : public System::Detail::PassiveClient
{
public:
    // Both clients write to the same list by reference, which gives one common order of events
    // across the two editors.
    LoggingClient(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    System::Window& OnOpenEditor() override
    {
        log.push_back("open " + name);
        return *new (*Strova::Detail::kStandardAllocator) System::Detail::NullWindow();
    }
    void OnCloseEditor() override { log.push_back("close " + name); }
    std::vector<std::string>& log;
    std::string name;
};

TEST_F(UtilitiesTest, RestartClosesRunsAndReopensOnTheNextTickOnce)
{
    using Host = System::Common::Standalone<System::AudioPlugin>;
    std::vector<std::string> log;
    LoggingClient a(log, "a"), b(log, "b");
    auto& list = System::Instance::GetList();
    auto* hostA = new (*Strova::Detail::kStandardAllocator) Host(System::OSX::App::Acquire(), list);
    auto* hostB = new (*Strova::Detail::kStandardAllocator) Host(System::OSX::App::Acquire(), list);
    hostA->SetClient(&a);
    hostB->SetClient(&b);
    hostA->OpenEditor();
    hostB->OpenEditor();
    // The first openings are logged too; dropping them leaves just what the restarts cause.
    log.clear();

    // Calls the timer callback by hand, so the test decides when the tick comes and needs no
    // running event loop.
    auto tick = [] { System::OSX::App::OnTimer(0, &System::OSX::App::Acquire()); };
    Restart([&] { log.push_back("first"); });
    Restart(FnOfType<void()>());
    EXPECT_TRUE(log.empty()) << "nothing before the tick";
    tick();
    // Each request runs a full cycle of its own: five entries with the function and four for the
    // empty one, which still closes and reopens. All editors close before the function runs.
    EXPECT_EQ(log, (std::vector<std::string>{"close a", "close b", "first", "open a", "open b", "close a", "close b",
                                             "open a", "open b"}));
    log.clear();
    tick();
    EXPECT_TRUE(log.empty()) << "once only";

    // The clients and the log are locals, so every host closes its editor, lets go of its client
    // and leaves the global list before they are destroyed.
    for (Host* h : {hostA, hostB})
    {
        h->CloseEditor();
        h->SetClient(nullptr);
        list.Detach(*h);
    }
    a.SetOnStack();
    b.SetOnStack();
}
} // namespace
} // namespace RazTest
