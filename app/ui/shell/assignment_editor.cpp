/*
 * Lists a root module's parameters as tree rows and edits the MIDI or host source assigned to
 * each. OnUpdate rebuilds the rows, the parameter listeners and the source map from the manager;
 * OnClock asks for that when the network's or manager's change counter moves. Controller messages,
 * footer buttons, typed numbers and removal requests end in the manager's Assign or Unassign, with
 * selectedAddress as the target shared by learning, numbering and clearing. Selecting a row sends
 * messages back into OnMessage, so the updating flag and lastSource must be handled in the order
 * shown.
 */
#include "app/ui/shell/assignment_editor_impl.h"
#include "app/ui/presses.h"

#include "app/ui/hints.h"
#include "app/ui/styles.h"
#include "app/utilities.h"
#include "strova/core/convert.h"
#include "strova/core/object_of.h"
#include "strova/glx/behaviour.h"
#include "strova/glx/core_object.h"
#include "strova/glx/desktop.h"
#include "strova/glx/log.h"
#include "strova/glx/scenes.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/build_kind.h"
#include "strova/system/osx/keys.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <string>

namespace Tessaline
{
using namespace Strova;
using Engine::ParamAddress;
using Node = RAZ::Tree::Node;
using WText = AssignmentEditorImpl::WText;
using Source = AssignmentEditorImpl::Source;

const ObjectClass AssignmentEditor::kObjectType(&RAZ::Object::kObjectType, &RunTimeTypeIndex<AssignmentEditor>::value,
                                                "Tessaline::AssignmentEditor", Key("Tessaline::AssignmentEditor"));

AssignmentEditor::AssignmentEditor() { m_class = &kObjectType; }

namespace
{
using Manager = Engine::AssignmentManager;

// The shared null instance lets callers hold a style reference without testing for null.
const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }

// A product style, or the null style before the product sheet is made.
const RAZ::Style& Styled(const RAZ::Style* Styles::*member)
{
    // Both the sheet and its member may be null, and either case ends in the null style.
    const RAZ::Style* chosen = styles ? styles->*member : nullptr;
    return chosen ? *chosen : NullStyle();
}
const RAZ::Style& ChildOf(const RAZ::Style& style, const char* child)
{
    return *style.QueryChildByID(Key(std::string_view(child)), &NullStyle());
}

WText Wide(const wchar_t* text) { return WText(MakeView(text)); }
WText Join(ArrayViewOfType<const wchar_t> prefix, u32 number)
{
    WText joined(prefix);
    for (wchar_t c : std::to_wstring(number))
        joined.Push(c);
    return joined;
}

// With an empty key, the type index alone names the slot, so a node has one address per stored
// type.
Address ValueAt(u32 typeIndex) { return Address(typeIndex, Key()); }

// The cast is unchecked: an object must be stored under the index of its own type, as MarkNode and
// OnUpdate do. The result is null if the query leaves found untouched.
template <class T> T* Stored(const Data::Dynamic& store, u32 typeIndex)
{
    Strova::Object* found = nullptr;
    store.OnQueryObject(ValueAt(typeIndex), found);
    return static_cast<T*>(found);
}

// Wraps the kind in an object because nodes store objects, not plain values. GetNodeType reads it
// back through the same type index.
void MarkNode(Node& node, AssignmentNodeType type)
{
    node.OnStoreObject(ValueAt(GetAssignmentNodeTypeIndex()),
                       Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) ObjectOf<AssignmentNodeType>(type)));
}

bool IsMsg(const RAZ::Msg& message, u32 key) { return message.key == Key(key); }

// The located parameter's identity: its value slot, one per parameter of a live set.
const void* Identity(const Engine::ParamRef& ref) { return ref.IsNull() ? nullptr : &ref.GetStorage().values[ref.GetIndex()]; }
} // namespace

Reference<AssignmentEditor> AssignmentEditor::Create(Engine::AssignmentManager& manager, HintFile& hints)
{
    return Reference<AssignmentEditor>(new (*Strova::Detail::kStandardAllocator) AssignmentEditorImpl(manager, hints));
}

