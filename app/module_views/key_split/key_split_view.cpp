/*
 * Shows a key split's layers as rows under a keyboard and turns clicks, drags and drops into
 * changes of the split. OnUpdate rebuilds the rows and the edge map from the split, which stays
 * the source of the data. Hovering over the display picks a drag mode, a press opens a record, and
 * OnDragDisplay then writes the layers worked out by KeySplitRules. While that record is held
 * OnUpdate does nothing, so the rows and edges survive until the drag ends. Selection and
 * instrument changes go through the interface of the parent group, which is looked up afresh by
 * Private::Group.
 */
#include "app/module_views/key_split/key_split_view.h"

#include "app/folders.h"
#include "app/interface/graph_queries.h"
#include "app/interface/insertion.h"
#include "app/interface/layers.h"
#include "app/module_views/view_styles.h"
#include "app/ui/modules/context_browser.h"
#include "app/ui/styles.h"
#include "app/views/colour.h"
#include "app/views/drag_cache.h"
#include "engine/groups/group.h"
#include "strova/core/convert.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "zove/network.h"

#include <algorithm>
#include <cmath>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::s32;
using Strova::u32;
using Strova::u8;
using WText = Strova::Array<wchar_t>;
using LayerWord = Engine::KeySplit::Layer;

// The low key and key count of the shared range when a split drag is pressed. They are static, so
// all views use the same pair; the press in OnMessage sets them before the first OnDragDisplay
// reads them.
s32 KeySplitView::st_lo = 0;
s32 KeySplitView::st_range = 0;

struct KeySplitView::Private
{
    template <class T, class... A> static Strova::Reference<T> Make(A&&... arguments)
    {
        return Strova::Reference<T>(new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...));
    }
    static const RAZ::Style& Child(const RAZ::Style& style, const char* name)
    {
        return *RAZ::Detail::ChildStyle(style, Strova::Key(Strova::ArrayViewOfType<const char>(name, std::strlen(name))));
    }
    static const RAZ::Style& Sheet() { return ModuleViewStyle(Strova::Key("KeySplit")); }
    // The layer takes the dragged value truncated: the field shows it so, not rounded.
    static WText TransposeText(float value) { return Strova::ToWString(s32(value)); }
    static void Place(RAZ::Object& child, RAZ::Object& parent, u8 positioning, u8 x, u8 y)
    {
        child.SetAlignment(positioning, x, y);
        child.SetParent(parent);
    }
    // The callbacks hold a plain reference to the view, so tracking has to end before the view
    // goes; OnDetachWindow does that. A press on the display also ends it, and the mouse up starts
    // it again.
    static void Track(KeySplitView& view)
    {
        RAZ::Detail::BeginMouseTracking(
            *view.display, [&view](const RAZ::Point& p) { view.OnMouseOverDisplay(p); },
            [&view] { view.OnMouseLeaveDisplay(); });
    }
    // Copies the layer words out, giving KeySplitRules a snapshot whose positions equal the layer
    // indices.
    static std::vector<LayerWord> Layers(const KeySplitView& view)
    {
        std::vector<LayerWord> layers;
        for (u32 i = 0; i < view.split.GetNumLayer(); ++i)
            layers.push_back(view.split.GetLayer(i));
        return layers;
    }
    static void SetLayer(KeySplitView& view, u32 index, const LayerWord& layer)
    {
        view.split.SetLayer(index, layer);
    }
    // Walks the linked output pins, so index 0 is the first pin. An index past the last pin gives
    // null, which callers have to check.
    static Zove::Core::Pin* Output(Engine::KeySplit& split, u32 index)
    {
        Zove::Core::Pin* pin = split.GetOutputs().GetFirst();
        while (pin && index--)
            pin = pin->GetNext();
        return pin;
    }
    // The row the clicked object belongs to: walking up to a child of the list.
    static Layer* RowOf(const KeySplitView& view, RAZ::Object& source)
    {
        // The parent test comes before the step up, so a row itself counts as well as anything
        // inside it. An object outside the list gives null, and OnMessage uses that to tell row
        // messages from the rest.
        for (RAZ::Object* at = &source; at && at != &view; at = Up(*at))
            if (&at->GetParent() == view.list.Get()) return dynamic_cast<Layer*>(at);
        return nullptr;
    }
    // True for the target itself and for anything nested in it, so a click on a part of a button
    // still counts as a click on the button.
    static bool Within(RAZ::Object& source, const RAZ::Object& target)
    {
        for (RAZ::Object* at = &source; at; at = Up(*at))
            if (at == &target) return true;
        return false;
    }
    static RAZ::Object* Up(RAZ::Object& object)
    {
        RAZ::Object& parent = object.GetParent();
        // An unlinked object, or one that is its own parent, ends the walk. Without this the loops
        // in RowOf and Within could run forever at the root.
        return object.IsLinked() && &parent != &object ? &parent : nullptr;
    }
    // Brings the options button and panel in line with optionsShown. The panel is made on first
    // use and afterwards only detached and placed again, so hiding it does not lose the object.
    static void ShowOptions(KeySplitView& view, u32 index)
    {
        view.optionsButton->Select(view.optionsShown != 0);
        if (view.optionsShown)
        {
            if (!view.options)
            {
                view.options = new (*Strova::Detail::kStandardAllocator) Options(view);
                view.optionsHeld = Strova::Reference<Options, false>(view.options);
                Place(*view.options, view, 1, 2, 3);
            }
            else if (!view.options->IsLinked())
                Place(*view.options, view, 1, 2, 3);
            // The panel shows the word it is given here but writes through the index, so both have
            // to be set before its OnUpdate.
            view.options->word = view.split.GetLayer(index).Word();
            view.options->index = index;
            view.options->OnUpdate();
        }
        else if (view.options)
            view.options->Detach();
    }
    // The interface of the group the split is in now. "Expand" moves the split up into the
    // parent group while this view stays open, so the group it was made in may be gone.
    static iGroup* Group(KeySplitView& view)
    {
        iGroup* now = AquireParentInterface(view.split);
        // Two nulls count as the same, so a split that stays without a parent group does not reset
        // the listener on each call.
        const bool same = now ? !view.group.IsNull() && view.group.Get() == now : view.group.IsNull();
        if (!same)
        {
            // The old listener goes before the group it listened to is replaced; the new one is
            // made only if there is a group. Callers have to handle a null result.
            view.groupListener.reset();
            view.group = now;
            if (now) view.groupListener.emplace(now->GetSignal(), [&view](u32) { view.Update(); });
        }
        return now;
    }
    static Zove::Network& Network(const KeySplitView& view) { return static_cast<Zove::Network&>(view.split.GetNetwork()); }
    static void Realign(KeySplitView& view) { view.display->Realign(); }
};

