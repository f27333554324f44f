/*
 * Builds the object tree of the structure view and draws its wires. OnPopulate makes the group's
 * pins, lets the nodes recurse through the track tree to place frames and module pins, and then
 * derives the wires from the two pin maps filled on the way. The connections and wires lists run
 * in parallel, and drawing and hit testing both rely on their shared order. Wire ends are measured
 * from the current layout whenever they are needed. The factory at the end wraps the view in a
 * scrolling viewport when its flags ask for one.
 */
#include "app/views/structure/structure_view.h"

#include "strova/glx/animation.h"
#include "strova/glx/desktop.h"
#include "strova/glx/graphic_layer.h"
#include "strova/glx/message.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/gl/graphic.h"
#include "strova/system/gl/renderer.h"
#include "zove/core_module.h"
#include "zove/stream.h"
#include "strova/glx/style_record.h"

#include <cmath>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::Key;
using Strova::Reference;
using Strova::u32;
using Strova::u8;

namespace
{
constexpr Key kHighlight{"Highlight"};
const RAZ::Style& NullStyle() { return *Strova::Detail::NullInstance<RAZ::Style>::instance; }
// The null style is passed as the fallback, so that lookups can be chained through a child the
// style does not define.
const RAZ::Style* Child(const RAZ::Style& style, const char* name)
{
    return style.QueryChildByID(Key(std::string_view(name)), &NullStyle());
}
bool CarriesAudio(const Zove::Core::Pin& pin) { return pin.GetStreamClass().record == &Zove::StereoStream::kObjectType; }
Strova::Address GraphicAddress(Key key)
{
    return Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::System::Graphic>(), key);
}

template <class T> Reference<T> MakeObject()
{
    return Reference<T>(new (*Strova::Detail::kStandardAllocator) T());
}

// The scratch arrays the wire graphics are built in, used in turn.
Strova::Array<RAZ::Point>& NextWorkspace()
{
    // The arrays are shared by all structure views, and a returned one keeps its points until the
    // fourth call after it. The mask picks the slot, so a counter of 5 gives slot 1, and the order
    // holds when the counter wraps.
    static Strova::Array<RAZ::Point> workspaces[4];
    static u32 next = 0;
    Strova::Array<RAZ::Point>& points = workspaces[next++ & 3];
    points.Clear();
    return points;
}

} // namespace

Strova::System::Graphic& StructureView::LineList(const Strova::Array<RAZ::Point>& points)
{
    // The points are viewed as system points without a copy, which needs both types to have the
    // same layout; the assertion stops the build if their sizes differ. In a line list each two
    // points form one segment.
    static_assert(sizeof(RAZ::Point) == sizeof(Strova::System::Point<float>));
    const Strova::ArrayViewOfType<const Strova::System::Point<float>> vertices(
        reinterpret_cast<const Strova::System::Point<float>*>(points.GetData()), points.GetSize());
    return RAZ::Core::desktop->renderer->CreatePrimitives(Strova::System::kPrimitiveLines, vertices, 1, 2.0f);
}

// ---- styles ----

StructureView::CStyle::CStyle(const RAZ::Style& style)
{
    // Parents are fetched before their children, since content is looked up in scroller and the
    // pin styles in inputs and outputs. Index 0 is for events and 1 for audio, as MakePin selects
    // them.
    scroller = Child(style, "Scroller");
    content = Child(*scroller, "content");
    slot = Child(style, "Slot");
    inputs = Child(*slot, "Inputs");
    outputs = Child(*slot, "Outputs");
    inputStyles[0] = Child(*inputs, "Event");
    outputStyles[0] = Child(*outputs, "Event");
    inputStyles[1] = Child(*inputs, "Audio");
    outputStyles[1] = Child(*outputs, "Audio");
}

StructureView::CStyle& StructureView::CStyle::Retrieve(const RAZ::Style& style)
{
    return RAZ::Detail::RetrieveStyleRecord<CStyle>(style);
}

// ---- construction ----