// Both seen counters start one behind the current values, so the first OnClock finds a difference
// and fills the list. Host automation needs a nonzero application type and at least one host
// parameter; it decides which footer is built.
AssignmentEditorImpl::AssignmentEditorImpl(Manager& owner, HintFile& hints)
    : manager(owner), hostAutomation(System::kApplicationType != 0 && owner.GetNumParameter() != 0),
      seenNetworkChanges(owner.GetRoot().GetNetwork().changeCounter - 1),
      networkChanges(&owner.GetRoot().GetNetwork().changeCounter), seenManagerChanges(owner.GetChangeCounter() - 1),
      midiButton(Wide(L"MIDI")), autoButton(Wide(L"AUTO")), learnButton(Wide(L"Learn")), resetButton(Wide(L"Reset")),
      assignButton(Wide(L"Assign")), clearButton(Wide(L"Clear")), selectedAddress(&ParamAddress::Null())
{
    SetFlow(RAZ::kFlowY);

    headerRow.SetStyle(Styled(&Styles::browserHeader));
    templatePopup.SetStyle(Styled(&Styles::browserPopup));
    templatePopup.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    filterButton.SetStyle(Styled(&Styles::browserFilter));
    filterButton.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    SetHint(filterButton, hints, Key("AsgnFilt"));
    templatePopup.SetParent(headerRow);
    filterButton.SetParent(headerRow);
    // In the editor's column the first orientation runs down it: the rows keep their height and
    // span the width, and the list takes what is left.
    headerRow.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    headerRow.SetParent(*this);

    tree.SetStyle(Styled(&Styles::browserList));
    MarkNode(tree.GetRoot(), kAssignmentRootNode);
    // The root node carries the module itself beside its kind, under the module's type index.
    tree.GetRoot().OnStoreObject(ValueAt(Data::Detail::TypeIndexOf<Zove::Module>()),
                                 Reference<Strova::Object>(&GetRootModule()));
    RAZ::Detail::BeginForwarding(*this, tree, RAZ::Keys::kKeyDown);
    tree.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    tree.SetParent(*this);

    footerRow.SetStyle(Styled(&Styles::browserFooter));
    const RAZ::Style& tab = Styled(&Styles::footerTab);
    midiButton.SetStyle(ChildOf(tab, "left"));
    autoButton.SetStyle(ChildOf(tab, "right"));
    for (RAZ::Button* button : {&learnButton, &resetButton, &assignButton, &clearButton})
        button->SetStyle(Styled(&Styles::footerButton));
    footerSpacer.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    // With host automation, OnUpdate adds Learn or Assign, and then Clear, according to the view.
    // Without it the footer is fixed here, since OnUpdate leaves it alone.
    if (hostAutomation)
    {
        midiButton.SetParent(footerRow);
        autoButton.SetParent(footerRow);
        footerSpacer.SetParent(footerRow);
    }
    else
    {
        learnButton.SetParent(footerRow);
        footerSpacer.SetParent(footerRow);
        clearButton.SetParent(footerRow);
    }
    footerRow.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    footerRow.SetParent(*this);

    EnableOnAttachDetachWindow(true);
    EnableOnClock(true);
}

// The MIDI and parameter callbacks capture this, so they are disconnected before any member is
// destroyed. The learn button's flash is stopped while the button still exists.
AssignmentEditorImpl::~AssignmentEditorImpl()
{
    RAZ::Stop(learnButton, Key());
    midiListener.Leave();
    paramListeners.clear();
    tree.Clear();
}

// -- selection --

void AssignmentEditorImpl::Select(const ParamAddress& address)
{
    // The old selection goes first, so that one row at most is selected afterwards. The address is
    // stored even when no row matches, for instance when the filter hides the parameter.
    tree.SelectNone();
    selectedAddress = const_cast<ParamAddress*>(&address);
    for (Node* row = tree.GetRoot().GetFirst(); row; row = row->GetNext())
    {
        const ParamAddress* stored = GetNodeAddress(*row);
        if (GetNodeType(*row) != kAssignmentParameterNode || !stored || !(*stored == address)) continue;
        // Selecting and revealing can run message handlers, so the row is held until both calls
        // are done.
        Reference<RAZ::Object> keep(row);
        row->Select(false);
        row->Reveal(true);
        break;
    }
    Update();
}