Strova::Address KeySplitView::PowerFlagsAddress()
{
    // The address joins the stored type with a name. Storing, querying and removing the flags all
    // use this function, so they cannot drift apart.
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<Strova::Array<u8>>>(), Strova::Key("PowerFlags"));
}

KeySplitView::Layer::Layer(u32 row)
    : index(row),
      item(Private::Make<RAZ::Button>()),
      power(Private::Make<RAZ::Button>()),
      range(Private::Make<RAZ::Range>())
{
    // The row number is fixed when the row is made. Rows are not renumbered when layers come or
    // go; OnUpdate makes new ones instead.
    item->EnableAutoFit(false, true, true);
    RAZ::SetTextClip(*item, 1);
    range->EnableResize(true);
    // The power button sits inside the item, so its clicks also lie within the item. OnMessage
    // therefore tests for the power button before it treats a row click as a selection.
    Private::Place(*power, *item, 1, 2, 1);
    Private::Place(*item, *this, 0, 0, 3);
    Private::Place(*range, *this, 0, 3, 3);
}

KeySplitView::Options::Options(KeySplitView& owner)
    : view(&owner),
      notes(Private::Make<RAZ::Button>(WText(Strova::MakeView(L"Notes")))),
      transposeRow(Private::Make<RAZ::Object>()),
      transpose(Private::Make<RAZ::DragEdit>()),
      controllers(Private::Make<RAZ::Button>(WText(Strova::MakeView(L"Controllers")))),
      programChange(Private::Make<RAZ::Button>(WText(Strova::MakeView(L"Program Change"))))
{
    SetAxis(true, false, false, false);
    const RAZ::Style& style = Private::Child(Private::Sheet(), "Options");
    const RAZ::Style& row = Private::Child(style, "Item");
    SetStyle(style);
    transposeRow->SetStyle(row);
    transpose->SetStyle(Private::Child(row, "Value"));
    RAZ::SetText(*transposeRow, WText(Strova::MakeView(L"Transpose")));
    for (RAZ::Button* button : {notes.Get(), controllers.Get(), programChange.Get()})
        button->SetStyle(Private::Child(style, "Switch"));
    transposeRow->EnableClip(true);
    transpose->SetRange(-36.0f, 36.0f, 0.0f);
    transpose->SetSensitivity(4.0f);
    // Only the way from value to text is replaced; the field's own text parser is handed back
    // unchanged.
    transpose->SetTextConverter(&Private::TransposeText, transpose->textToValue);
    Private::Place(*transpose, *transposeRow, 1, 2, 1);
    for (RAZ::Object* child : {static_cast<RAZ::Object*>(notes.Get()), transposeRow.Get(),
                               static_cast<RAZ::Object*>(controllers.Get()), static_cast<RAZ::Object*>(programChange.Get())})
        Private::Place(*child, *this, 0, 0, 3);
}