StructureView::StructureView(RootView& rootView, const Configuration& config, iGroup& g)
    : ViewImpl(rootView, config, g)
{
    // Set before the root node is made, because a node with a module creates a Frame, which reads
    // these styles.
    styles = &CStyle::Retrieve(*config.style);
    inputBar = MakeObject<RAZ::Object>();
    outputBar = MakeObject<RAZ::Object>();
    group->Refresh();
    // With a null parent the node neither attaches nor populates itself; OnPopulate does both for
    // the root.
    root = Reference<Node>(new (*Strova::Detail::kStandardAllocator) Node(*this, nullptr, group->GetRootTrack()));
    const RAZ::Size pin = RAZ::Detail::CompiledStyle(*styles->inputStyles[0]).min;
    // Rounded to whole units: a minimum size of 15 by 9 gives 8 and 5. The value is shared by all
    // structure views, so the view constructed last sets it.
    st_pincenter = RAZ::Point(std::round(pin.width * 0.5f), std::round(pin.height * 0.5f));
    SetAxis(config.axis, false, false, false);
    // The pin bars run across the flow, hence the negated axis.
    inputBar->SetAxis(!config.axis, false, false, false);
    outputBar->SetAxis(!config.axis, false, false, false);
    // OnAlign becomes the redraw function of the layer under the empty key, the key it also stores
    // its graphic under.
    RAZ::SetGraphicLayerRedrawFn(*this, RAZ::GraphicLayerRedrawFn(&StructureView::OnAlign), Key());
    SetStyle(*styles->content);
}

StructureView::~StructureView()
{
    // Nothing may rebuild a dying view.
    for (Transition* transition : transitions)
        if (transition)
        {
            // Transitions are marked finished and emptied before Stop below, so they are already
            // spent if stopping reaches them. The list can hold null, which the loop skips.
            transition->finished = true;
            transition->elapsed = 1.0f;
            transition->entries.clear();
        }
    RAZ::Stop(*this, Key());
    // The drag listeners capture this view, so they must leave the desktop's signals before it is
    // gone.
    if (wireClock.IsConnected()) wireClock.GetList()->Detach(wireClock);
    if (wireDragEnd.IsConnected()) wireDragEnd.GetList()->Detach(wireDragEnd);
    inputBar->Detach();
    outputBar->Detach();
    // The nodes point back to this view, so the tree is let go while the view's members still
    // exist.
    root = nullptr;
}

StructureView::Frame::Frame(StructureView& owner, Engine::Module& module)
    : ViewImpl::Frame(owner, module, RAZ::kOrientationCenter)
{
    inputRow = MakeObject<RAZ::Object>();
    outputRow = MakeObject<RAZ::Object>();
    SetStyle(*owner.styles->slot);
    inputRow->SetStyle(*owner.styles->inputs);
    outputRow->SetStyle(*owner.styles->outputs);
    // Both pin rows lie across the flow axis, like the bars of the group's own pins.
    for (RAZ::Object* row : {inputRow.Get(), outputRow.Get()})
    {
        row->SetAxis(!owner.configuration.axis, false, false, false);
        row->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    }
    inputRow->SetParent(*this);
    inputRow->SendBottom();
    outputRow->SetParent(*this);
}

ViewImpl::Frame& StructureView::OnCreateFrame(Engine::Module& module)
{
    // The new frame has no parent yet; the Node constructor attaches it.
    return *new (*Strova::Detail::kStandardAllocator) Frame(*this, module);
}

void StructureView::OnDetachWindow() { RAZ::Stop(*this, Key()); }

// ---- population ----

StructureView::Pin::Pin(StructureView& owner, Zove::Core::Pin& shown, bool source)
    : view(&owner), pin(&shown), isSource(source)
{
    // Lets AsPin tell pins from other objects that arrive in a message.
    m_class = &kPinClass;
}

StructureView::Pin& StructureView::MakePin(RAZ::Object& row, Zove::Core::Pin& pin, bool isSource)
{
    // The maps hold plain pointers and do not keep the pin objects alive, so they must be cleared
    // whenever the rows are rebuilt.
    Pin* made = new (*Strova::Detail::kStandardAllocator) Pin(*this, pin, isSource);
    (isSource ? sources : destinations)[&pin] = made;
    // Inside a group its own inputs send: they take the look of a module's outputs.
    const bool audio = CarriesAudio(pin);
    // The flag isSource picks the map, while this picks the look. The group's own audio output is
    // a destination here, and as it is not an input it takes the second input style.
    const bool looksLikeOutput = &pin.GetModule() == &group->GetGroup() ? pin.IsInput() : !pin.IsInput();
    made->SetStyle(*(looksLikeOutput ? styles->outputStyles : styles->inputStyles)[audio ? 1 : 0]);
    made->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    made->SetParent(row);
    return *made;
}

