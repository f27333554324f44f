// The slot menu and the parameter menu read back as item texts and states and chosen as a
// press would, over a real network's groups; the controls row, the walks for instruments and
// audio sources, the script files, sub-focus and the right-click test.
#include "app/interface/tests/model_support.h"
#include "app/ui/modules/tests/menu_toolkit.h"
#include "app/views/tests/library_world.h"
#include "app/views/view_functions.h"
// The services the fake fills, before it.
#include "app/views/slot_menu_services.h"
#include "testing/fake_slot_menu_services.h"

#include "app/interface/clipboard.h"
#include "app/interface/graph_queries.h"
#include "app/ui/control.h"
#include "app/ui/shell/editor.h"
#include "app/ui/styles.h"
#include "engine/class.h"
#include "quib/interface_slot.h"
#include "quib/kit/graphics_prefs.h"
#include "strova/glx/desktop.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/osx_app.h"
#include "testing/fake_ide_client.h"
#include "zove/param.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ModelTest;
using namespace Tessaline;
using Strova::RAZ::Menu;

namespace
{
namespace RAZ = Strova::RAZ;
using Strova::Detail::Heap;
using Strings = std::vector<std::string>;

using ModulesTest::Narrow;
using ModulesTest::SubMenuOf;

// Entries with their states: " (off)" when disabled, " (on)" when selected.
std::string Dump(Menu& menu) { return ModulesTest::Dump(menu, true); }

// Looks only at the direct children of the menu's content, so an entry inside a sub-menu has to be
// reached through SubMenuOf first. The whole text must match and the first match wins. The text is
// the bare one, without the " (on)" and " (off)" that Dump appends, so "Bypass" is found in either
// state.
RAZ::Object* Find(Menu& menu, const std::string& text)
{
    for (RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        if (Narrow(RAZ::GetText(static_cast<RAZ::Object&>(*c)).GetView()) == text) return static_cast<RAZ::Object*>(c);
    return nullptr;
}

// A press on the entry, as the menu delivers it.
void Choose(Menu& menu, const std::string& text)
{
    RAZ::Object* entry = Find(menu, text);
    // A failed ASSERT leaves only this function; the calling test runs on, which is why the
    // message carries the whole menu.
    ASSERT_NE(entry, nullptr) << text << " in " << Dump(menu);
    // The reference holds the entry until the event has been delivered, even if the handler lets
    // go of the menu.
    Strova::Reference<RAZ::Object> keep(entry);
    RAZ::Event::Emit(*entry, RAZ::Keys::kMouseDown, Strova::Data::Dynamic());
}

// A frame of the application clock: a changed style-sheet size restarts the interface there.
void ClockTick() { Strova::System::OSX::App::Acquire().GetSignal(Strova::System::kNotificationClock).Notify(); }

// An editor that fills the "File" sub-menu and adds one action.
class FillingEditor : public Editor
{
public:
    explicit FillingEditor(Engine::Module& module) : Editor(module, 0) {}
    // Answers whether it added something. The file context is answered with true whatever the flag
    // says, while another context gets an item and a true answer only if actions is set.
    // EditorItemsAndViewSizes relies on the false answer to see the separator disappear.
    bool OnMessage(RAZ::Object&, RAZ::Msg& message) override
    {
        if (!message.Is<Editor::PopulateMenu>()) return false;
        auto& populate = static_cast<Editor::PopulateMenu&>(message);
        if (populate.Arg1() == Editor::kFileContext) populate.Arg2().AddItem(Strova::ArrayViewOfType<const wchar_t>(L"Save"), 0);
        else if (actions) populate.Arg2().AddItem(Strova::ArrayViewOfType<const wchar_t>(L"Act"), 0);
        return populate.Arg1() == Editor::kFileContext || actions;
    }
    bool actions = true;
};

// Stands for a module's bypass interface.
struct Switch final : Engine::iBypass
{
    void Enable(bool enable) override { on = enable; }
    bool Enabled() const override { return on; }
    bool on = true;
};

// The common ground of the menu tests: one group in a rig, the fake services and a menu built on
// demand. The member order matters, because group is made from rig, and interface is looked up
// from rig's network and group.
struct SlotMenu : ViewsTest::LibraryWorld
{
    // The application library holds the clipboard and the style-sheet sizes.
    void SetUp() override
    {
        LibraryWorld::SetUp();
        library = OpenLibrary();
    }
    void TearDown() override
    {
        library = nullptr;
        LibraryWorld::TearDown();
    }
    // Makes a new menu on each call. Entries and their states are settled here, so a test that
    // changes the services, the bypass state or the Shift key has to build again to see the
    // change.
    Strova::Reference<Menu> Build(Engine::Module& module)
    {
        Strova::Reference<Menu> menu = Menu::Create();
        PopulateSlotMenu(root, interface, module, *menu);
        return menu;
    }
    std::string Text(Engine::Module& module) { return Dump(*Build(module)); }

    Strova::Reference<Quib::Library> library;
    Testing::FakeSlotMenuServices services;
    Rig rig;
    Group& group = rig.NewGroup(1, 0, 1, 1);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
    // Only handed on to the services, which the fake answers without reading it.
    alignas(8) char token[8] = {};
    RootView& root = *reinterpret_cast<RootView*>(token);
};

// The end shared by the menus built without Shift. Paste reads as off here because nothing has
// been copied yet, so a test must compare against this text before it calls Copy.
constexpr const char* kTail = "-,Remove,-,Copy,Paste (off),Duplicate";

// The expected texts show what each kind of module changes. Two "s" outputs bring Add Mixer, while
// "se" does not. A group offers Expand and Bypass in place of Encapsulate, and a mixer gets a
// Convert sub-menu in front of the first separator.
TEST_F(SlotMenu, ItemsFollowTheModuleInOrder)
{
    Engine::Module& fx = rig.Node(group, "fx", "s", "s");
    Engine::Module& split = rig.Node(group, "split", "s", "ss");
    Engine::Module& single = rig.Node(group, "single", "s", "se");
    Group& child = rig.NewGroup(1, 0, 0, 1, &group);
    Engine::Mixer& mixer = rig.NewMixer(group, "mix", 2);
    const std::string inserts = "Insert Before>[],Insert After>[],Replace>[]";
    struct Case
    {
        Engine::Module* module;
        std::string expected;
    } cases[] = {
        {&fx, "-,Encapsulate," + inserts + "," + kTail},
        {&split, "-,Encapsulate,Add Mixer," + inserts + "," + kTail},
        {&single, "-,Encapsulate," + inserts + "," + kTail},
        {&child, "-,Expand,Bypass," + inserts + "," + kTail},
        {&mixer, "Convert>[Crossfade],-,Encapsulate," + inserts + "," + kTail},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(*c.module), c.expected) << Name(c.module);

    {
        // With Shift down while the menu is built, Disconnect takes the place of Remove. The block
        // limits how long the key is held, so the Paste check below sees an ordinary menu.
        Shift held(true);
        EXPECT_EQ(Text(fx), "-,Encapsulate," + inserts + ",-,Disconnect,-,Copy,Paste (off),Duplicate");
    }
    Copy(fx);
    // The comma is part of the test: a disabled entry reads "Paste (off)," and would not match
    // "Paste,".
    EXPECT_NE(Text(fx).find("Paste,"), std::string::npos);
}

TEST_F(SlotMenu, FreezeItemsOrTheUnfreezeItem)
{
    Engine::Module& fx = rig.Node(group, "fx", "s", "s");
    const std::string rest = ",-,Encapsulate,Insert Before>[],Insert After>[],Replace>[]," + std::string(kTail);
    // Each pair is a freeze mode and whether it can be chosen: {0, true} reads as "Loop Freeze"
    // and {1, false} as "Instrument Freeze (off)".
    services.modes[&fx] = {{0, true}};
    EXPECT_EQ(Text(fx), "-,Loop Freeze" + rest);
    services.modes[&fx] = {{1, false}};
    EXPECT_EQ(Text(fx), "-,Instrument Freeze (off)" + rest);
    services.frozen[&fx] = L"Sine";
    EXPECT_EQ(Text(fx), "-,Instrument Freeze (off)" + rest) << "a module with freeze modes offers no unfreeze";
    services.modes.clear();
    EXPECT_EQ(Text(fx), "-,Unfreeze Sine" + rest);

    Choose(*Build(fx), "Unfreeze Sine");
    services.modes[&fx] = {{1, true}};
    Choose(*Build(fx), "Instrument Freeze");
    using Call = std::pair<std::string, const Engine::Module*>;
    // Choosing the unfreeze entry makes two calls in this order, a restore for the module and then
    // a purge that names no module. The freeze entry makes one call, which carries its mode number
    // 1.
    EXPECT_EQ(services.calls, (std::vector<Call>{{"restore", &fx}, {"purge", nullptr}, {"show 1", &fx}}));
}

TEST_F(SlotMenu, BypassShowsAndTogglesTheStateReadAtBuild)
{
    Engine::Module& fx = rig.Node(group, "fx", "s", "s");
    Switch bypass;
    // The Bypass entry depends on this declaration; the same kind of module without it shows no
    // such entry in the tests above.
    Quib::DeclareInterface<Engine::iBypass>(fx, &bypass);
    // The entry is the inverse of the interface: Enabled() false means bypassed and reads "Bypass
    // (on)". Choosing it then enables the module, and choosing it from the next menu disables it
    // again.
    bypass.on = false;
    Strova::Reference<Menu> menu = Build(fx);
    EXPECT_NE(Dump(*menu).find("Encapsulate,Bypass (on),"), std::string::npos) << Dump(*menu);
    Choose(*menu, "Bypass");
    EXPECT_TRUE(bypass.on);
    // The old menu still carries the state it was built with, so the second toggle needs a new
    // one.
    menu = Build(fx);
    EXPECT_NE(Dump(*menu).find("Encapsulate,Bypass,"), std::string::npos) << Dump(*menu);
    Choose(*menu, "Bypass");
    EXPECT_FALSE(bypass.on);
}

// Runs the commands one after another on a single network and reads the name of the last step
// after each. Later commands work on what the earlier ones left, so their order cannot be changed
// freely. Add Mixer, Disconnect and Remove put the module's name in the step, while Paste,
// Duplicate, Expand and Encapsulate do not.
TEST_F(SlotMenu, CommandsAreTheirNamedSteps)
{
    Engine::Module& fx = rig.Node(group, "fx", "s", "s");
    Engine::Module& split = rig.Node(group, "split", "s", "ss");
    Rig::Connect(group, Rig::Out(fx), Rig::In(split));
    Engine::Mixer& mixer = rig.NewMixer(group, "mix", 2);
    Engine::Module& other = rig.Node(group, "other", "s", "s");
    Choose(*Build(split), "Add Mixer");
    EXPECT_EQ(LastStep(rig.network), L"Add Mixer to split");
    // The menu returned by Build lives until the end of the full expression, so its sub-menu can
    // still be pressed here.
    Choose(*SubMenuOf(*Find(*Build(mixer), "Convert")), "Crossfade");
    EXPECT_EQ(LastStep(rig.network), L"Convert Mixer to Crossfade");
    Copy(fx);
    // Onto the module the menu belongs to: the operation's own step.
    Choose(*Build(other), "Paste");
    EXPECT_EQ(LastStep(rig.network), L"Paste");
    interface.Select(fx);
    Choose(*Build(fx), "Duplicate");
    EXPECT_EQ(LastStep(rig.network), L"Duplicate");
    Strova::Reference<Menu> menu;
    {
        // Shift is down only while the menu is built. The Disconnect entry keeps its meaning when
        // it is chosen after the key is released.
        Shift held(true);
        menu = Build(split);
    }
    Choose(*menu, "Disconnect");
    EXPECT_EQ(LastStep(rig.network), L"Disconnect split");
    // Unlike Remove, Disconnect leaves the module in its group.
    EXPECT_EQ(split.GetParent(), &group);
    Choose(*Build(split), "Remove");
    EXPECT_EQ(LastStep(rig.network), L"Remove split");

    // Expand works on the group the module is a child of.
    Group& child = rig.NewGroup(1, 0, 0, 1, &group);
    rig.Node(child, "inner", "e", "s");
    Choose(*Build(child), "Expand");
    EXPECT_EQ(LastStep(rig.network), L"Expand");
    bool moved = false;
    // Looks only at the direct children of group, so "inner" counts as moved only if it left child
    // and now stands one level higher.
    for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext()) moved |= Name(&static_cast<Zove::Module&>(*c)) == "inner";
    EXPECT_TRUE(moved) << "the child's module moved up into the menu's group";
    // Clears what the earlier commands left selected, so that other alone is selected when
    // Encapsulate runs.
    interface.SelectNone();
    interface.Select(other);
    Choose(*Build(other), "Encapsulate");
    EXPECT_EQ(LastStep(rig.network), L"Encapsulate");
}

// Remove tidies up the neighbours it leaves without purpose (here the mixer left with one
// channel), unless Shift is held when it is chosen.
TEST_F(SlotMenu, RemoveTidiesUpUnlessShiftIsHeldAtTheChoice)
{
    // Each pass builds its own group, in which a and b feed channels 0 and 1 of a mixer that feeds
    // the group's output. Removing a leaves b as the one connected channel.
    for (bool shift : {false, true})
    {
        Group& inner = rig.NewGroup(0, 0, 1, 1, &group);
        iGroup& face = iStructure::Aquire(rig.network)->AquireInterface(inner);
        Engine::Module& a = rig.Node(inner, "a", "", "s");
        Engine::Module& b = rig.Node(inner, "b", "", "s");
        Engine::Mixer& mixer = rig.NewMixer(inner, "mix", 2);
        // Without Shift the mixer is taken out of the group, and the check at the end of the pass
        // still reads its parent. This reference keeps it alive until then.
        const Strova::Reference<Zove::Module, false> keep(&mixer);
        Rig::Connect(inner, Rig::Out(a), Rig::In(mixer, 0));
        Rig::Connect(inner, Rig::Out(b), Rig::In(mixer, 1));
        Rig::Connect(inner, Rig::Out(mixer), Rig::Out(inner));
        Strova::Reference<Menu> menu = Menu::Create();
        PopulateSlotMenu(root, face, a, *menu);
        // Shift goes down after the menu is built; earlier, the menu would offer Disconnect and no
        // Remove. What is tested is the key's state at the moment of the choice.
        Shift held(shift);
        Choose(*menu, "Remove");
        EXPECT_EQ(mixer.GetParent() == &inner, shift) << shift;
    }
}

TEST_F(SlotMenu, EditorItemsAndViewSizes)
{
    Engine::Module& fx = rig.Node(group, "fx", "s", "s");
    Strova::Reference<FillingEditor> editor(new (Heap()) FillingEditor(fx));
    services.editors[&fx] = editor.Get();
    const std::string middle = "Encapsulate,Insert Before>[],Insert After>[],Replace>[]," + std::string(kTail);
    // The editor is asked twice: the file context fills the File sub-menu, and the other one adds
    // "Act", which brings a separator of its own.
    EXPECT_EQ(Text(fx), "File>[Save],-,Act,-," + middle);
    editor->actions = false;
    EXPECT_EQ(Text(fx), "File>[Save],-," + middle) << "no second separator when the editor adds no action";

    // Storing true under kScalable is what makes the View Size sub-menu appear; the texts compared
    // above, taken before this, do not have it.
    editor->OnStoreObject(Strova::Address(Strova::ObjectOf<bool>::GetTypeIndex(), kScalable),
                          Strova::Reference<Strova::Object>(new (Heap()) Strova::ObjectOf<bool>(true)));
    const Strova::u32 classKey = fx.GetClass().classID.value;
    struct Case
    {
        float stored;
        const char* sizes;
    } cases[] = {
        {1.25f, "Compact,Medium,Large (on),Extra Large,Huge"},
        {1.0f, "Compact (on),Medium,Large,Extra Large,Huge"},
        {1.3f, "Compact,Medium,Large,Extra Large,Huge"},
    };
    // The stored scale must equal a size to mark it: 1.25 selects Large and 1.0 selects Compact,
    // while 1.3 selects nothing although it lies close to 1.25.
    for (const Case& c : cases)
    {
        Quib::SetStyleSheetScale(classKey, c.stored);
        // The tick comes before the menu is built, so that the restart caused by the new size is
        // over when the text is read.
        ClockTick();
        EXPECT_EQ(Text(fx), "File>[Save],-," + middle + ",-,View Size>[" + c.sizes + "]") << c.stored;
    }
    Choose(*SubMenuOf(*Find(*Build(fx), "View Size")), "Extra Large");
    ClockTick();
    EXPECT_EQ(GetStyleSheetScale(fx.GetClass()), 1.5f);
}

// A module with parameter sets of the given parameters; "-" before a name makes it not
// assignable.
struct ParameterMenu : SlotMenu
{
    // Builds the storage first, with room for one parameter per name, and then fills the set from
    // it. A parameter's index is its place in names, and a name marked with "-" takes up an index
    // too.
    Zove::Param::Component& AddSet(Engine::Module& module, const char* key, Strings names)
    {
        Zove::Core::Access& access = module.GetOwnAccess();
        auto* set = new (Heap()) Zove::Param::Component(access, Strova::Key(std::string_view(key)));
        Strova::Reference<Zove::Param::Allocation> storage(new (Heap()) Zove::Param::Allocation(static_cast<Strova::u32>(names.size())));
        for (const std::string& n : names)
        {
            const bool assignable = n[0] != '-';
            // The dash is only a mark for the test. It is cut off before the name becomes text and
            // key, so a section refers to "-Hidden" as "Hidden".
            const std::string name = assignable ? n : n.substr(1);
            Zove::Param::WText text;
            for (char c : name) text.Push(static_cast<wchar_t>(c));
            storage->AddParam(access, 1, Strova::Key(std::string_view(name)),
                              new (Heap()) Zove::Param::Properties(text, 0.0f, 1.0f, 0.0f, 0.0f, Zove::kAsReal, assignable ? 1 : 0));
        }
        set->Populate(access, *storage);
        return *set;
    }
    // Stores a table on the module that maps the key of a parameter to the title shown in front of
    // it.
    void Sections(Engine::Module& module, std::initializer_list<std::pair<const char*, const wchar_t*>> entries)
    {
        auto* sections = new (Heap()) ParameterSections();
        for (const auto& [key, title] : entries)
            sections->GetValue().Insert(Strova::Key(std::string_view(key)), Strova::ArrayViewOfType<const wchar_t>(title));
        module.OnStoreObject(Strova::Address(ParameterSections::GetTypeIndex(), Strova::Key("")),
                             Strova::Reference<Strova::Object>(sections));
    }
    // Gives the name of the parameter last chosen, or an empty text if the callback has not run
    // yet.
    std::string Chosen()
    {
        return chosen ? Narrow(chosen->GetStorage().GetProperties(index).GetName().GetView()) : "";
    }
    // The callback writes the chosen set and index into the fixture, so the tests can check what a
    // press delivered.
    Strova::Reference<Menu> Parameters(Engine::Module& module)
    {
        Strova::Reference<Menu> menu = Menu::Create();
        PopulateParameterMenu(module, *menu, [this](Zove::Param::Component& set, Strova::u32 i) {
            chosen = &set;
            index = i;
        });
        return menu;
    }
    Zove::Param::Component* chosen = nullptr;
    Strova::u32 index = 0;
};

TEST_F(ParameterMenu, SetsSectionsAndTheEmptyMenu)
{
    Engine::Module& none = rig.Node(group, "none", "s", "s");
    EXPECT_EQ(Dump(*Parameters(none)), "No Parameters (off)");

    Engine::Module& one = rig.Node(group, "one", "s", "s");
    AddSet(one, "A", {"Gain", "-Hidden", "Pan", "Width"});
    // "Hidden" is skipped, so its section is not shown; "Pan" starts a shown one.
    Sections(one, {{"Hidden", L"Secret"}, {"Pan", L"Stereo"}});
    Strova::Reference<Menu> menu = Parameters(one);
    EXPECT_EQ(Dump(*menu), "Gain,Stereo,Pan,Width");
    Choose(*menu, "Width");
    EXPECT_EQ(Chosen(), "Width");
    // Width is the third parameter shown but has index 3, because the skipped "Hidden" still
    // counts: Gain 0, Hidden 1, Pan 2, Width 3.
    EXPECT_EQ(index, 3u);

    Engine::Module& two = rig.Node(group, "two", "s", "s");
    AddSet(two, "A", {"-Locked"});
    Zove::Param::Component& second = AddSet(two, "B", {"Cut", "Res"});
    menu = Parameters(two);
    // A single set is listed flat, but two sets each get a numbered sub-menu. A set without
    // assignable parameters keeps its number and shows the disabled placeholder inside.
    EXPECT_EQ(Dump(*menu), "01>[No Parameters (off)],02>[Cut,Res]");
    Choose(*SubMenuOf(*Find(*menu, "02")), "Res");
    EXPECT_EQ(chosen, &second);
    // The index counts within the chosen set: Cut is 0 and Res is 1, whatever the first set holds.
    EXPECT_EQ(index, 1u);
}

TEST_F(ParameterMenu, ControlsAreAtMostEightAndReused)
{
    Engine::Module& module = rig.Node(group, "p", "s", "s");
    Strings twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back("p" + std::to_string(i));
    Zove::Param::Component& big = AddSet(module, "A", twelve);
    Zove::Param::Component& small = AddSet(module, "B", {"x", "y", "z"});
    Strova::Reference<RAZ::Object> held(new (Heap()) RAZ::Object());
    RAZ::Object& parent = *held;
    const RAZ::Style& style = *Strova::Detail::NullInstance<RAZ::Style>::instance;
    PopulateControls(big, parent, style);
    std::vector<Control*> made;
    for (RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling()) made.push_back(static_cast<Control*>(c));
    // Twelve parameters yield eight controls, bound to indices 0 to 7 in child order.
    ASSERT_EQ(made.size(), 8u);
    for (Strova::u32 i = 0; i < 8; ++i)
    {
        EXPECT_EQ(&made[i]->GetComponent(), &big);
        EXPECT_EQ(made[i]->GetIndex(), i);
    }
    // A weak reference shows whether the eighth control is gone without keeping it alive. The
    // plain pointers in made cannot show that, and those past the third must not be followed after
    // the next call.
    Strova::Detail::WeakReference<RAZ::Object> last(*made.back());
    PopulateControls(small, parent, style);
    std::vector<Control*> kept;
    for (RAZ::Core::Object* c = parent.GetFirstChild(); c; c = c->GetNextSibling()) kept.push_back(static_cast<Control*>(c));
    ASSERT_EQ(kept.size(), 3u);
    for (Strova::u32 i = 0; i < 3; ++i)
    {
        // Comparing addresses proves that the same three objects were bound to the new set, not
        // replaced by equal ones.
        EXPECT_EQ(kept[i], made[i]) << "reused in order";
        EXPECT_EQ(&kept[i]->GetComponent(), &small);
        EXPECT_EQ(kept[i]->GetIndex(), i);
    }
    EXPECT_FALSE(last.IsAlive()) << "the controls left over are released";
}

struct Walks : ::testing::Test
{
    Rig rig;
    Group& group = rig.NewGroup(1, 0, 1, 1);
    // Joins the names in the order given and keeps repeats, so the order of a walk and its double
    // visits show in the text.
    static std::string Names(const std::vector<Engine::Module*>& modules)
    {
        std::string out;
        for (Engine::Module* m : modules) out += (out.empty() ? "" : " ") + Name(m);
        return out;
    }
};

TEST_F(Walks, InstrumentsDepthFirstThroughEventModules)
{
    Engine::Module& source = rig.Node(group, "src", "", "e");
    Engine::Module& arp = Report(rig, group, "arp", Tessaline::kEventProcessor, "e", "ee");
    Engine::Module& a = Report(rig, group, "a", Tessaline::kInstrument, "ee", "s");
    Engine::Module& b = Report(rig, group, "b", Tessaline::kInstrument, "e", "s");
    Engine::Module& c = Report(rig, group, "c", Tessaline::kInstrument, "e", "s");
    Rig::Connect(group, Rig::Out(source), Rig::In(arp));
    Rig::Connect(group, Rig::Out(source), Rig::In(c));
    Rig::Connect(group, Rig::Out(arp, 0), Rig::In(a));
    Rig::Connect(group, Rig::Out(arp, 1), Rig::In(b));
    Rig::Connect(group, Rig::Out(arp, 1), Rig::In(a, 1));
    // The trace: source leads to arp first; its output 0 gives a, its output 1 gives b and then a
    // again through the second input; last comes c, connected to source after arp.
    EXPECT_EQ(Names(GetInstruments(Rig::Out(source))), "a b a c") << "two paths list an instrument twice";

    // Event processors wired in a ring: the walk ends where the ring closes.
    Engine::Module& p = Report(rig, group, "p", Tessaline::kEventProcessor, "e", "ee");
    Engine::Module& q = Report(rig, group, "q", Tessaline::kEventProcessor, "e", "e");
    Rig::Connect(group, Rig::Out(p, 0), Rig::In(q));
    Rig::Connect(group, Rig::Out(q), Rig::In(p));
    Rig::Connect(group, Rig::Out(p, 1), Rig::In(b));
    // From q the walk enters p. Output 0 leads back to q, where it stops, and output 1 reaches b.
    EXPECT_EQ(Names(GetInstruments(Rig::Out(q))), "b");
}

TEST_F(Walks, AudioSourceOfAChainTheOutsideAndNothing)
{
    Engine::Module& first = rig.Node(group, "first", "e", "s");
    Engine::Module& second = rig.Node(group, "second", "s", "s");
    Engine::Module& third = rig.Node(group, "third", "s", "s");
    Engine::Module& sink = rig.Node(group, "sink", "ss", "s");
    Rig::Connect(group, Rig::Out(first), Rig::In(second));
    Rig::Connect(group, Rig::Out(second), Rig::In(third));
    Rig::Connect(group, Rig::Out(third), Rig::In(sink));
    // The walk goes upstream from the sink through third and second. It ends at first, whose only
    // input is an "e" one.
    EXPECT_EQ(GetAudioSource(group, Rig::In(sink)), &first);
    EXPECT_EQ(GetAudioSource(group, Rig::In(sink, 1)), nullptr) << "not connected";
    Engine::Module& fed = rig.Node(group, "fed", "s", "s");
    // Inside the group its own input is the sending end of a connection, so fed hangs on something
    // that is no module within the group.
    Rig::Connect(group, Rig::In(group), Rig::In(fed));
    EXPECT_EQ(GetAudioSource(group, Rig::In(fed)), nullptr) << "the source is outside the group";

    // A ring: each module is walked at most twice, and the walk ends at the module it
    // reached last (y, whose source x was then on its third visit).
    Engine::Module& x = rig.Node(group, "x", "s", "s");
    Engine::Module& y = rig.Node(group, "y", "s", "s");
    Engine::Module& end = rig.Node(group, "end", "s", "s");
    Rig::Connect(group, Rig::Out(x), Rig::In(y));
    Rig::Connect(group, Rig::Out(y), Rig::In(x));
    Rig::Connect(group, Rig::Out(x), Rig::In(end));
    // The walk from end visits x, y, x and y; the third arrival at x stops it, which leaves y as
    // the answer.
    EXPECT_EQ(GetAudioSource(group, Rig::In(end)), &y);
}

TEST(ScriptResources, PathsCollapseAndTheNullClientAddsNothing)
{
    Strova::Reference<Strova::IDE::Client> client = Testing::FakeIdeClient::Create(Strova::ArrayViewOfType<const wchar_t>(L"g"));
    Strova::Reference<Strova::Object> file(new (Heap()) Strova::Object());
    for (const wchar_t* path : {L"/b.js", L"/a.js"}) client->AddFile(Strova::ArrayViewOfType<const wchar_t>(path), *file);
    Strova::Sequence<Strova::Array<wchar_t>> paths;
    // "/a.js" is already in the list before the client is asked, so the result must hold it once
    // and gain only "/b.js".
    paths.Insert(Strova::Array<wchar_t>(L"/a.js"));
    CollectScriptResources(*client, paths);
    CollectScriptResources(Strova::IDE::Client::GetNull(), paths);
    Strings listed;
    for (const auto& item : paths) listed.push_back(Narrow(item.key.GetView()));
    EXPECT_EQ(listed, (Strings{"/a.js", "/b.js"}));
    // The fake keeps its clients in a shared list; emptying it stops this one from reaching later
    // tests.
    Testing::FakeIdeClient::Created().clear();
}

struct Focus : ViewsTest::LibraryWorld
{
    static Strova::Reference<RAZ::Object> New() { return Strova::Reference<RAZ::Object>(new (Heap()) RAZ::Object()); }
};

TEST_F(Focus, SubFocusKeepsAFocusInsideTheBranch)
{
    Strova::Reference<RAZ::Object> objects[3] = {New(), New(), New()};
    RAZ::Object &outer = *objects[0], &inner = *objects[1], &other = *objects[2];
    inner.SetParent(outer);
    inner.Focus();
    SubFocus(outer);
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), &inner);
    other.Focus();
    SubFocus(outer);
    // When the focus was outside the branch it goes to outer itself, not back to inner, which had
    // it before.
    EXPECT_EQ(&RAZ::Core::desktop->GetFocus(), &outer);
    inner.Detach();
}

