// What the user does with pins in a structure view: the background menu's limits, the pin
// menu's channel, wires drawn from pin to pin and disconnecting a group pin.
#include "app/views/structure/tests/structure_fixture.h"
#include "app/ui/drag_manager.h"
#include "quib/instance.h"
#include "strova/glx/desktop.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/menu.h"
#include "strova/glx/window.h"
#include "strova/system/osx/keys.h"
#include "strova/system/osx/osx_app.h"
#include "strova/system/osx/window.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "zove/event_stream.h"
#include "zove/stream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
using namespace Strova;
using Tessaline::StructureView;

using StructureTest::CollectItems;

class StructureGesturesTest : public StructureTest::Fixture
{
protected:
    void MakeView(Tessaline::iGroup& shown)
    {
        group = &shown;
        Create(4);
        Rebuild();
    }
    std::map<std::string, bool> BackgroundMenu()
    {
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        view->PopulateBackgroundMenu(*menu);
        items.clear();
        objects.clear();
        CollectItems(*menu, items, objects);
        return items;
    }
    static u32 Count(Tessaline::Engine::Group& g, const ObjectClass& streamClass)
    {
        u32 n = 0;
        for (auto* p = g.GetOutputs().GetFirst(); p; p = p->GetNext())
            n += p->GetStreamClass().record == &streamClass;
        return n;
    }
    static void OutputsUpTo(Tessaline::Engine::Group& g, const ObjectClass& streamClass, u32 count)
    {
        while (Count(g, streamClass) < count)
            g.AddOutput(&streamClass);
    }
    bool Drag(RAZ::Object& target, Key key, RAZ::Object& dragged, bool& accepted)
    {
        RAZ::Event message(key);
        message.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource),
                              Reference<Strova::Object>(&dragged));
        const bool handled = target.OnMessage(target, message);
        accepted = handled && RAZ::ReadArgument<bool>(message, RAZ::Keys::kAccept, true);
        return handled;
    }
    static void Press(RAZ::Object& item)
    {
        RAZ::MouseDownMsg click(false, false);
        item.Send(click, item);
    }

    std::map<std::string, bool> items;
    std::map<std::string, RAZ::Object*> objects;
};

TEST_F(StructureGesturesTest, OutputLimitsHoldInTheProjectRootOnly)
{
    auto& projectRoot = instance->GetRoot();
    OutputsUpTo(projectRoot, Zove::EventStream::kObjectType, 1);
    OutputsUpTo(projectRoot, Zove::StereoStream::kObjectType, 8);
    MakeView(*group);
    auto menu = BackgroundMenu();
    EXPECT_TRUE(menu.at("Add Event Input"));
    EXPECT_TRUE(menu.at("Add Audio Input"));
    EXPECT_FALSE(menu.at("Add Event Output"));
    EXPECT_FALSE(menu.at("Add Audio Output"));
    ASSERT_EQ(menu.count("Paste"), 1u);

    // A nested group with as many outputs, and with 255 of each, still offers more.
    auto* nested = new (*Strova::Detail::kStandardAllocator)
        Tessaline::Engine::Group(instance->GetNetwork(), 0, 0, 0, 0, Tessaline::Engine::Group::kClass);
    probes.push_back(Reference<Tessaline::Engine::Module>(nested));
    projectRoot.AddModule(*nested);
    view = nullptr;
    MakeView(root->structure->AquireInterface(*nested));
    for (const u32 count : {8u, 255u})
    {
        OutputsUpTo(*nested, Zove::EventStream::kObjectType, count);
        OutputsUpTo(*nested, Zove::StereoStream::kObjectType, count);
        menu = BackgroundMenu();
        EXPECT_TRUE(menu.at("Add Event Output")) << count;
        EXPECT_TRUE(menu.at("Add Audio Output")) << count;
    }
}