void StructureView::MakeModulePins(Frame& frame)
{
    // A frame can be reused from an earlier build, so its old pins are removed first or they would
    // appear twice.
    frame.inputRow->Clear();
    frame.outputRow->Clear();
    for (Zove::Core::Pin* pin = frame.module->GetInputs().GetFirst(); pin; pin = pin->GetNext())
        MakePin(*frame.inputRow, *pin, false);
    for (Zove::Core::Pin* pin = frame.module->GetOutputs().GetFirst(); pin; pin = pin->GetNext())
        MakePin(*frame.outputRow, *pin, true);
}

RAZ::Object& StructureView::OnPopulate()
{
    // The maps still point at the pin objects of the previous build, so they are emptied before
    // those are cleared away; MakePin fills them again during this call.
    destinations.clear();
    sources.clear();
    group->Refresh();
    inputBar->Clear();
    outputBar->Clear();
    Engine::Group& engineGroup = group->GetGroup();
    for (Zove::Core::Pin* pin = engineGroup.GetInputs().GetFirst(); pin; pin = pin->GetNext())
        MakePin(*inputBar, *pin, true);
    for (Zove::Core::Pin* pin = engineGroup.GetOutputs().GetFirst(); pin; pin = pin->GetNext())
        MakePin(*outputBar, *pin, false);

    // The parts are attached in flow order: input bar, track tree, output bar.
    inputBar->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    inputBar->SetParent(*this);
    root->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    root->SetParent(*this);
    group->Refresh();
    // The root node outlives rebuilds, so its track is read again after the refresh instead of
    // keeping a pointer from an earlier build.
    root->track = &group->GetRootTrack();
    root->Populate(group->GetRootTrack());
    outputBar->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
    outputBar->SetParent(*this);

    // Wires come last because both maps must be complete, including the pins the nodes have just
    // made.
    connections.clear();
    wires.clear();
    for (auto& [pin, object] : sources)
        for (Zove::Core::Pin* connected : pin->GetDestinations())
        {
            const auto at = destinations.find(connected);
            // A destination with no pin object in this view has nowhere to end a wire and is
            // skipped.
            if (at == destinations.end()) continue;
            // Both lists grow together, so one index names the same wire in each. A source feeding
            // two pins yields two entries with the same first pin. The cast is needed because the
            // maps are keyed by const pointers, while edits need the pins mutable.
            connections.emplace_back(const_cast<Zove::Core::Pin*>(pin), connected);
            wires.emplace_back(object, at->second);
        }
    return *root;
}

StructureView::Node::Node(StructureView& owner, RAZ::Object* parent, iTrack& shown) : view(&owner), track(&shown)
{
    childRow = MakeObject<RAZ::Object>();
    SetAxis(owner.configuration.axis, false, false, false);
    SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    if (parent) SetParent(*parent);
    if (Engine::Module* module = shown.GetModule())
    {
        // An existing frame of the module is used again and a new one is made only when none is
        // found. The cast relies on this view's frames being StructureView::Frame, the type
        // OnCreateFrame makes.
        ViewImpl::Frame* found = owner.FindFrame(module);
        auto& frame = static_cast<StructureView::Frame&>(found ? *found : owner.OnCreateFrame(*module));
        frame.Update();
        frame.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
        frame.SetParent(*this);
        frame.SendBottom();
        owner.MakeModulePins(frame);
    }
    // Child nodes populate themselves here, so creating one node builds its whole subtree.
    if (parent) Populate(shown);
}

StructureView::Node::~Node() = default;

void StructureView::Node::Populate(iTrack& shown)
{
    const bool across = !view->configuration.axis;
    // The root node is populated again on each rebuild, so children from the last pass are dropped
    // first.
    childRow->Clear();
    childRow->SetAxis(across, false, true, false);
    if (!shown.GetBranches().tracks.empty())
    {
        childRow->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        childRow->SetParent(*this);
        // The result of new is not kept, because each node attaches itself to the row passed as
        // its parent.
        for (const auto& child : shown.GetBranches().tracks)
            new (*Strova::Detail::kStandardAllocator) Node(*view, childRow.Get(), *child);
    }
    else
        childRow->Detach();
    // The merger row is made anew on each pass and stays null when nothing merges, whereas the
    // child row is kept and only detached when there are no branches.
    if (!mergerRow.IsNull()) mergerRow->Detach();
    mergerRow = nullptr;
    if (!shown.GetMerged().tracks.empty())
    {
        mergerRow = MakeObject<RAZ::Object>();
        mergerRow->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationCenter);
        mergerRow->SetParent(*this);
        mergerRow->SetAxis(across, false, true, false);
        for (const auto& merger : shown.GetMerged().tracks)
            new (*Strova::Detail::kStandardAllocator) Node(*view, mergerRow.Get(), *merger);
    }
}