// Points at the shared null address instead of a null pointer, so selectedAddress can be
// dereferenced at any time. Resolves is the test for a usable selection.
void AssignmentEditorImpl::Deselect() { selectedAddress = &ParamAddress::Null(); }

void AssignmentEditorImpl::SetView(Type type)
{
    // Asking for the current view again returns before StopLearning, so it does not interrupt a
    // learning run.
    if (type == view) return;
    view = type;
    StopLearning();
    Update();
}

void AssignmentEditorImpl::SelectNext()
{
    // Works on a reference of its own, since GetNextParam replaces the address and Select then
    // replaces selectedAddress. At the end of the set the selection stays where it is.
    Reference<ParamAddress, false> address = selectedAddress;
    if (GetNextParam(address)) Select(*address);
}

// Finds the address's key in its own parameter set and moves to the following index, without
// crossing into another set. In a set of three, index 1 leads to 2, and index 2 returns false. On
// false the caller's address is unchanged.
bool AssignmentEditorImpl::GetNextParam(Reference<ParamAddress, false>& address) const
{
    Zove::Param::Component* set = address->LocateParameterSet(GetRootModule());
    if (!set) return false;
    const Zove::Param::Allocation& storage = set->GetStorage();
    for (u32 i = 0; i < storage.GetCount(); ++i)
        if (storage.keys[i] == address->GetParameterKey())
        {
            if (i + 1 >= storage.GetCount()) return false;
            address = ParamAddress::Create(GetRootModule(), *set, i + 1);
            return true;
        }
    return false;
}

void AssignmentEditorImpl::OnEditParam(Zove::Param::Notification notification, u32 index, Zove::Param::Component& set)
{
    // Only the start of an edit selects the parameter; the notifications that follow during the
    // same gesture would repeat the selection for nothing.
    if (notification != Zove::Param::kBegin) return;
    Reference<ParamAddress, false> address = ParamAddress::Create(GetRootModule(), set, index);
    Select(*address);
}

// -- learning --

void AssignmentEditorImpl::StopLearning()
{
    learning = false;
    RAZ::Stop(learnButton, Key());
}

void AssignmentEditorImpl::StartMidiLearn(bool continuous)
{
    learning = true;
    learnContinuous = continuous;
    // The flash shows that learning is on, and it runs under the empty key that StopLearning uses
    // to end it.
    RAZ::Play(learnButton, Key(), RAZ::CreateFlash(learnButton, RAZ::Object::kSelected, 1.0f));
    // Forgets the last controller, so the knob moved just before learning began can be learned at
    // once.
    lastSource = 0xFFFFFFFFu;
}

// While learning with a valid selection, assigns the moved controller to it; otherwise selects the
// parameter that the controller already drives. The message holds the status in its low byte and
// the controller number in the next: 0x4007B2 is a control change on channel index 2, controller
// 7. The controller's value, here 0x40, is not read.
void AssignmentEditorImpl::OnMidiMsg(u32 message)
{
    if (((message >> 4) & 0xF) != 0xB) return;
    const Source source(static_cast<u8>(message & 0xF), static_cast<u8>((message >> 8) & 0x7F));
    // One turn of a knob sends many messages with the same source; without this test a continuous
    // run would give that knob to one parameter after another.
    if (source.key == lastSource) return;
    lastSource = source.key;
    // Messages arrive outside the frame pass.
    RAZ::Core::Context access;
    const bool valid = Resolves(*selectedAddress);
    if (!learning || !valid)
    {
        if (const Manager::Assignment* assigned = manager.GetDestination(Manager::kMidi, source))
        {
            Reference<ParamAddress, false> address = assigned->address;
            Select(*address);
        }
        return;
    }
    // A reference of its own keeps the address alive while Assign and SelectNext run, as the
    // latter replaces selectedAddress.
    Reference<ParamAddress, false> address = selectedAddress;
    manager.Assign(source, *address);
    SelectNext();
    // Selecting made every controller new again: one turn of this knob is learned once.
    lastSource = source.key;
    // The selection has moved on in both modes; a single learn differs only in stopping here.
    if (!learnContinuous) StopLearning();
}

