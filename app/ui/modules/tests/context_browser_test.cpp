// The insert and context menus over a real network's groups: what each menu lists, what a
// choice makes and where it goes, and a choice after an undo took its anchor away.
#include "app/interface/tests/model_support.h"
#include "app/ui/modules/context_browser.h"
#include "app/ui/modules/tests/fake_module_catalogue.h"
#include "app/ui/modules/tests/menu_toolkit.h"

#include "app/interface/graph_queries.h"
#include "app/interface/insertion.h"
#include "engine/class.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"

#include <gtest/gtest.h>

#include <string>

using namespace ModelTest;
using namespace Tessaline;
using Strova::RAZ::Menu;
using ModulesTest::FakeCatalogue;
using Pins = ModuleDatabase::Pins;

namespace
{
namespace RAZ = Strova::RAZ;

// The catalogue's maker compares an id with these to pick the kind of module it builds, so they
// must differ. kMixer is not tested for there and takes the maker's last line.
constexpr PluginID kSampler = 0x100, kGate = 0x200, kMixer = 0x300, kSynth = 0x400, kVerb = 0x500, kArp = 0x600;

using ModulesTest::Narrow;
using ModulesTest::SubMenuOf;
using ModulesTest::Dump;

// The entry at the path of texts ("FX/Morvaine/Gate") and the menu that holds it.
std::pair<Menu*, RAZ::Object*> Entry(Menu& menu, const std::string& path)
{
    // Without a slash, find gives npos and substr(0, npos) is the whole path, so the last part
    // needs no case of its own. "FX/Morvaine/Gate" gives the head "FX" and leaves "Morvaine/Gate"
    // for the next level.
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    for (RAZ::Core::Object* c = menu.GetContent().GetFirstChild(); c; c = c->GetNextSibling())
    {
        auto& entry = static_cast<RAZ::Object&>(*c);
        if (Narrow(RAZ::GetText(entry).GetView()) != head) continue;
        if (slash == std::string::npos) return {&menu, &entry};
        // A match without a submenu is passed over, but the first one with a submenu decides: if
        // the rest of the path isn't in it, the answer is a pair of nulls and later siblings
        // aren't tried.
        if (Menu* sub = SubMenuOf(entry)) return Entry(*sub, path.substr(slash + 1));
    }
    return {nullptr, nullptr};
}

// Chooses the entry as a press would: "MenuSelect" from its menu with the entry as "item".
// Answers whether a handler took the message.
bool Choose(Menu& menu, const std::string& path)
{
    // The holder is the innermost menu, "Morvaine" for "FX/Morvaine/Gate", and the message starts
    // from there rather than from the menu passed in.
    const auto [holder, entry] = Entry(menu, path);
    // A path that isn't in the menu fails the test here, so a test that expects false from Choose
    // can't pass because of a misspelt path.
    EXPECT_NE(entry, nullptr) << path << " in " << Dump(menu);
    if (!entry) return false;
    Strova::Data::Dynamic arguments;
    arguments.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kItem),
                            Strova::Reference<Strova::Object>(entry));
    return RAZ::Event::Emit(*holder, RAZ::Keys::kMenuSelect, std::move(arguments));
}

// Reads the pin counts the menu was filled for, by querying it for its ContextBrowser::Context;
// the first element of that value is the list. A menu without a context gives an empty list, which
// differs from one Pins of four zeros, a request that demands nothing.
std::vector<Pins> Wanted(RAZ::Object& menu)
{
    Strova::Object* found = nullptr;
    menu.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<ContextBrowser::Context>(), Strova::Key()), found);
    std::vector<Pins> pins;
    if (!found) return pins;
    for (const Pins& p : Strova::Get<0>(static_cast<ContextBrowser::Context*>(found)->GetValue())) pins.push_back(p);
    return pins;
}