TEST_F(StructureGesturesTest, WiresAreDrawnFromPinToPinInEitherDirection)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    MakeView(*group);
    StructureView::Pin& output = *view->sources.at(a.GetOutputs().GetFirst());
    StructureView::Pin& input = *view->destinations.at(b.GetInputs().GetFirst());
    bool accepted = true;
    Drag(output, RAZ::Keys::kDragOver, output, accepted);
    EXPECT_FALSE(accepted) << "a pin onto itself";
    Drag(output, RAZ::Keys::kDragOver, input, accepted);
    EXPECT_TRUE(accepted);

    // The input dragged onto the output: the output still feeds the input.
    EXPECT_TRUE(Drag(output, RAZ::Keys::kDragDrop, input, accepted));
    ASSERT_EQ(a.GetOutputs().GetFirst()->GetDestinations().GetSize(), 1u);
    EXPECT_EQ(a.GetOutputs().GetFirst()->GetDestinations()[0], b.GetInputs().GetFirst());
    EXPECT_EQ(LastStep(), L"Connect Pins");

    // A drag of something else is declined.
    auto other = KitTest::Make<RAZ::Object>();
    EXPECT_FALSE(Drag(input, RAZ::Keys::kDragDrop, *other, accepted));
}

TEST_F(StructureGesturesTest, APressedPinStartsAWireDragUntilTheDragEnds)
{
    auto& a = AddProbe();
    MakeView(*group);
    StructureView::Pin& output = *view->sources.at(a.GetOutputs().GetFirst());
    RAZ::MouseDownMsg press(false, false);
    EXPECT_TRUE(output.OnMessage(output, press));
    EXPECT_TRUE(view->wireClock.IsConnected()) << "the press reached the view";
    EXPECT_TRUE(view->wireDragEnd.IsConnected());
    Strova::Object* cursor = nullptr;
    output.OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<Tessaline::DragManager::CursorFactory>>(),
                                 Tessaline::DragManager::kDragCursor),
                         cursor);
    EXPECT_NE(cursor, nullptr);
    RAZ::Core::desktop->clockSignal.Notify(0.016f);
    EXPECT_TRUE(view->CheckState(Strova::Key("Highlight"))) << "the wire follows the mouse";
    RAZ::Core::desktop->dragEndSignal.Notify(output);
    EXPECT_FALSE(view->wireClock.IsConnected());
    EXPECT_FALSE(view->wireDragEnd.IsConnected());
    EXPECT_FALSE(view->CheckState(Strova::Key("Highlight")));
}