// Keeps an existing host number and otherwise picks one: 0 for an empty table, else one above the
// last entry's. If the manager rejects that, the lowest free number is searched for. With four
// parameters and 0, 1 and 3 taken, a rejected 4 leads to 2.
void AssignmentEditorImpl::AssignAutomationID(bool advance)
{
    if (!Resolves(*selectedAddress)) return;
    Reference<ParamAddress, false> address = selectedAddress;
    if (manager.GetSource(Manager::kHost, *address))
    {
        if (advance) SelectNext();
        return;
    }
    const Manager::Table& table = manager.GetAssignments(Manager::kHost);
    u8 number = table.Empty() ? 0 : static_cast<u8>(Source(table.GetLast().key).GetNumber() + 1);
    if (!manager.IsValid(Source(number)))
    {
        const u32 count = manager.GetNumParameter();
        u32 free = 0;
        // The test on free + 1 ends the search at count - 1 even when the numbers before it are
        // all taken.
        while (free + 1 < count && table.Search(Source(static_cast<u8>(free)).key) >= 0)
            ++free;
        number = static_cast<u8>(free);
    }
    manager.Assign(Source(number), *address);
    if (advance) SelectNext();
}

// -- state --

void AssignmentEditorImpl::Encode(Data::Encoder& encoder) const
{
    // The view fills bit 0 and the filter bit 1, so the host view with the filter on is written as
    // 3.
    encoder.Append(static_cast<u8>((view & 1) | (filterButton.CheckState(RAZ::Object::kSelected) ? 2 : 0)));
}

void AssignmentEditorImpl::Decode(Data::Decoder& decoder)
{
    const u8 state = decoder.Read<u8>();
    view = static_cast<Type>(state & 1);
    // Both bits are restored before Update, because the rebuild reads the view and the filter
    // button's state. A byte of 2 gives the MIDI view, filtered.
    RAZ::Select(filterButton, (state & 2) != 0);
    Update();
}

// -- the list --

u8 AssignmentEditorImpl::GetNodeType(const Node& node)
{
    // Headings and the placeholder row are not marked, so they give 0 and fail the tests for
    // parameter rows.
    const auto* kind = Stored<ObjectOf<AssignmentNodeType>>(node, GetAssignmentNodeTypeIndex());
    return kind ? static_cast<u8>(kind->value) : 0;
}

ParamAddress* AssignmentEditorImpl::GetNodeAddress(const Node& node)
{
    return Stored<ParamAddress>(node, Data::Detail::TypeIndexOf<ParamAddress>());
}

void AssignmentEditorImpl::OnClock(float)
{
    // The counters are compared for inequality, not order, so wrapping past the largest value does
    // no harm.
    if (*networkChanges == seenNetworkChanges && manager.GetChangeCounter() == seenManagerChanges) return;
    // The counters are taken before Update, so a change made while the list is rebuilt shows up as
    // a new difference on the next clock.
    seenNetworkChanges = *networkChanges;
    seenManagerChanges = manager.GetChangeCounter();
    Update();
}

void AssignmentEditorImpl::OnAttachWindow()
{
    // The callback is set before the listener is attached. If the network is of another type or
    // has no input module, the listener stays unattached and the rest of the editor works without
    // MIDI.
    midiListener = [this](unsigned int message) { OnMidiMsg(message); };
    auto* network = dynamic_cast<Zove::Network*>(&GetRootModule().GetNetwork());
    if (Zove::Module* input = network ? Zove::RetrieveModule(*network) : nullptr)
        static_cast<Zove::ExtIn*>(input)->AttachMidiListener(midiListener);
}

void AssignmentEditorImpl::OnDetachWindow()
{
    // Learning cannot finish without the listener, so it ends here together with its flash.
    StopLearning();
    midiListener.Leave();
}