// Points the browser at a fake catalogue of six entries and gives each test an empty group to work
// on. The constructor's body runs once all the members exist, so the maker can use the rig, and
// the destructor's body clears g_database while the catalogue is still alive.
struct Menus : ModulesTest::MenuToolkit
{
    Menus()
    {
        ContextBrowser::g_database = &catalogue;
        // The four counts are event inputs, event outputs, stereo inputs and stereo outputs: {1,
        // 0, 0, 1} is the "e" in and "s" out that the maker builds for this id. The second
        // argument puts an entry among the instruments (1), the effects (2) or neither (0).
        catalogue.Add(0, 1, L"Morvaine", L"Sampler", {{{1, 0, 0, 1}, kSampler}}, 1);
        catalogue.Add(0, 2, L"Morvaine", L"Gate", {{{0, 0, 1, 1}, kGate}}, 2);
        catalogue.Add(0, 0, L"Morvaine", L"Mixer", {{{0, 0, 2, 1}, kMixer}}, 3);
        catalogue.Add(0, 0, L"Morvaine", L"Arp", {{{1, 1, 0, 0}, kArp}}, 4);
        catalogue.Add(1, 1, L"Zeta", L"Synth", {{{1, 0, 0, 1}, kSynth}}, 5);
        catalogue.Add(1, 2, L"acme", L"Verb", {{{0, 0, 1, 1}, kVerb}}, 6);
        // The made modules are named by their identity's kind and numbered.
        catalogue.maker = [this](Zove::Network&, PluginID id) -> Zove::Module* {
            // One counter serves every kind, so the number tells the order of making: a Sampler
            // and then a Verb are "I1" and "F2". Modules a test builds itself take no number.
            const std::string name = std::to_string(++made);
            if (id == kSampler || id == kSynth) return &Make(rig, ("I" + name).c_str(), kInstrument, "e", "s");
            if (id == kGate || id == kVerb) return &Make(rig, ("F" + name).c_str(), kAudioProcessor, "s", "s");
            if (id == kArp) return &Make(rig, ("E" + name).c_str(), kEventProcessor, "e", "e");
            return &Make(rig, ("M" + name).c_str(), kUncategorised, "ss", "s");
        };
    }
    ~Menus() override { ContextBrowser::g_database = nullptr; }

    Strova::Reference<Menu> NewMenu() { return Menu::Create(); }
    // Looks only at the direct children of the fixture's group. A module in another group, or one
    // not placed yet, isn't found.
    Zove::Module* Find(const char* name)
    {
        for (Zove::Core::Module* c = group.GetFirst(); c; c = c->GetNext())
            if (Name(&static_cast<Zove::Module&>(*c)) == name) return &static_cast<Zove::Module&>(*c);
        return nullptr;
    }

    // The order matters: group is made from rig and interface from both, and members are
    // initialised in the order they are declared.
    FakeCatalogue catalogue;
    int made = 0;
    Rig rig;
    Group& group = rig.NewGroup(0, 0, 0, 0);
    iGroup& interface = iStructure::Aquire(rig.network)->AquireInterface(group);
};
} // namespace

TEST_F(Menus, AddListsTheSectionsThenTheUntypedBuiltInsAndAddsTheChoiceWired)
{
    Strova::Reference<Menu> menu = NewMenu();
    EXPECT_TRUE(PopulateContextBrowserForAdd(*menu, interface));
    // Dump writes a submenu as its text, ">" and its entries in brackets. The built-in maker comes
    // first in each section and carries the empty group, the other vendors follow a separator, and
    // the two entries of type 0 stand at the top level.
    EXPECT_EQ(Dump(*menu), "Instruments>[Morvaine>[Sampler,-,Empty Instrument],-,Zeta>[Synth]],"
                           "FX>[Morvaine>[Gate,-,Empty FX Chain],-,acme>[Verb]],-,Arp,Mixer");

    ASSERT_TRUE(Choose(*menu, "Instruments/Morvaine/Sampler"));
    EXPECT_EQ(catalogue.created, (std::vector<PluginID>{kSampler}));
    Zove::Module* instrument = Find("I1");
    ASSERT_NE(instrument, nullptr);
    EXPECT_NE(Rig::In(*instrument).GetSource(), nullptr) << "wired to the group's input";
    EXPECT_EQ(interface.GetFocus(), instrument);

    ASSERT_TRUE(Choose(*menu, "FX/acme/Verb"));
    EXPECT_EQ(catalogue.created.back(), kVerb);
    ASSERT_NE(Find("F2"), nullptr);
    EXPECT_NE(Rig::In(*Find("F2")).GetSource(), nullptr);
    {
        // The inner block ends the Shift object before Arp is chosen.
        Shift shift(true);
        ASSERT_TRUE(Choose(*menu, "FX/Morvaine/Gate"));
    }
    ASSERT_NE(Find("F3"), nullptr) << "added";
    EXPECT_EQ(Rig::In(*Find("F3")).GetSource(), nullptr) << "but not wired under Shift";
    ASSERT_TRUE(Choose(*menu, "Arp")) << "the top-level items reach the menu's own handler";
    EXPECT_NE(Find("E4"), nullptr);
}

