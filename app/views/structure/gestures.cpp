/*
 * Turns mouse input on the structure view and its pins into graph edits, drag feedback and context
 * menus. A press on a pin travels as a message carrying the core pin to the view, which starts a
 * wire drag; the drop then arrives at another pin object, which makes the connection. Module drags
 * are answered by the pin or by the background, where a wire under the mouse is preferred to a
 * plain add. Drag-over only tests and highlights, and the graph changes on drop. The wire drag
 * lives in two listeners on the desktop's signals, which must be detached when the drag ends or
 * the view dies.
 */
#include "app/interface/clipboard.h"
#include "app/interface/graph_queries.h"
#include "app/interface/insertion.h"
#include "app/interface/layers.h"
#include "app/interface/removal.h"
#include "app/ui/drag_manager.h"
#include "app/ui/modules/context_browser.h"
#include "app/ui/shell/file_browser.h"
#include "app/views/drag_cache.h"
#include "app/views/structure/structure_view.h"
#include "quib/instance.h"
#include "strova/core/convert.h"
#include "strova/glx/desktop.h"
#include "strova/glx/menu.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/osx/keys.h"
#include "zove/event_stream.h"
#include "zove/stream.h"

#include <string>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Strova::Reference;
using Strova::u32;
using WView = Strova::ArrayViewOfType<const wchar_t>;

namespace
{
// The same key is defined in structure_view.cpp, where ShowHighlight stores the graphic and sets
// the state; the two must stay equal or RemoveHighlight would clear nothing.
constexpr Key kHighlight{"Highlight"};
// A pressed pin asks the view for a wire drag; the pressed pin rides under the empty key.
constexpr Key kPinPress{"PinPress"};
using PressedPin = Strova::ObjectOf<Zove::Core::Pin*>;
// Both the storing side in Pin::OnMessage and the querying side in StructureView::OnMessage build
// their address here, so the static_cast to PressedPin after the query matches the stored type.
Strova::Address PressedPinAddress() { return Strova::Address(Strova::Data::Detail::TypeIndexOf<PressedPin>(), Key()); }
// The root group's outputs: one event output, eight audio; elsewhere up to 256 of each.
constexpr u32 kRootEventOutputs = 1, kRootAudioOutputs = 8, kGroupOutputs = 256;

// Stream classes are compared by the identity of their record, so a pin of another class than
// StereoStream counts as an event pin.
bool CarriesAudio(const Zove::Core::Pin& pin) { return pin.GetStreamClass().record == &Zove::StereoStream::kObjectType; }

Strova::Address GraphicAddress(Key key)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::System::Graphic>(), key);
}

// The action runs on mouse down. A disabled item is still added, so the menu keeps its shape.
RAZ::Object& Item(RAZ::Menu& menu, const wchar_t* text, bool enabled, const Strova::FnOfType<void()>& action)
{
    RAZ::Object& item = menu.AddItem(WView(text), 0);
    RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, action);
    if (!enabled) RAZ::Enable(item, false);
    return item;
}

// Asks the target's window first, then the network the group belongs to; null means that no module
// is being dragged.
Engine::Module* DragModule(RAZ::Object& target, iGroup& group)
{
    if (target.HasWindow())
        if (Engine::Module* module = GetDragModule(target.GetWindow())) return module;
    return GetDragModule(group.GetStructure().GetNetwork());
}

// Accepts null and recognises a pin by its class record, which works because the Pin constructor
// sets m_class to kPinClass.
StructureView::Pin* AsPin(RAZ::Object* object)
{
    return object && &object->GetClass() == &kPinClass ? static_cast<StructureView::Pin*>(object) : nullptr;
}
} // namespace

// The group's own pins are seen from the inside, which turns their direction round: the group's
// input feeds the modules and sends, while a module's input receives.
bool StructureView::Sends(const Zove::Core::Pin& pin) const
{
    return &pin.GetModule() == &group->GetGroup() ? pin.IsInput() : !pin.IsInput();
}

// ---- the background ----