// A module dragged over the view in a window: onto the wire under the mouse, or the background.
TEST_F(StructureGesturesTest, ADroppedModuleGoesOnTheWireUnderTheMouseOrIsAdded)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    ASSERT_TRUE(Engine().AddDestination(*a.GetOutputs().GetFirst(), *b.GetInputs().GetFirst()));
    auto platform = KitTest::Make<System::Detail::NullWindow>();
    auto window = KitTest::Make<RAZ::Window>(*platform, Strova::Detail::gNullObject);
    MakeView(*group);
    view->SetAlignment(RAZ::kPositioningAbsolute, RAZ::kOrientationFit, RAZ::kOrientationFit);
    window->SetContent(*view);
    view->SetSize(RAZ::Size(1200, 900));
    {
        RAZ::Core::Context access;
        RAZ::Core::Object::BringUpToDate(*view);
    }
    ASSERT_EQ(view->connections.size(), 1u);
    const auto ends = view->WireEnds()[0];
    const RAZ::Point middle = Tessaline::WireGeometry::CurvePoint(ends.a, ends.b, Tessaline::WireGeometry::Bend(ends.b.x - ends.a.x, ends.b.y - ends.a.y), 0.5f);
    const RAZ::Point origin = RAZ::GetAbs(*view);
    window->SetMousePosition(RAZ::Point(origin.x + middle.x, origin.y + middle.y));

    // The drag cache publishes what a drag carries when it starts.
    auto* dropped = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork());
    probes.push_back(Reference<Tessaline::Engine::Module>(dropped));
    dropped->AddInput();
    dropped->AddOutput();
    auto source = KitTest::Make<RAZ::Object>();
    auto& slot = RAZ::Detail::AquireDragPayload(*source);
    Get<0>(slot.GetValue()) = Strova::Key(RunTimeTypeIndex<Tessaline::Engine::Module>::value);
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(dropped);
    RAZ::Core::desktop->dragStartSignal.Notify(*source);

    bool accepted = false;
    EXPECT_TRUE(Drag(*view, RAZ::Keys::kDragOver, *source, accepted));
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(view->CheckState(Strova::Key("Highlight")));
    EXPECT_TRUE(Drag(*view, RAZ::Keys::kDragDrop, *source, accepted));
    EXPECT_FALSE(view->CheckState(Strova::Key("Highlight")));
    ASSERT_EQ(dropped->GetParent(), &instance->GetRoot());
    ASSERT_EQ(a.GetOutputs().GetFirst()->GetDestinations().GetSize(), 1u);
    EXPECT_EQ(&a.GetOutputs().GetFirst()->GetDestinations()[0]->GetModule(), dropped) << "between the wire's pins";
    EXPECT_EQ(&b.GetInputs().GetFirst()->GetSource()->GetModule(), dropped);
    RAZ::Core::desktop->dragEndSignal.Notify(*source);

    // Away from every wire, with Shift held: added to the group and left unwired.
    auto* another = new (*Strova::Detail::kStandardAllocator) EngineTest::Probe(instance->GetNetwork());
    probes.push_back(Reference<Tessaline::Engine::Module>(another));
    another->AddInput();
    another->AddOutput();
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(another);
    RAZ::Core::desktop->dragStartSignal.Notify(*source);
    window->SetMousePosition(RAZ::Point(origin.x + 1190, origin.y + 890));
    EXPECT_FALSE(Drag(*view, RAZ::Keys::kDragOver, *source, accepted) && view->CheckState(Strova::Key("Highlight")));
    System::OSX::App::Acquire().m_modifiers = System::kModifierShift;
    EXPECT_TRUE(Drag(*view, RAZ::Keys::kDragDrop, *source, accepted));
    System::OSX::App::Acquire().m_modifiers = 0;
    EXPECT_EQ(another->GetParent(), &instance->GetRoot());
    EXPECT_EQ(another->GetInputs().GetFirst()->GetSource(), nullptr);
    EXPECT_EQ(another->GetOutputs().GetFirst()->GetDestinations().GetSize(), 0u);
    RAZ::Core::desktop->dragEndSignal.Notify(*source);
    view->Detach();
}

TEST_F(StructureGesturesTest, DisconnectRemovesWhatThePinSendsOrItsSource)
{
    auto& a = AddProbe();
    auto& b = AddProbe();
    auto& projectRoot = instance->GetRoot();
    Zove::Core::Pin& in = projectRoot.AddInput(&Zove::StereoStream::kObjectType);
    Zove::Core::Pin& out = projectRoot.AddOutput(&Zove::StereoStream::kObjectType);
    ASSERT_TRUE(projectRoot.AddDestination(in, *a.GetInputs().GetFirst()));
    ASSERT_TRUE(projectRoot.AddDestination(in, *b.GetInputs().GetFirst()));
    ASSERT_TRUE(projectRoot.AddDestination(*a.GetOutputs().GetFirst(), out));

    StructureView::Disconnect(*group, &in);
    EXPECT_EQ(in.GetDestinations().GetSize(), 0u) << "a group input sends: all its destinations go";
    EXPECT_EQ(LastStep(), L"Disconnect");
    StructureView::Disconnect(*group, &out);
    EXPECT_EQ(out.GetSource(), nullptr) << "a group output receives: its one source goes";
    EXPECT_EQ(a.GetOutputs().GetFirst()->GetDestinations().GetSize(), 0u);
}