KeySplitView::Options::~Options()
{
    // View and panel point at each other without owning through these pointers, so each destructor
    // clears the other's. The comparison keeps a panel from clearing a pointer that already names
    // another one.
    if (view && view->options == this) view->options = nullptr;
}

void KeySplitView::Options::OnUpdate()
{
    // Reads the word left by ShowOptions, not the split, so the panel shows a change only after a
    // new word has been set.
    const LayerWord layer(word);
    notes->Select((layer.flags & Engine::KeySplit::kLayerNotes) != 0);
    // Transpose follows the notes flag: with notes off, the row is shown inactive and the field is
    // disabled, but the stored value is still displayed.
    transposeRow->Activate((layer.flags & Engine::KeySplit::kLayerNotes) != 0);
    transpose->Enable((layer.flags & Engine::KeySplit::kLayerNotes) != 0);
    transpose->SetValue(float(layer.transpose));
    controllers->Select((layer.flags & Engine::KeySplit::kLayerControllers) != 0);
    programChange->Select((layer.flags & Engine::KeySplit::kLayerProgramChange) != 0);
}

bool KeySplitView::Options::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    // The view pointer is null once the view is gone, and the index can be out of range after
    // layers were removed while the panel was open.
    if (!view || index >= view->split.GetNumLayer()) return false;
    const u8 click = RAZ::IsClick(message);
    if (click && !(click & 2))
    {
        u8 bit = 0;
        if (&source == notes.Get()) bit = Engine::KeySplit::kLayerNotes;
        if (&source == controllers.Get()) bit = Engine::KeySplit::kLayerControllers;
        if (&source == programChange.Get()) bit = Engine::KeySplit::kLayerProgramChange;
        if (!bit) return false;
        // The layer is read again from the split, not taken from word, so that only the one flag
        // changes and newer edits to the other fields are kept. The exclusive or turns a set flag
        // off and a clear one on.
        LayerWord layer = view->split.GetLayer(index);
        layer.flags = u8(layer.flags ^ bit);
        view->split.SetLayer(index, layer);
        return true;
    }
    if (&source == transpose.Get() && RAZ::IsTransaction(message) <= RAZ::kTransactionCancel)
    {
        // Only the end of the edit writes to the split. The other stages are swallowed here, so
        // dragging the value changes the field alone and a cancel leaves the layer as it was.
        if (RAZ::IsTransaction(message) == RAZ::kTransactionEnd)
        {
            LayerWord layer = view->split.GetLayer(index);
            // Cut towards zero just as TransposeText does, so the stored value matches the shown
            // one: -2.7 is shown and stored as -2. The field's range of -36 to 36 fits the signed
            // byte.
            layer.transpose = Strova::s8(s32(transpose->GetValue()));
            view->split.SetLayer(index, layer);
        }
        return true;
    }
    return false;
}