TEST_F(Menus, EmptyInstrumentMakesAGroupOfOneEventInputAndOneStereoOutput)
{
    Strova::Reference<Menu> menu = NewMenu();
    PopulateContextBrowserForAdd(*menu, interface);
    // Counted before the choice, so that exactly one new child is proved and not just a change of
    // focus.
    const u32 before = group.GetCount();
    ASSERT_TRUE(Choose(*menu, "Instruments/Morvaine/Empty Instrument"));
    ASSERT_EQ(group.GetCount(), before + 1);
    EXPECT_TRUE(catalogue.created.empty()) << "not a database entry";
    auto* made = dynamic_cast<Group*>(interface.GetFocus());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(&made->GetClass(), &Tessaline::Engine::kVeskClass);
    ASSERT_EQ(made->GetInputs().GetCount(), 1u);
    ASSERT_EQ(made->GetOutputs().GetCount(), 1u);
    // The stream classes are compared by the address of their type record, which tells an event
    // pin from a stereo one.
    EXPECT_EQ(Rig::In(*made).GetStreamClass().record, &Zove::EventStream::kObjectType);
    EXPECT_EQ(Rig::Out(*made).GetStreamClass().record, &Zove::StereoStream::kObjectType);
}

TEST_F(Menus, InsertAsksForThePinsFacingTheAnchor)
{
    Reporting& instrument = Report(rig, group, "A", kInstrument, "e", "s");
    Reporting& fx = Report(rig, group, "B", kAudioProcessor, "s", "s");
    // With this cable A has something after it and nothing before it, and the two menus below must
    // ask for different pins because of it.
    Rig::Connect(group, Rig::Out(instrument), Rig::In(fx));

    Strova::Reference<Menu> before = NewMenu();
    EXPECT_TRUE(PopulateContextBrowserForInsert(*before, interface, instrument, false));
    // A takes events, so what goes before it needs an event output. Of the six entries only Arp,
    // {1, 1, 0, 0}, has one.
    EXPECT_EQ(Wanted(*before), (std::vector<Pins>{{0, 1, 0, 0}})) << "an event output, no input: nothing feeds A";
    EXPECT_EQ(Dump(*before), "Morvaine>[Arp,-],-") << "no empty group has an event output";

    Strova::Reference<Menu> after = NewMenu();
    EXPECT_TRUE(PopulateContextBrowserForInsert(*after, interface, instrument, true));
    // The choice must take A's stereo signal and pass it on to B, hence one stereo input and one
    // stereo output. Mixer, {0, 0, 2, 1}, has enough pins too, so its absence shows that the type
    // also limits the list.
    EXPECT_EQ(Wanted(*after), (std::vector<Pins>{{0, 0, 1, 1}}));
    EXPECT_EQ(Dump(*after), "Morvaine>[Gate,-,Empty FX Chain],-,acme>[Verb]") << "effects only";

    ASSERT_TRUE(Choose(*after, "Morvaine/Gate"));
    Zove::Module* gate = Find("F1");
    ASSERT_NE(gate, nullptr);
    // Both ends are checked: the gate is fed by A, and B's source has moved from A to the gate.
    EXPECT_EQ(Rig::In(*gate).GetSource(), &Rig::Out(instrument));
    EXPECT_EQ(Rig::In(fx).GetSource(), &Rig::Out(*gate)) << "between A and B";

    Strova::Reference<Menu> parent = NewMenu();
    // These two cases need a parent, because a submenu with nothing to offer is taken out of it.
    // The results are therefore read from the parent and not from the submenu.
    Menu& uncategorised = parent->AddSubMenu(Strova::ArrayViewOfType<const wchar_t>(L"Insert After"), 0);
    Reporting& plain = Report(rig, group, "C", kUncategorised, "s", "s");
    EXPECT_FALSE(PopulateContextBrowserForInsert(uncategorised, interface, plain, true));
    EXPECT_EQ(Dump(*parent), "") << "its entry leaves the parent menu";
    Menu& pinless = parent->AddSubMenu(Strova::ArrayViewOfType<const wchar_t>(L"Insert Before"), 0);
    EXPECT_FALSE(PopulateContextBrowserForInsert(pinless, interface, Report(rig, group, "D", kAudioProcessor, "", "s"), false));
    EXPECT_EQ(Dump(*parent), "") << "no stereo input to insert before";
}