// Rebuilds everything shown: the sources of the current view first, since each row looks up its
// number there, then the rows, the selection and the footer. Old rows are dropped, so node
// pointers must not be kept across an update; addresses can be.
void AssignmentEditorImpl::OnUpdate()
{
    RAZ::Log(Debug::LogType(0), "AssignmentEditorImpl::OnUpdate");
    RAZ::SetText(templatePopup, GetTemplateLabel());
    Engine::Module& root = GetRootModule();

    sources.clear();
    // Keyed by value slot, so a row finds its source by the parameter that an address leads to.
    // Assignments that locate no parameter are left out, which also keeps null out of the map.
    for (const auto& item : manager.GetAssignments(view))
        if (const void* id = Identity(item.value.address->Locate(root))) sources[id] = Source(item.key);

    // Clearing and selecting rows below may send selection messages; while this is set, OnMessage
    // swallows them and selectedAddress survives the rebuild.
    updating = true;
    Node& top = tree.GetRoot();
    top.Clear();
    paramListeners.clear();
    const bool filtered = filterButton.CheckState(RAZ::Object::kSelected);
    bool any = false;
    // Headings: parameter key to the text of the heading put before it.
    Sequence<u32, ArrayViewOfType<const wchar_t>> headings;
    root.OnGetProperty2(Address(Data::Detail::TypeIndexOf<Sequence<u32, ArrayViewOfType<const wchar_t>>>(), Key()), &headings);
    for (const auto& [set, name] : GetParameterSets(root))
    {
        // A separate allocation keeps the connected listener at a fixed address while the vector
        // grows. In the record the set is declared before the listener, so the listener is
        // destroyed first and its set outlives the connection.
        auto entry = std::make_unique<ParamListener>();
        entry->set = set;
        entry->listener = [this, set = set](Zove::Param::Notification n, unsigned int index) { OnEditParam(n, index, *set); };
        entry->listener.Connect(set->signal);
        paramListeners.push_back(std::move(entry));
        const Zove::Param::Allocation& storage = set->GetStorage();
        for (u32 i = 0; i < storage.GetCount(); ++i)
        {
            Reference<ParamAddress, false> address = ParamAddress::Create(root, *set, i);
            // An address that locates nothing gives a null identity, which is not in the map, so
            // the parameter counts as unassigned.
            const auto found = sources.find(Identity(address->Locate(root)));
            // The filter lists only the parameters assigned in this view, without headings.
            if (filtered && found == sources.end()) continue;
            if (!filtered)
                if (const ArrayViewOfType<const wchar_t>* heading = headings.SearchValue(storage.keys[i].value))
                {
                    Node& section = top.AddNode();
                    section.header->SetStyle(Styled(&Styles::browserSection));
                    RAZ::SetTextClip(*section.header, RAZ::Text::Clip(0));
                    RAZ::SetText(*section.header, WText(*heading));
                    section.Open(false, true);
                }
            Node& row = top.AddNode();
            const Zove::Param::Properties& properties = storage.GetProperties(i);
            RAZ::SetText(*row.header, properties.GetName());
            // A parameter with flag bit 0 clear is marked as disabled but still gets a row and an
            // address.
            if ((properties.GetFlags() & 1) == 0) row.header->SetState(Key("disabled"), -1);
            if (found != sources.end())
            {
                // The mask keeps the index within the two prefixes. The number goes into a text
                // part of its own, "assignment", beside the parameter's name.
                RAZ::SetText(*row.header, Join(kPrefix[found->second.GetType() & 1], found->second.GetNumber()), Key("assignment"));
                row.header->SetStyle(Styled(&Styles::browserAssignedItem));
            }
            else
                row.header->SetStyle(Styled(&Styles::browserItem));
            // Selection, opening and removal all look for this kind and address; a row without
            // both is not treated as a parameter.
            MarkNode(row, kAssignmentParameterNode);
            row.OnStoreObject(ValueAt(Data::Detail::TypeIndexOf<ParamAddress>()), Reference<Strova::Object>(address.Get()));
            any = true;
        }
    }
    // The placeholder has neither kind nor address, so it cannot become the selected parameter.
    if (!any)
    {
        Node& placeholder = top.AddNode();
        placeholder.header->SetStyle(Styled(&Styles::browserItemDisabled));
        RAZ::SetTextClip(*placeholder.header, RAZ::Text::Clip(0));
        RAZ::SetText(*placeholder.header, Wide(filtered ? L"No Assignments" : L"No Parameters"));
    }

    bool matched = false;
    // The rows are new, so the selected one is found again by comparing addresses. Headings have
    // no address and are passed over.
    if (Resolves(*selectedAddress))
        for (Node* row = top.GetFirst(); row && !matched; row = row->GetNext())
            if (const ParamAddress* stored = GetNodeAddress(*row); stored && *stored == *selectedAddress)
            {
                // lastSource is put back after selecting, so a rebuild in the middle of a knob's
                // turn does not make that knob count as new.
                const u32 kept = lastSource;
                row->Select(false);
                lastSource = kept;
                matched = true;
            }
    // Without the filter, a missing row means the parameter is no longer listed, so it is
    // forgotten. With it, the parameter may just be unassigned: a continuous learn must keep such
    // a target although it has no row.
    if (!matched && !filtered) Deselect();

    if (hostAutomation)
    {
        const bool midi = view == Manager::kMidi;
        RAZ::Select(midiButton, midi);
        RAZ::Select(autoButton, !midi);
        // All three are taken out first and the needed ones added again, so that Clear comes after
        // Learn or Assign whichever view was shown before.
        for (RAZ::Button* button : {&learnButton, &assignButton, &clearButton})
            button->SetParent(*Strova::Detail::NullInstance<RAZ::Object>::instance);
        (midi ? learnButton : assignButton).SetParent(footerRow);
        clearButton.SetParent(footerRow);
    }
    updating = false;
}