KeySplitView::KeySplitView(Engine::KeySplit& owner)
    : Editor(owner, 0),
      split(owner),
      group(AquireParentInterface(owner)),
      header(Private::Make<RAZ::Object>()),
      info(Private::Make<RAZ::Object>()),
      viewport(Private::Make<RAZ::ViewPort>(true, false, true)),
      display(Private::Make<RAZ::Object>()),
      keyboard(Private::Make<Keyboard>()),
      list(Private::Make<RAZ::Object>()),
      addPopup(Private::Make<RAZ::Popup>()),
      optionsButton(Private::Make<RAZ::Button>())
{
    // The same subscription that Private::Group renews when the split moves to another group: a
    // signal from the group asks this view to update.
    if (!group.IsNull()) groupListener.emplace(group->GetSignal(), [this](u32) { Update(); });
    const RAZ::Style& sheet = Private::Sheet();
    const RAZ::Style& head = Private::Child(sheet, "Header");
    const RAZ::Style& infoStyle = Private::Child(head, "Info");
    const RAZ::Style& port = Private::Child(head, "ViewPort");
    const RAZ::Style& listStyle = Private::Child(sheet, "List");
    SetStyle(sheet);
    header->SetStyle(head);
    info->SetStyle(infoStyle);
    optionsButton->SetStyle(Private::Child(infoStyle, "Options"));
    viewport->SetStyle(port);
    keyboard->SetStyle(Private::Child(port, "Keyboard"));
    list->SetStyle(listStyle);
    addPopup->SetStyle(Private::Child(listStyle, "Add"));
    RAZ::SetTextClip(*addPopup, 0);
    RAZ::SetText(*addPopup, WText(Strova::MakeView(L"Add Layer")));

    // The display's x runs over the 128 keys, one unit a key.
    keyboard->EnableMouse(false, false);
    RAZ::SetBounds(*display, Strova::Key("Keys"), RAZ::Size(128.0f, 1.0f), RAZ::Size(128.0f, 1.0f));
    Private::Place(*keyboard, *display, 1, 3, 3);
    viewport->SetContent(*display);
    viewport->GetView().SetView(RAZ::Point(0.0f, 0.0f), RAZ::Size(128.0f, 1.0f));
    list->SetAxis(true, false, false, false);

    Private::Place(*header, *this, 0, 0, 3);
    Private::Place(*optionsButton, *info, 1, 2, 1);
    Private::Place(*info, *header, 0, 0, 3);
    Private::Place(*viewport, *header, 0, 3, 3);
    Private::Place(*list, *this, 0, 3, 3);
    Private::Place(*addPopup, *this, 0, 0, 0);
    SetAxis(true, false, false, false);
    // Turns on the window callbacks that OnAttachWindow and OnDetachWindow rely on to start and
    // end mouse tracking.
    EnableOnAttachDetachWindow(true);
    Update();
    EnableAutoFit(true, true, true);
}

KeySplitView::~KeySplitView()
{
    // The panel may be held elsewhere and outlive the view. Its OnMessage and destructor both test
    // this pointer before they use it.
    if (options) options->view = nullptr;
}

KeySplitView::Layer* KeySplitView::GetRow(u32 index) const
{
    // Matches the index stored in the row, not its place among the children, and gives null if no
    // row has it.
    for (RAZ::Core::Object* at = list->GetFirstChild(); at; at = at->GetNextSibling())
        if (auto* row = dynamic_cast<Layer*>(at); row && row->index == index) return row;
    return nullptr;
}

void KeySplitView::OnAttachWindow()
{
    Editor::OnAttachWindow();
    // Tracking lasts as long as the view is in a window. Detaching undoes the steps in reverse,
    // ending tracking before the base class is told.
    Private::Track(*this);
}

void KeySplitView::OnDetachWindow()
{
    RAZ::Detail::EndMouseTracking(*display);
    Editor::OnDetachWindow();
}