TEST_F(Menus, ReplaceCountsOnlyConnectedPinsAndReplacesInOneStep)
{
    Reporting& loose = Report(rig, group, "A", kInstrument, "e", "s");
    Strova::Reference<Menu> menu = NewMenu();
    EXPECT_TRUE(PopulateContextBrowserForReplace(*menu, interface, loose));
    // A has pins but no cables, so nothing is demanded and all six entries qualify, whatever their
    // type, along with the three empty groups.
    EXPECT_EQ(Wanted(*menu), (std::vector<Pins>{{0, 0, 0, 0}}));
    // Comparing the character codes would put "Zeta" before "acme", as capital letters come first
    // there.
    EXPECT_EQ(Dump(*menu), "Morvaine>[Arp,Gate,Mixer,Sampler,-,Empty Instrument,Empty FX Chain,New Group],-,"
                           "acme>[Verb],Zeta>[Synth]") << "vendors in letter-case-blind order";

    Reporting& fx = Report(rig, group, "B", kAudioProcessor, "s", "s");
    Rig::Connect(group, Rig::Out(loose), Rig::In(fx));
    Strova::Reference<Menu> wired = NewMenu();
    PopulateContextBrowserForReplace(*wired, interface, fx);
    // Only B's input has a cable, so one stereo input is demanded. The counts are minimums: Verb,
    // {0, 0, 1, 1}, is still offered with its spare output.
    EXPECT_EQ(Wanted(*wired), (std::vector<Pins>{{0, 0, 1, 0}})) << "B's output feeds nothing";
    ASSERT_TRUE(Choose(*wired, "acme/Verb"));
    Zove::Module* verb = Find("F1");
    ASSERT_NE(verb, nullptr);
    EXPECT_EQ(Rig::In(*verb).GetSource(), &Rig::Out(loose)) << "takes B's connection";
    EXPECT_EQ(Find("B"), nullptr) << "B left the group";
}

TEST_F(Menus, TrackOfAMergerOffersOnlyEffectsAndAnEffectGoesAfterTheTrack)
{
    // This group needs an output of its own for the mixer to feed, which the fixture's group isn't
    // set up for, so the test makes another one and asks for its interface.
    Group& mixing = rig.NewGroup(0, 0, 0, 1);
    iGroup& mixingInterface = iStructure::Aquire(rig.network)->AquireInterface(mixing);
    auto& i1 = rig.Node(mixing, "I1", "e", "s");
    auto& i2 = rig.Node(mixing, "I2", "e", "s");
    Tessaline::Engine::Mixer& mixer = rig.NewMixer(mixing, "Mix", 2);
    Rig::Connect(mixing, Rig::Out(i1), Rig::In(mixer, 0));
    Rig::Connect(mixing, Rig::Out(i2), Rig::In(mixer, 1));
    Rig::Connect(mixing, Rig::Out(mixer), Rig::Out(mixing));
    // The cables were connected on the group directly, so the interface is refreshed before it is
    // asked for the mixer's track.
    mixingInterface.Refresh();
    iTrack* track = mixingInterface.GetTrack(mixer);
    ASSERT_NE(track, nullptr) << Tree(mixingInterface);
    Strova::Reference<Menu> menu = NewMenu();
    EXPECT_TRUE(PopulateContextBrowserForTrack(*menu, *track));
    EXPECT_EQ(Dump(*menu), "FX>[Morvaine>[Gate,-,Empty FX Chain],-,acme>[Verb]],-,Arp,Mixer");

    ASSERT_TRUE(Choose(*menu, "FX/Morvaine/Gate"));
    // Guards the index below: without a destination there would be no first element to read.
    ASSERT_NE(Rig::Out(mixer).GetDestinations().GetSize(), 0u);
    // Before the choice the mixer fed the group's output; now its first destination belongs to the
    // new effect. Find is no help here, as it searches the fixture's other group.
    EXPECT_EQ(Name(&static_cast<Zove::Module&>(Rig::Out(mixer).GetDestinations()[0]->GetModule())), "F1")
        << "after the track's module";
}

TEST_F(Menus, TypeMenuHandsTheNewModuleToTheCaller)
{
    std::vector<std::string> got;
    Strova::Reference<Menu> menu = NewMenu();
    // The last argument receives the made module. The menu lists one type only, so the vendors
    // stand at its top level without a section around them.
    EXPECT_TRUE(PopulateContextBrowserForType(*menu, interface, ContextBrowser::kInstrument,
                                              [&](Tessaline::Engine::Module& module) { got.push_back(Name(&module)); }));
    EXPECT_EQ(Dump(*menu), "Morvaine>[Sampler,-,Empty Instrument],-,Zeta>[Synth]");
    ASSERT_TRUE(Choose(*menu, "Zeta/Synth"));
    EXPECT_EQ(got, (std::vector<std::string>{"I1"}));
    // The module exists, since its name reached the callback, but it has not been added to the
    // group.
    EXPECT_EQ(Find("I1"), nullptr) << "the caller places it";
}