// -- messages --

void AssignmentEditorImpl::StartEdit(Node& row, ParamAddress& address)
{
    // The field starts with the bare number, without the prefix, or empty if the parameter has no
    // source in this view.
    WText text;
    if (const void* id = Identity(address.Locate(GetRootModule())); sources.count(id))
        for (wchar_t c : std::to_wstring(sources[id].GetNumber()))
            text.Push(c);
    const RAZ::Style& style = ChildOf(Styled(&Styles::browserAssignedItem), "TextEdit");
    // Keeps the address alive for the callback, even if a rebuild drops the row while the field is
    // open.
    Reference<ParamAddress, false> kept(&address);
    // The field lives in the editor's own tree: holding the editor from it would keep the
    // editor, and the field's focus, past its owner and its manager, so that an edit ending
    // later (the focus moving anywhere) would assign through a manager that is gone.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    RAZ::TextEdit& editor = RAZ::Detail::BeginTextEdit(
        *row.header, style, text.GetView(),
        FnOfType<void(const WText&)>([self, kept](const WText& typed) {
            RAZ::Object* alive = self.Get();
            if (alive == Strova::Detail::NullInstance<RAZ::Object>::instance) return;
            static_cast<AssignmentEditorImpl&>(*alive).OnEditDone(typed, *kept);
        }),
        FnOfType<void(const WText&)>([](const WText&) {}), FnOfType<void()>([] {}));
    editor.SetAlignment(1, RAZ::kOrientationFar, RAZ::kOrientationCenter);
}

// Numbers outside 0 to 127 change nothing. The host view accepts 0, while the MIDI view ignores
// it. A new MIDI number goes to channel index 0: with controller 7 on channel index 5, typing 8
// assigns controller 8 on index 0.
void AssignmentEditorImpl::OnEditDone(const WText& text, ParamAddress& address)
{
    const s32 n = ToInt(text.GetView());
    if (n < 0 || n > 127) return;
    // The editor shows the number alone: left as it was, the source keeps its MIDI channel.
    if (const auto held = sources.find(Identity(address.Locate(GetRootModule())));
        held != sources.end() && held->second.GetNumber() == n)
        return;
    if (view == Manager::kHost)
        manager.Assign(Source(static_cast<u8>(n)), address);
    else if (n != 0)
        manager.Assign(Source(0, static_cast<u8>(n)), address);
}