void KeySplitView::OnUpdate()
{
    Editor::OnUpdate();
    // A held record means a drag is under way. Rebuilding now would detach the very row being
    // dragged and replace the edge map, so the rows stay until the record is released.
    if (!record.IsNull()) return;
    edges.clear();
    // Detaching removes the child from the list, so the first child is asked for again each time
    // and the loop ends when none is left.
    while (list->GetFirstChild())
        static_cast<RAZ::Object&>(*list->GetFirstChild()).Detach();
    const RAZ::Style& listStyle = Private::Child(Private::Sheet(), "List");
    const RAZ::Style& itemStyle = Private::Child(listStyle, "Item");
    const u32 count = split.GetNumLayer();
    std::vector<Layer*> rows(count, nullptr);
    for (u32 n = count; n-- > 0;)
    {
        const LayerWord layer = split.GetLayer(n);
        auto* row = new (*Strova::Detail::kStandardAllocator) Layer(n);
        // This reference covers the row until it is linked into the list. The plain pointers in
        // rows are used after the loop, when the list holds the rows.
        Strova::Reference<Layer> held(row);
        rows[n] = row;
        row->item->SetStyle(itemStyle);
        row->power->SetStyle(Private::Child(itemStyle, "Power"));
        row->range->SetStyle(Private::Child(listStyle, "Range"));
        // A row accepts a drag only while a module is being dragged in this network.
        RAZ::SetEventHandler(*row, RAZ::Keys::kDragOver, [this](RAZ::Object&, RAZ::Msg&) -> bool {
            return GetDragModule(Private::Network(*this)) != nullptr;
        });
        // A drop on a row replaces that layer's instrument, while a drop on the view itself adds
        // one through AddInstrument. The captured n stays right because the rows are made anew on
        // each rebuild. The parent is looked up at the drop, since the split may have moved to
        // another group by then.
        RAZ::SetEventHandler(*row, RAZ::Keys::kDragDrop, [this, n](RAZ::Object&, RAZ::Msg&) -> bool {
            Engine::Module* module = GetDragModule(Private::Network(*this));
            iGroup* parent = Private::Group(*this);
            if (module && parent)
            {
                ReplaceLayer(*parent, split, n, module);
                parent->SetFocus(split);
                SetSelectedOutput(*parent, split, Strova::u16(n));
            }
            return true;
        });
        row->SetAlignment(0, 0, 3);
        // Rows are made last first: each goes to the front so they end in layer order.
        if (RAZ::Core::Object* first = list->GetFirstChild())
            row->InsertBefore(static_cast<RAZ::Object&>(*first));
        else
            row->SetParent(*list);
        const bool on = (layer.flags & Engine::KeySplit::kLayerEnabled) != 0;
        row->item->Activate(on);
        row->range->Activate(on);
        row->power->Select(on);
        // The bar uses the same unit as the layer, one per key out of 128, so FromBar can later
        // turn its position and size straight back into a low key and a count.
        row->range->SetRange(128.0f, float(layer.lowKey), float(layer.keyCount));

        const ModuleList destinations = GetDestinationInstruments(split, n);
        std::vector<WText> labels;
        for (Zove::Module* module : destinations)
            labels.push_back(Tessaline::GetLabel(*module, Strova::ArrayViewOfType<const wchar_t>()));
        RAZ::SetText(*row->item, KeySplitRules::DestinationText(labels));
        if (!labels.empty())
        {
            // One instrument lends the row its colour. With several there is no single colour to
            // show, so white is used, as it is when the only destination is not an Engine::Module.
            // A layer without instruments keeps the colour of its style.
            auto* engine = destinations.GetSize() == 1 ? dynamic_cast<Engine::Module*>(destinations[0]) : nullptr;
            ColourObject& colour = engine ? GetColour(*engine) : kColourWhite;
            // The shown bar is drawn apart from its range: it takes the colour too.
            for (RAZ::Object* part : {static_cast<RAZ::Object*>(row->item.Get()), static_cast<RAZ::Object*>(row->power.Get()),
                                      static_cast<RAZ::Object*>(row->range.Get()), &row->range->bar})
                SetColour(*part, colour);
        }
        // AddInstrument leaves the index of a new row here. It is cleared once used, so later
        // rebuilds do not play the entrance again.
        if (entering == s32(n))
        {
            RAZ::Enter(*row, 3);
            entering = -1;
        }
    }
    // Taken after the rows are built and with the current layer words, which DragEdges later uses
    // as its starting point.
    edges = KeySplitRules::CollectEdges(Private::Layers(*this));

    iGroup* parent = Private::Group(*this);
    const u32 selected = parent ? GetSelectedOutput2(*parent, split) : ~0u;
    // Without a parent group the value is ~0u, and a stored selection can also lie past the last
    // layer. Both cases skip this block, so rows is not read out of bounds.
    if (selected != ~0u && selected < count)
    {
        for (Layer* row : rows)
        {
            row->item->Select(false);
            row->range->Select(false);
        }
        rows[selected]->item->Select(true);
        rows[selected]->range->Select(true);
        UpdateDisplay(split.GetLayer(selected).Word());
        Private::ShowOptions(*this, selected);
        Private::Realign(*this);
    }
    // A single layer without an instrument is an empty split, so its row is hidden. The count test
    // also makes rows[0] valid.
    if (count == 1 && GetDestinationInstruments(split, 0).Empty())
    {
        RAZ::Detail::Hide(*rows[0]);
        // An undone first instrument leaves this hidden layer selected: show no range for it.
        RAZ::SetText(*info, WText());
        keyboard->ClearSelection();
    }
}