void StructureView::PopulateBackgroundMenu(RAZ::Menu& menu)
{
    iGroup& g = *group;
    Engine::Group& engineGroup = g.GetGroup();
    menu.AddSeparator();
    // The menu actions capture the group by reference, so it must still exist when an item is
    // chosen.
    Item(menu, L"Paste", CanPaste(), [&g] { Paste(g); });
    menu.AddSeparator();
    Item(menu, L"Add Event Input", true, [&engineGroup] { engineGroup.AddInput(&Zove::EventStream::kObjectType); });
    Item(menu, L"Add Audio Input", true, [&engineGroup] { engineGroup.AddInput(&Zove::StereoStream::kObjectType); });
    u32 events = 0, audio = 0;
    // Existing outputs are counted by kind to enable the add items. In the root group with one
    // event output and seven audio outputs, 1 < 1 disables the event item and 7 < 8 leaves the
    // audio item enabled.
    for (Zove::Core::Pin* pin = engineGroup.GetOutputs().GetFirst(); pin; pin = pin->GetNext())
        ++(CarriesAudio(*pin) ? audio : events);
    const bool projectRoot = &engineGroup == &g.GetStructure().GetRoot();
    Item(menu, L"Add Event Output", events < (projectRoot ? kRootEventOutputs : kGroupOutputs),
         [&engineGroup] { engineGroup.AddOutput(&Zove::EventStream::kObjectType); });
    Item(menu, L"Add Audio Output", audio < (projectRoot ? kRootAudioOutputs : kGroupOutputs),
         [&engineGroup] { engineGroup.AddOutput(&Zove::StereoStream::kObjectType); });
}

// Undoes both halves of ShowHighlight, the stored graphic and the state.
void StructureView::RemoveHighlight()
{
    OnRemoveObject(GraphicAddress(kHighlight));
    ClearState(kHighlight);
}

bool StructureView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == kPinPress)
    {
        Strova::Object* found = nullptr;
        message.OnQueryObject(PressedPinAddress(), found);
        Zove::Core::Pin* pin = found ? static_cast<PressedPin*>(found)->GetValue() : nullptr;
        Pin* pressed = AsPin(&source);
        // When the message's source is not itself a pin object, the core pin carried by the
        // message leads to one through the maps. The destination map is read last, so its entry
        // wins if both have one.
        if (!pressed && pin)
        {
            if (auto at = sources.find(pin); at != sources.end()) pressed = at->second;
            if (auto at = destinations.find(pin); at != destinations.end()) pressed = at->second;
        }
        if (pressed) StartWireDrag(*pressed);
        return pressed != nullptr;
    }
    const u8 click = RAZ::IsClick(message);
    if (click & 2)
    {
        Reference<RAZ::Menu> menu = OpenContextMenu();
        PopulateContextBrowserForAdd(*menu, *group);
        PopulateBackgroundMenu(*menu);
        return true;
    }
    if (message.key == RAZ::Keys::kDragLeave)
    {
        RemoveHighlight();
        return true;
    }
    if (message.key == RAZ::Keys::kDragOver)
    {
        if (Engine::Module* module = DragModule(*this, *group))
        {
            {
                // Wire ends are measured from the laid-out pin objects, so the layout is brought
                // up to date before the lookup. The inner block ends the context before the wires
                // are read.
                RAZ::Core::Context access;
                RAZ::Core::Object::BringUpToDate(*this);
            }
            Connection* wire = LookupWire(*this);
            if (wire && CanInsertBetween(*wire->first, *wire->second, *module))
            {
                Strova::Array<RAZ::Point> points;
                // LookupWire returns a pointer into connections, so the subtraction gives its
                // index, and WireEnds uses the same order: a pointer to connections[3] selects
                // ends[3].
                const WireGeometry::Ends ends = WireEnds()[size_t(wire - connections.data())];
                AddWire(points, ends.a, ends.b);
                ShowHighlight(*this, LineList(points));
                RAZ::AllowEvent(message, true);
                return true;
            }
            // The mouse may have just left a wire that was highlighted, so the old highlight goes
            // before the base class decides about the drag.
            RemoveHighlight();
        }
        return ViewImpl::OnMessage(source, message);
    }
    if (message.key == RAZ::Keys::kDragDrop)
    {
        RemoveHighlight();
        if (Engine::Module* module = DragModule(*this, *group))
        {
            // A drop on a wire puts the module between that wire's two pins; elsewhere it is added
            // to the group, and holding Shift turns the last argument of Add from true to false.
            if (Connection* wire = LookupWire(*this))
                InsertBetween(*group, *wire->first, *wire->second, *module);
            else
                Add(*group, *module, !(Strova::System::GetModifierKeys() & Strova::System::kModifierShift));
        }
        return true;
    }
    return ViewImpl::OnMessage(source, message);
}

// ---- wiring ----

RAZ::Object& StructureView::Pin::GetCursor() { return *Strova::Detail::NullInstance<RAZ::Object>::instance; }