// Handles the tree's row messages first, then the template pop-up, then mouse presses. Returning
// true marks a message as handled; false leaves it to others, as for opening a heading.
bool AssignmentEditorImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (IsMsg(message, RAZ::NodeSelectMsg::kMessageKey) && message.Is<RAZ::NodeSelectMsg>())
    {
        if (updating) return true;
        Node& row = static_cast<RAZ::NodeSelectMsg&>(message).Arg1();
        if (GetNodeType(row) == kAssignmentParameterNode)
            if (ParamAddress* address = GetNodeAddress(row))
            {
                // The tree selects the row itself: selecting it again here would drop the
                // other rows of a selection made with Shift, which Backspace acts on.
                Deselect();
                // The reference shares the row's own address object, so the selection stays valid
                // after the row is gone. Resetting lastSource lets the knob just used be learned
                // for this row too.
                selectedAddress = address;
                lastSource = 0xFFFFFFFFu;
            }
        return true;
    }
    // Deselecting a parameter row is consumed but leaves selectedAddress alone, so the target of
    // learning stays until another is chosen.
    if (IsMsg(message, RAZ::NodeDeselectMsg::kMessageKey) && message.Is<RAZ::NodeDeselectMsg>())
        return updating || GetNodeType(static_cast<RAZ::NodeDeselectMsg&>(message).Arg1()) == kAssignmentParameterNode;
    if (IsMsg(message, RAZ::NodeCloseMsg::kMessageKey)) return true;
    if (IsMsg(message, RAZ::NodeOpenMsg::kMessageKey) && message.Is<RAZ::NodeOpenMsg>())
    {
        Node& row = static_cast<RAZ::NodeOpenMsg&>(message).Arg1();
        ParamAddress* address = GetNodeAddress(row);
        if (GetNodeType(row) != kAssignmentParameterNode || !address) return false;
        // A row has nothing to open: only its number editor.
        static_cast<RAZ::NodeOpenMsg&>(message).Arg2() = false;
        StartEdit(row, *address);
        return true;
    }
    if (IsMsg(message, RAZ::NodeRequestRemove::kMessageKey) && message.Is<RAZ::NodeRequestRemove>())
    {
        Node& row = static_cast<RAZ::NodeRequestRemove&>(message).Arg1();
        if (ParamAddress* address = GetNodeAddress(row); address && GetNodeType(row) == kAssignmentParameterNode)
        {
            // Removal takes away the source in the current view, not the parameter. The request is
            // consumed even when there is nothing to unassign.
            const auto found = sources.find(Identity(address->Locate(GetRootModule())));
            if (found != sources.end()) manager.Unassign(found->second);
        }
        return true;
    }
    // GetPopupMenu is asked only for messages from the template pop-up; other sources give null
    // here and go on to the press handling.
    if (RAZ::Menu* menu = &source == &templatePopup ? RAZ::GetPopupMenu(message) : nullptr)
    {
        FillTemplateMenu(*menu);
        return true;
    }
    if (message.key != RAZ::Keys::kMouseDown) return false;
    // A right press is no click on the buttons.
    if (!IsLeftPress(message)) return true;
    if (&source == &filterButton)
    {
        RAZ::Select(filterButton, !filterButton.CheckState(RAZ::Object::kSelected));
        Update();
    }
    else if (&source == &midiButton)
        SetView(Manager::kMidi);
    else if (&source == &autoButton)
        SetView(Manager::kHost);
    else if (&source == &learnButton)
    {
        if (learning)
            StopLearning();
        else
            StartMidiLearn(true);
    }
    else if (&source == &assignButton)
        AssignAutomationID(true);
    else if (&source == &clearButton)
    {
        if (System::GetModifierKeys() & System::kModifierShift)
        {
            // The keys are copied first, because Unassign changes the table that the loop would be
            // walking.
            std::vector<u32> keys;
            for (const auto& item : manager.GetAssignments(view))
                keys.push_back(item.key);
            for (u32 key : keys)
                manager.Unassign(Source(key));
        }
        else if (Resolves(*selectedAddress))
        {
            // Clears the selected parameter, then selects the next one in its set that has a
            // source, so repeated clicks work down the assigned rows. With indices 1 and 4
            // assigned, clearing 1 selects 4. If none follows, the selection stays.
            Reference<ParamAddress, false> address = selectedAddress;
            if (const Source* assigned = manager.GetSource(view, *address)) manager.Unassign(*assigned);
            while (GetNextParam(address))
                if (manager.GetSource(view, *address))
                {
                    Select(*address);
                    break;
                }
        }
    }
    // A left press that matches no button is consumed as well.
    return true;
}
} // namespace Tessaline