// ---- wires ----

RAZ::Point StructureView::PinCentre(const RAZ::Object& pin) const
{
    // The offset is the same for each kind of pin. With a shared centre of (8, 5), a pin at (100,
    // 40) has its wire end at (108, 45).
    const RAZ::Point at = RAZ::GetAbs(*this, pin);
    return RAZ::Point(at.x + st_pincenter.x, at.y + st_pincenter.y);
}

std::vector<WireGeometry::Ends> StructureView::WireEnds() const
{
    std::vector<WireGeometry::Ends> ends;
    ends.reserve(wires.size());
    for (const auto& [source, destination] : wires)
        ends.push_back({PinCentre(*source), PinCentre(*destination)});
    return ends;
}

Strova::System::Graphic& StructureView::OnAlign(RAZ::Object& object)
{
    // The cast holds because the constructor registers this function on a StructureView only.
    auto& view = static_cast<StructureView&>(object);
    Strova::Array<RAZ::Point>& points = NextWorkspace();
    for (const WireGeometry::Ends& ends : view.WireEnds())
        AddWire(points, ends.a, ends.b);
    Strova::System::Graphic& graphic = LineList(points);
    // The reference stored in the view keeps the graphic alive after this function returns it.
    view.OnStoreObject(GraphicAddress(Key()), Reference<Strova::Object>(&graphic));
    return graphic;
}

StructureView::Connection* StructureView::LookupWire(StructureView& view)
{
    const std::vector<WireGeometry::Ends> ends = view.WireEnds();
    const Strova::s32 at = WireGeometry::Lookup(ends.data(), u32(ends.size()), RAZ::GetMousePosition(view));
    // The pointer leads into connections and is valid only until OnPopulate rebuilds that list.
    return at < 0 ? nullptr : &view.connections[size_t(at)];
}

void StructureView::ShowHighlight(StructureView& view, Strova::System::Graphic& graphic)
{
    view.OnStoreObject(GraphicAddress(kHighlight), Reference<Strova::Object>(&graphic));
    view.SetState(kHighlight, 0);
}

void StructureView::OnFocus(const ViewImpl::Frame& frame, bool focused)
{
    // Losing focus never scrolls, and neither does a view that is not inside a viewport.
    if (!focused) return;
    RAZ::ViewPort* viewport = RAZ::FindContainingViewPort(*this);
    if (!viewport) return;
    const RAZ::Rect r = RAZ::GetAbsRect(*this, frame);
    // Horizontal and vertical extents are revealed separately, both measured relative to this
    // view.
    viewport->Reveal(false, r.origin.x, r.size.width, 32.0f, true);
    viewport->Reveal(true, r.origin.y, r.size.height, 32.0f, true);
}

// ---- factories ----

Reference<RAZ::Object> View::CreateStructure(RootView& rootView, iGroup& group, const RAZ::Style& style, u8 flags)
{
    ViewImpl::Configuration config;
    config.frameDataIndex = flags;
    config.axis = (flags & 1) != 0;
    config.fullFrames = (flags & 4) != 0;
    config.context = kViewContextStructure;
    config.style = &style;
    config.frameStyle = Child(style, "Frame");
    Reference<StructureView> view(new (*Strova::Detail::kStandardAllocator) StructureView(rootView, config, group));
    // Both bits of 0x0A are needed for a viewport: flags of 0x0B give one, with the axis set by
    // the lowest bit, while 0x02 returns the bare view.
    if ((flags & 0x0A) != 0x0A) return Reference<RAZ::Object>(view.Get());
    Reference<RAZ::ViewPort> viewport(new (*Strova::Detail::kStandardAllocator) RAZ::ViewPort(false, false, true));
    viewport->EnableDragDropAutoScroll(true);
    RAZ::SetStyle(*viewport, *view->styles->scroller);
    viewport->SetContent(*view);
    viewport->FlipScrollAxis(!config.axis);
    // Stays null for a view returned without a viewport, so code that uses it has to test it.
    view->viewportView = &viewport->GetView();
    return Reference<RAZ::Object>(viewport.Get());
}
} // namespace Tessaline