TEST_F(StructureGesturesTest, ChannelItemsStoreTheirChannel)
{
    auto& projectRoot = instance->GetRoot();
    Zove::Core::Pin* eventInput = nullptr;
    for (auto* p = projectRoot.GetInputs().GetFirst(); p; p = p->GetNext())
        if (p->GetStreamClass().record == &Zove::EventStream::kObjectType) eventInput = p;
    if (!eventInput) eventInput = &projectRoot.AddInput(&Zove::EventStream::kObjectType);
    u32 index = 0;
    for (auto* p = projectRoot.GetInputs().GetFirst(); p != eventInput; p = p->GetNext())
        ++index;
    MakeView(*group);
    ASSERT_LT(index, projectRoot.GetNumInputPort());

    for (const auto& [text, channel] : {std::pair<const char*, u8>{"Channel 16", 16}, {"All", 0}, {"Channel 3", 3}})
    {
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        view->PopulatePinMenu(*menu, *view->sources.at(eventInput));
        items.clear();
        objects.clear();
        CollectItems(*menu, items, objects);
        ASSERT_EQ(objects.count(text), 1u) << text;
        ASSERT_EQ(objects.count("Disconnect"), 1u);
        Press(*objects.at(text));
        EXPECT_EQ(projectRoot.GetInputChannel(index), channel) << text;
    }
}

// With the instance listing MIDI inputs the menu offers "All" and each port; the stored port's
// item shows selected once the port is enabled, and a choice enables it and stores it.
TEST_F(StructureGesturesTest, PortItemsEnableAndStoreTheirPort)
{
    auto& projectRoot = instance->GetRoot();
    Zove::Core::Pin& eventInput = projectRoot.AddInput(&Zove::EventStream::kObjectType);
    u32 index = 0;
    for (auto* p = projectRoot.GetInputs().GetFirst(); p != &eventInput; p = p->GetNext())
        ++index;
    MakeView(*group);
    auto menuOf = [&]()
    {
        Reference<RAZ::Menu> menu = RAZ::Menu::Create();
        view->PopulatePinMenu(*menu, *view->sources.at(&eventInput));
        items.clear();
        objects.clear();
        CollectItems(*menu, items, objects);
        // The channel menu has an "All" too: only the port menu's items.
        if (objects.count("Port"))
        {
            RAZ::Object& folder = *objects.at("Port");
            items.clear();
            objects.clear();
            CollectItems(folder, items, objects);
        }
        return menu;
    };
    auto selected = [&](const char* text) { return objects.at(text)->CheckState(RAZ::Object::kSelected); };
    menuOf();
    EXPECT_EQ(objects.count("Port"), 0u) << "no MIDI inputs listed";

    host->midiPorts[0].Push(Array<wchar_t>(L"Keys"));
    host->midiPorts[0].Push(Array<wchar_t>(L"Drums"));
    Quib::Instance::OnChangeDevices(instance.Get());
    Reference<RAZ::Menu> menu = menuOf();
    ASSERT_EQ(objects.count("Port"), 1u);
    ASSERT_EQ(objects.count("Keys") + objects.count("Drums") + objects.count("All"), 3u);
    EXPECT_TRUE(selected("All")) << "no port stored";
    EXPECT_FALSE(selected("Keys"));

    Press(*objects.at("Keys"));
    EXPECT_EQ(ShellTest::Narrow(projectRoot.GetInputPort(index)), "Keys");
    EXPECT_TRUE(instance->MidiPortEnabled(false, Array<wchar_t>(L"Keys")));
    menu = menuOf();
    EXPECT_TRUE(selected("Keys"));
    EXPECT_FALSE(selected("All"));
    EXPECT_FALSE(selected("Drums"));

    instance->EnableMidiPort(false, Array<wchar_t>(L"Keys"), false);
    menu = menuOf();
    EXPECT_FALSE(selected("Keys")) << "stored but switched off";
    EXPECT_FALSE(selected("All"));
    Press(*objects.at("All"));
    EXPECT_EQ(ShellTest::Narrow(projectRoot.GetInputPort(index)), "All");
    menu = menuOf();
    EXPECT_TRUE(selected("All")) << "a name no port has";
}
} // namespace