void KeySplitView::SelectLayer(u32 index)
{
    // Callers pass the index of a row, which can be out of date if layers were removed since the
    // rows were built.
    if (index >= split.GetNumLayer()) return;
    for (RAZ::Core::Object* at = list->GetFirstChild(); at; at = at->GetNextSibling())
        if (auto* row = dynamic_cast<Layer*>(at))
        {
            row->item->Select(row->index == index);
            row->range->Select(row->index == index);
        }
    UpdateDisplay(split.GetLayer(index).Word());
    iGroup* parent = Private::Group(*this);
    // Written only if it differs, so choosing the selected layer again leaves the group untouched.
    if (parent && index != GetSelectedOutput2(*parent, split)) SetSelectedOutput(*parent, split, Strova::u16(index));
    Private::ShowOptions(*this, index);
    Private::Realign(*this);
}

void KeySplitView::UpdateDisplay(u32 word)
{
    const LayerWord layer(word);
    RAZ::SetText(*info, KeySplitRules::RangeText(layer));
    // The old keys are cleared first so that only this layer's range stays marked on the keyboard.
    keyboard->ClearSelection();
    keyboard->Select(layer.lowKey, layer.keyCount);
}

void KeySplitView::OnMouseOverDisplay(const RAZ::Point& point)
{
    // Kept because the press takes its starting position from the last hover, not from the click
    // message.
    hoverX = point.x;
    // Four pixels turned into keys, so the grab zone stays the same size on screen at any zoom. If
    // a pixel covers 0.2 keys, the tolerance is 0.8 keys.
    const float tolerance = 4.0f * viewport->GetView().GetPixelSize().width;
    KeySplitRules::Hover hover = KeySplitRules::HoverAt(Private::Layers(*this), edges, point.x, tolerance);
    dragMode = hover.mode;
    hovered = std::move(hover.layers);
    // The grabbed edges are a copy with the layer words of that moment, which each step of the
    // drag starts from.
    if (hover.mode == KeySplitRules::kEdges) grabbed = std::move(hover.edges);
    display->SetMouseCursor(dragMode == KeySplitRules::kEdges ? 4 : 1);
}

void KeySplitView::OnDragDisplay(s32 x)
{
    std::vector<std::pair<u32, LayerWord>> moved;
    if (dragMode == KeySplitRules::kEdges)
        moved = KeySplitRules::DragEdges(grabbed, x);
    else if (dragMode == KeySplitRules::kSplit)
        moved = KeySplitRules::DragSplit(Private::Layers(*this), hovered, st_lo, st_range, x);
    for (const auto& [index, layer] : moved)
    {
        // A layer can be gone by the time the drag reaches it; the others are still written.
        if (index >= split.GetNumLayer()) continue;
        Private::SetLayer(*this, index, layer);
        // With several edges moving together, the text and keyboard end up showing the last layer
        // moved.
        if (dragMode == KeySplitRules::kEdges) UpdateDisplay(layer.Word());
    }
}

void KeySplitView::PurgeLayers()
{
    iGroup* parent = Private::Group(*this);
    if (!parent) return;
    // Opened before the loop, so that all removals of one purge fall within the same transaction.
    iGroup::Transaction step(*parent, Strova::MakeView(L"Purge Layers"));
    // Goes from the last layer to the first, so removing one does not shift the indices still to
    // be visited.
    for (u32 n = split.GetNumLayer(); n-- > 0;)
    {
        Zove::Core::Pin* pin = Private::Output(split, n);
        // One active destination is enough to keep the layer. A layer without a pin or without
        // connections stays inactive and is removed.
        bool active = false;
        if (pin)
            for (Zove::Core::Pin* destination : pin->GetDestinations())
                if (IsActive(parent->GetGroup(), static_cast<const Zove::Module&>(destination->GetModule()))) active = true;
        if (!active) RemoveLayer(*parent, split, n);
    }
}

void KeySplitView::AddInstrument(Engine::Module& module)
{
    iGroup* parent = Private::Group(*this);
    if (!parent) return;
    // Has to be read before AddLayer, because comparing with it is what tells a new layer from a
    // reused one.
    const u32 before = split.GetNumLayer();
    AddLayer(*parent, split, module);
    // With no layers the subtraction below would wrap round to a huge index.
    if (!split.GetNumLayer()) return;
    // A free layer takes the instrument before a new one is made: select the layer it went to,
    // and let only a new row play its entrance.
    u32 landed = split.GetNumLayer() - 1;
    for (u32 i = 0; i < split.GetNumLayer(); ++i)
        for (Zove::Module* destination : GetDestinationInstruments(split, i))
            if (destination == &module) landed = std::min(landed, i);
    // With 3 layers before, landing in layer 3 means a new row, so entering becomes 3. Landing in
    // layer 1 means a free layer was reused, so it becomes -1.
    entering = landed >= before ? s32(landed) : -1;
    parent->SetFocus(split);
    SetSelectedOutput(*parent, split, Strova::u16(landed));
}