// An undo from the keyboard while the menu is open takes the anchor out of the group: the
// choice then changes nothing, and nothing reads a freed module or pin.
TEST_F(Menus, AChoiceAfterAnUndoTookItsAnchorAwayDoesNothing)
{
    auto& anchor = static_cast<Tessaline::Engine::Module&>(Make(rig, "A", kInstrument, "e", "s"));
    // Added through the interface, so that the single Undo below takes it out again. All three
    // menus are filled while the anchor is still in the group.
    Add(interface, anchor, true);
    ASSERT_EQ(anchor.GetParent(), &group);

    Strova::Reference<Menu> insert = NewMenu(), pin = NewMenu(), replace = NewMenu();
    PopulateContextBrowserForInsert(*insert, interface, anchor, true);
    PopulateContextBrowserForPin(*pin, interface, Rig::Out(anchor), true);
    PopulateContextBrowserForReplace(*replace, interface, anchor);
    rig.network.Undo();
    ASSERT_EQ(Find("A"), nullptr);
    const u32 count = group.GetCount();

    EXPECT_FALSE(Choose(*insert, "Morvaine/Gate")) << "the message travels on";
    EXPECT_FALSE(Choose(*pin, "Morvaine/Gate"));
    // The replace menu takes the message although it changes nothing, unlike the two above. The
    // answer of Choose therefore doesn't prove that nothing happened; the child count and the list
    // of created ids do.
    EXPECT_TRUE(Choose(*replace, "Morvaine/Sampler"));
    EXPECT_EQ(group.GetCount(), count);
    EXPECT_TRUE(catalogue.created.empty()) << "nothing was made";
}

TEST_F(Menus, AChoiceAfterAnUndoTookItsGroupAwayDoesNothing)
{
    iGroup& root = iStructure::Aquire(rig.network)->AquireInterface(*rig.root);
    Strova::Reference<Menu> menu = NewMenu();
    PopulateContextBrowserForAdd(*menu, root);
    const u32 before = rig.root->GetCount();
    // The empty instrument serves as the group to lose: choosing it makes a group inside the root
    // in a step that one Undo reverts.
    ASSERT_TRUE(Choose(*menu, "Instruments/Morvaine/Empty Instrument"));
    ASSERT_EQ(rig.root->GetCount(), before + 1);
    auto* made = dynamic_cast<Group*>(root.GetFocus());
    ASSERT_NE(made, nullptr);

    // This menu is filled for the new group itself, so the Undo takes away the place where its
    // choices would go and not just a neighbour.
    Strova::Reference<Menu> inside = NewMenu();
    PopulateContextBrowserForAdd(*inside, iStructure::Aquire(rig.network)->AquireInterface(*made));
    rig.network.Undo();
    ASSERT_EQ(rig.root->GetCount(), before);
    // The message is taken, as with the replace menu in the test before, so the two checks after
    // it carry the proof.
    EXPECT_TRUE(Choose(*inside, "FX/Morvaine/Gate"));
    EXPECT_TRUE(catalogue.created.empty()) << "nothing was made for a group that left the patch";
    EXPECT_EQ(made->GetCount(), 0u);
}

TEST_F(Menus, PinMenuConnectsTheChoiceToThePinAndUnknownItemsPassOn)
{
    Reporting& instrument = Report(rig, group, "A", kInstrument, "e", "s");
    Strova::Reference<Menu> menu = NewMenu();
    EXPECT_TRUE(PopulateContextBrowserForPin(*menu, interface, Rig::Out(instrument), true));
    // Only the side facing the pin counts: A's stereo output asks for one stereo input and sets no
    // demand on the choice's outputs.
    EXPECT_EQ(Wanted(*menu), (std::vector<Pins>{{0, 0, 1, 0}}));
    ASSERT_TRUE(Choose(*menu, "acme/Verb"));
    Zove::Module* verb = Find("F1");
    ASSERT_NE(verb, nullptr);
    EXPECT_EQ(Rig::In(*verb).GetSource(), &Rig::Out(instrument));

    RAZ::Object* folder = Entry(*menu, "acme").second;
    Menu* vendor = folder ? SubMenuOf(*folder) : nullptr;
    ASSERT_NE(vendor, nullptr);
    // The stray entry goes into the same vendor submenu that Verb was chosen from, so its message
    // starts from the same menu and differs only in the id it names.
    RAZ::Object& stray = vendor->AddItem(Strova::ArrayViewOfType<const wchar_t>(L"Stray"), 0);
    stray.id = 0xDEAD;
    EXPECT_FALSE(Choose(*menu, "acme/Stray")) << "names no record and no empty group";
    // "F2" is the name the maker would give if this choice made another effect.
    EXPECT_EQ(Find("F2"), nullptr);
}