void StructureView::StartWireDrag(Pin& pressed)
{
    Zove::Core::Pin* pin = pressed.pin;
    // The listener captures the core pin and looks its object up on each tick, because a rebuild
    // during the drag replaces the pin objects and would leave a captured object pointer dangling.
    wireClock = [this, pin](float) {
        auto at = destinations.find(pin);
        Pin* object = at != destinations.end() ? at->second : nullptr;
        if (!object)
            if (auto from = sources.find(pin); from != sources.end()) object = from->second;
        // The wire runs from the pin's current centre to the mouse. A pin that is in neither map
        // after a rebuild has no start point, so the highlight is removed instead.
        if (object)
        {
            Strova::Array<RAZ::Point> points;
            AddWire(points, PinCentre(*object), RAZ::GetMousePosition(*this));
            ShowHighlight(*this, LineList(points));
        }
        else
            RemoveHighlight();
        Realign();
    };
    // Ends the drag by taking both listeners off the desktop, itself included; otherwise the clock
    // would go on drawing the wire.
    wireDragEnd = [this](RAZ::Object&) {
        RemoveHighlight();
        // Leaving from inside the listener's own call is safe: the signal walks a snapshot.
        if (wireClock.IsConnected()) wireClock.GetList()->Detach(wireClock);
        if (wireDragEnd.IsConnected()) wireDragEnd.GetList()->Detach(wireDragEnd);
    };
    using CursorFactory = DragManager::CursorFactory;
    // The cursor factory is stored on the pressed pin before the drag starts, under the key the
    // drag manager defines for it.
    pressed.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<CursorFactory>>(),
                                          DragManager::kDragCursor),
                          Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                        Strova::ObjectOf<CursorFactory>(CursorFactory(&Pin::GetCursor))));
    pressed.StartDrag(1, 1);
    // Both listeners are members of the view, which lets the destructor detach them if the view
    // goes away in the middle of a drag.
    RAZ::Core::desktop->dragEndSignal.Append(wireDragEnd);
    RAZ::Core::desktop->clockSignal.Append(wireClock);
}

bool StructureView::Pin::OnMessage(RAZ::Object&, RAZ::Msg& message)
{
    iGroup& group = *view->group;
    const Engine::Group& engineGroup = group.GetGroup();
    if (const u8 click = RAZ::IsClick(message))
    {
        if (click & 2)
        {
            view->OpenPinMenu(*this);
            return true;
        }
        // The pin does not start the wire itself: it emits the press with its core pin attached,
        // and the view's OnMessage starts the drag.
        RAZ::Event press(kPinPress);
        press.OnStoreObject(PressedPinAddress(),
                            Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) PressedPin(pin)));
        Emit(press);
        return true;
    }
    const bool over = message.key == RAZ::Keys::kDragOver;
    if (!over && message.key != RAZ::Keys::kDragDrop) return false;
    // A dragged module is handled before a dragged pin, so the wire code below runs only when no
    // module is found.
    if (Engine::Module* module = DragModule(*this, group))
    {
        if (over)
        {
            // The side follows the direction of flow: a module goes after a pin that sends and
            // before one that receives. The drop below makes the same choice.
            const bool can = isSource ? CanInsertAfter(engineGroup, *pin, *module) : CanInsertBefore(engineGroup, *pin, *module);
            RAZ::AllowEvent(message, can);
            return can;
        }
        if (isSource)
            Tessaline::InsertAfter(group, *pin, *module);
        else
            Tessaline::InsertBefore(group, *pin, *module);
        return true;
    }
    Pin* dragged = AsPin(RAZ::IsDragDrop(message, message.key));
    if (!dragged) return false;
    if (over)
    {
        // A pin cannot be dropped on itself, and the check comes before CanConnect sees the pair.
        const bool can = dragged != this && CanConnect(engineGroup, *dragged->pin, *pin);
        RAZ::AllowEvent(message, can);
        return can;
    }
    iGroup::Transaction transaction(group, WView(L"Connect Pins"));
    // A wire may be drawn from either end, so the roles come from Sends and not from the drag
    // direction. Dragging from a module's input onto another module's output makes the drop target
    // the source and the dragged pin the destination.
    Zove::Core::Pin* source = view->Sends(*dragged->pin) ? dragged->pin : pin;
    Zove::Core::Pin* destination = source == dragged->pin ? pin : dragged->pin;
    group.GetGroup().AddDestination(*source, *destination);
    return true;
}

// ---- the pin menu ----