TEST_F(Focus, RightClickIsReadFromTheEnclosingPress)
{
    Strova::Reference<RAZ::Object> held = New();
    RAZ::Object& target = *held;
    struct Case
    {
        bool outerIsPress;
        bool rmb;
        bool expected;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases)
    {
        // Starts from the opposite of the expected answer, so the check fails if the inner handler
        // does not run at all.
        bool answer = !c.expected;
        RAZ::SetEventHandler(target, Strova::Key("Inner"), [&answer](RAZ::Object&, RAZ::Msg& m) {
            answer = InheritsFromRightClick(m);
            return true;
        });
        // The inner event is emitted from within the outer handler. That nesting makes the outer
        // message the enclosing one that the inner handler's question is about.
        RAZ::SetEventHandler(target, c.outerIsPress ? RAZ::Keys::kMouseDown : RAZ::Keys::kMouseUp,
                             [&target](RAZ::Object&, RAZ::Msg&) {
                                 RAZ::Event::Emit(target, Strova::Key("Inner"), Strova::Data::Dynamic());
                                 return true;
                             });
        RAZ::MouseDownMsg press(c.rmb, false);
        if (c.outerIsPress)
            target.Send(press, target);
        else
        {
            Strova::Data::Dynamic arguments;
            // The mouse-up carries the right-button flag as well, so this case shows that the flag
            // alone is not enough: the enclosing event must be a press.
            Strova::Data::Detail::Setter<const bool>::Store(arguments, RAZ::Keys::kRmb, c.rmb);
            RAZ::Event::Emit(target, RAZ::Keys::kMouseUp, std::move(arguments));
        }
        EXPECT_EQ(answer, c.expected) << c.outerIsPress << c.rmb;
    }
    Strova::Data::Dynamic alone;
    RAZ::Event press(RAZ::Keys::kMouseDown);
    EXPECT_FALSE(InheritsFromRightClick(press)) << "a press is not its own enclosing press";
}
} // namespace