void KeySplitView::FillRowMenu(RAZ::Menu& menu, u32 index)
{
    RAZ::SetEventHandlerVoid(menu.AddItem(Strova::MakeView(L"Remove Layer"), 1), RAZ::Keys::kMouseDown, [this, index] {
        // The group is looked up when the item is chosen, not when the menu is built, since the
        // split can change groups in between.
        if (iGroup* parent = Private::Group(*this)) RemoveLayer(*parent, split, index);
    });
}

bool KeySplitView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    Layer* row = Private::RowOf(*this, source);
    const bool fromRange = row && &source == row->range.Get();
    // Range messages are handled before the general row clicks, which leave out this source.
    if (fromRange && message.key == Strova::Key("Jump"))
    {
        SelectLayer(row->index);
        return true;
    }
    if (fromRange && RAZ::IsTransaction(message) <= RAZ::kTransactionCancel)
    {
        const RAZ::Transaction stage = RAZ::IsTransaction(message);
        if (stage == RAZ::kTransactionBegin)
        {
            // The record is opened before the selection changes, so that an update caused by the
            // selection returns early and the dragged row is not rebuilt.
            record = split.CreateTransaction(Strova::MakeView(L"Edit Layer"));
            SelectLayer(row->index);
        }
        else if (stage == RAZ::kTransactionPerform && row->index < split.GetNumLayer())
        {
            const LayerWord layer = KeySplitRules::FromBar(split.GetLayer(row->index), row->range->position, row->range->view);
            // Writes the whole-key range back to the bar, so it snaps to the keys and shows
            // exactly what the layer receives.
            row->range->SetRange(128.0f, float(layer.lowKey), float(layer.keyCount));
            Private::SetLayer(*this, row->index, layer);
            UpdateDisplay(layer.Word());
            Private::Realign(*this);
        }
        else
            record = Strova::Reference<Zove::Component::Record, false>();
        return true;
    }
    if (&source == display.Get())
    {
        if (const RAZ::Point* delta = RAZ::IsDrag(message))
        {
            // The window gives each drag's delta from the press, in its own pixels: taken
            // through the display's whole scale (its zoom and a frame showing the editor
            // smaller) it is keys, so the edge stays under the pointer.
            OnDragDisplay(s32(dragX + RAZ::GetMouseDrag(*display, *delta).x));
            return true;
        }
        const u8 click = RAZ::IsClick(message);
        if (click && !(click & 2))
        {
            // Hovering would otherwise go on choosing a mode and replace the hovered layers or
            // grabbed edges in the middle of the drag.
            RAZ::Detail::EndMouseTracking(*display);
            dragX = hoverX;
            if (dragMode == KeySplitRules::kEdges)
                record = split.CreateTransaction(Strova::MakeView(L"Edit Layers"));
            else if (dragMode == KeySplitRules::kSplit && !hovered.empty())
            {
                display->SetMouseCursor(0);
                // Asked for before the record is opened, because OnUpdate does nothing while one
                // is held.
                Update();
                // HoverAt only gathers layers with identical ranges, so the first one's range
                // stands for all of them.
                const LayerWord first = split.GetLayer(hovered.front());
                st_lo = first.lowKey;
                st_range = first.keyCount;
                record = split.CreateTransaction(Strova::MakeView(L"Split Layers"));
                // Splits at the pressed key straight away, so a click without any movement already
                // divides the layers.
                OnDragDisplay(s32(dragX));
            }
            // With nothing under the pointer there is nothing to drag, so the mouse is not
            // captured.
            if (dragMode != KeySplitRules::kNone) RAZ::EnableCapture(message, true, true);
            return true;
        }
        if (message.key == RAZ::Keys::kMouseUp)
        {
            // Undoes the press: hovering chooses the mode again, and releasing the record lets the
            // rows be rebuilt.
            Private::Track(*this);
            record = Strova::Reference<Zove::Component::Record, false>();
            return true;
        }
    }
    if (row && !fromRange && RAZ::IsClick(message))
    {
        const u8 click = RAZ::IsClick(message);
        // The row may be older than the split's present layers. The click is used up without
        // touching a layer.
        if (row->index >= split.GetNumLayer()) return true;
        if (Private::Within(source, *row->power))
        {
            if (click & 2)
            {
                Strova::Object* flags = nullptr;
                split.OnQueryObject(PowerFlagsAddress(), flags);
                // Writes the flags only if none are stored yet and the clicked layer is on. The
                // array holds a 1 for each layer, whatever its present state.
                if (!flags && (split.GetLayer(row->index).flags & Engine::KeySplit::kLayerEnabled))
                {
                    Strova::Array<u8> set;
                    for (u32 i = 0; i < split.GetNumLayer(); ++i)
                        set.Push(1);
                    split.OnStoreObject(PowerFlagsAddress(),
                                        Strova::Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator)
                                                                              Strova::ObjectOf<Strova::Array<u8>>(std::move(set))));
                }
            }
            else
            {
                // A plain toggle discards the stored flags before it flips this layer's own
                // enabled bit.
                split.OnRemoveObject(PowerFlagsAddress());
                LayerWord layer = split.GetLayer(row->index);
                layer.flags = u8(layer.flags ^ Engine::KeySplit::kLayerEnabled);
                Private::SetLayer(*this, row->index, layer);
            }
            return true;
        }
        if (click & 2)
        {
            const RAZ::Style* menuStyle = styles ? styles->menu : nullptr;
            // The menu needs both a style and a window to open in. Without them the click is still
            // used up and does not fall through to selecting the layer.
            if (menuStyle && HasWindow())
            {
                Strova::Reference<RAZ::Menu> menu = RAZ::OpenContextMenu(*menuStyle);
                FillRowMenu(*menu, row->index);
            }
            return true;
        }
        SelectLayer(row->index);
        return true;
    }
    if (RAZ::IsClick(message) && &source == optionsButton.Get())
    {
        // Only the state flips here. The panel itself is shown or hidden by ShowOptions when
        // OnUpdate runs.
        optionsShown = u8(optionsShown ^ 1);
        Update();
        return true;
    }
    if (message.key == RAZ::Keys::kDragOver && &source == this)
    {
        Engine::Module* module = GetDragModule(Private::Network(*this));
        // The view takes a drag only if a module is being dragged and the split can accept it as
        // another layer.
        return module && CanAddLayer(split, module);
    }
    if (message.key == RAZ::Keys::kDragDrop && &source == this)
    {
        if (Engine::Module* module = GetDragModule(Private::Network(*this)))
        {
            AddInstrument(*module);
            return true;
        }
    }
    if (message.key == RAZ::Keys::kFocus) return true;
    if (&source == addPopup.Get())
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            // The browser is filled when the popup asks for its menu. A chosen instrument takes
            // the same path as a dropped one, including selection and entrance.
            if (iGroup* parent = Private::Group(*this))
                PopulateContextBrowserForType(*menu, *parent, ContextBrowser::kInstrument,
                                              [this](Engine::Module& module) { AddInstrument(module); });
            return true;
        }
    if (message.key == Strova::Key(PopulateMenu::kMessageKey))
    {
        RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Strova::Key("menu"));
        // A missing context reads as key 0. Menus for a context other than "Actions" go on to the
        // base class.
        if (menu && RAZ::ReadArgument<Strova::Key>(message, Strova::Key("context"), Strova::Key(0u)) == Strova::Key("Actions"))
        {
            RAZ::SetEventHandlerVoid(menu->AddItem(Strova::MakeView(L"Add Layer"), 1), RAZ::Keys::kMouseDown,
                                     [this] { split.AddLayer(); });
            RAZ::SetEventHandlerVoid(menu->AddItem(Strova::MakeView(L"Purge Layers"), 1), RAZ::Keys::kMouseDown,
                                     [this] { PurgeLayers(); });
            return true;
        }
    }
    return Editor::OnMessage(source, message);
}

Strova::Object& CreateKeySplitView(Engine::Module& module)
{
    auto* split = dynamic_cast<Engine::KeySplit*>(&module);
    // A module of another type gets the shared null object instead of a view, so the result is
    // always a valid reference.
    if (!split) return Strova::Detail::gNullObject;
    return *new (*Strova::Detail::kStandardAllocator) KeySplitView(*split);
}
} // namespace Tessaline