namespace
{
// The instance's MIDI input ports, when it lists any: "All", then one item per port; the
// choice is enabled on the instance and becomes the input's port.
void AddPortMenu(RAZ::Menu& menu, Engine::Root& projectRoot, u32 index)
{
    auto* instance = dynamic_cast<Quib::Instance*>(&projectRoot.GetInstance());
    if (!instance) return;
    const auto& ports = instance->GetMidiPorts(false);
    if (!ports.GetSize()) return;
    RAZ::Menu& choices = menu.AddSubMenu(WView(L"Port"), 0);
    const Strova::Array<wchar_t>& current = projectRoot.GetInputPort(index);
    // A negative index means that the input's current port is not in the list, and then "All" is
    // marked. A listed port is marked only while it is enabled on the instance, so with a listed
    // but disabled port no item is marked.
    const Strova::s32 listed = ports.Search(current);
    auto add = [&](const Strova::Array<wchar_t>& text, bool selected)
    {
        RAZ::Object& item = RAZ::AddMenuOption(choices, text.GetView(), selected);
        // The text is captured by value because the array passed in for "All" is a temporary that
        // is gone long before the item is clicked.
        RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown,
                                 [instance, &projectRoot, index, text]
                                 {
                                     instance->EnableMidiPort(false, text, true);
                                     projectRoot.SetInputPort(index, text);
                                 });
    };
    add(Strova::Array<wchar_t>(L"All"), listed < 0);
    choices.AddSeparator();
    for (u32 i = 0; i < ports.GetSize(); ++i)
        add(ports.GetKey(i), Strova::s32(i) == listed && instance->MidiPortEnabled(false, current));
}
} // namespace

void StructureView::PopulatePinMenu(RAZ::Menu& menu, Pin& shown)
{
    iGroup& g = *group;
    Zove::Core::Pin* pin = shown.pin;
    Engine::Group& engineGroup = g.GetGroup();
    // Port and channel belong to the project's own event inputs, so audio pins, module pins and
    // the pins of nested groups skip this part.
    if (engineGroup.Is<Engine::Root>() && !CarriesAudio(*pin) && &pin->GetModule() == &engineGroup && pin->IsInput())
    {
        auto& projectRoot = static_cast<Engine::Root&>(engineGroup);
        u32 index = 0;
        // The index is the pin's place among all the group's inputs, audio ones included: the
        // third input gets index 2. An index beyond the root's input ports gets neither menu.
        for (Zove::Core::Pin* p = engineGroup.GetInputs().GetFirst(); p && p != pin; p = p->GetNext())
            ++index;
        if (index < projectRoot.GetNumInputPort())
        {
            AddPortMenu(menu, projectRoot, index);
            RAZ::Menu& channels = menu.AddSubMenu(WView(L"Channel"), 0);
            const u32 current = projectRoot.GetInputChannel(index);
            // Channel 0 stands for "All" and 1 to 16 are stored as shown, so the item "Channel 10"
            // stores 10. The value always fits the cast to u8.
            for (u32 channel = 0; channel <= 16; ++channel)
            {
                const std::wstring text = channel == 0 ? L"All" : L"Channel " + std::to_wstring(channel);
                RAZ::Object& item = RAZ::AddMenuOption(channels, WView(text.c_str(), u32(text.size())), channel == current);
                RAZ::SetEventHandlerVoid(item, RAZ::Keys::kMouseDown, [&projectRoot, index, channel] {
                    projectRoot.SetInputChannel(index, Strova::u8(channel));
                });
                if (channel == 0) channels.AddSeparator();
            }
            menu.AddSeparator();
        }
    }
    RAZ::Menu& insert = menu.AddSubMenu(WView(L"Insert"), 0);
    PopulateContextBrowserForPin(insert, g, *pin, shown.isSource);
    menu.AddSeparator();
    Item(menu, L"Disconnect", true, [&g, pin] { Disconnect(g, pin); });
    // Unlike the background items, this one is left out rather than disabled when it does not
    // apply.
    if (CanRemovePin(engineGroup, *pin)) Item(menu, L"Remove", true, [&g, pin] { RemovePin(g, *pin); });
}

void StructureView::OpenPinMenu(Pin& pin)
{
    Reference<RAZ::Menu> menu = OpenContextMenu();
    PopulatePinMenu(*menu, pin);
}

void StructureView::Disconnect(iGroup& group, Zove::Core::Pin* pin)
{
    iGroup::Transaction transaction(group, WView(L"Disconnect"));
    // Being static, this has no view to ask and repeats the rule of Sends. The two must agree, or
    // the pin would be cleared on the wrong side.
    const bool sends = &pin->GetModule() == &group.GetGroup() ? pin->IsInput() : !pin->IsInput();
    if (sends)
        group.GetGroup().RemoveDestinations(*pin);
    else
        group.GetGroup().RemoveSource(*pin);
}
} // namespace Tessaline
