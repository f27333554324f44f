/*
 * Builds the crossfade's editor and keeps it in step with its module. The constructor creates,
 * styles and nests the parts, then asks for an update; OnUpdate reads the grid, the channel
 * sources and the curve from the module into them. OnMessage goes the other way and turns knob
 * drags and menu choices into edits of the module. Two listeners, one on the module's metadata and
 * one on the parent group, bring changes back as further updates, and each update first looks up
 * the parent group again because the module may have moved.
 */
#include "app/module_views/xfade/xfade_view.h"

#include "app/folders.h"
#include "app/interface/mergers.h"
#include "app/module_views/menu_steps.h"
#include "app/module_views/parent_group.h"
#include "app/module_views/view_styles.h"
#include "app/views/colour.h"
#include "app/views/view_functions.h"
#include "engine/groups/crossfade.h"
#include "engine/groups/group.h"
#include "strova/core/convert.h"
#include "strova/glx/custom_drawable.h"
#include "strova/glx/geometry.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::u32;
using WText = Strova::Array<wchar_t>;

namespace
{
template <class T, class... A> Strova::Reference<T> Make(A&&... arguments)
{
    return Strova::Reference<T>(new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...));
}
const RAZ::Style& Child(const RAZ::Style& style, Strova::Key key) { return *RAZ::Detail::ChildStyle(style, key); }
WText Text(const wchar_t* text) { return WText(Strova::MakeView(text)); }
} // namespace

// The inner bracket reduces to -t(1 - t), so y is h * t * (1 - c(1 - t)). With h = 40, c = 1 and t
// = 1/3 the terms are -2/9 - 2/3 = -8/9, and y is 40 - 35.56 = 4.44.
XfadeView::Curve XfadeView::CurveLine(float c, RAZ::Size size, bool mirrored)
{
    Curve line;
    const float w = size.width, h = size.height;
    float t = 0.0f;
    // The step is 1/15, so that sixteen points run from t = 0 to t = 1 with both ends included. It
    // must change together with kCurvePoints.
    for (u32 k = 0; k < kCurvePoints; ++k, t += 0.06666667f)
    {
        const float y = h + h * ((((1.0f - t) - (1.0f + t) * (1.0f - t)) * c) - (1.0f - t));
        line[k] = RAZ::Point(mirrored ? w - w * t : w * t, y);
    }
    return line;
}

// The entry 0x0000000200000003 has 3 in its low half and 2 in its high half and reads "3 * 2".
WText XfadeView::GridText(Strova::u64 grid)
{
    WText text = Strova::ToWString(u32(grid & 0xFFFFFFFFu));
    text.Push(Strova::MakeView(kBy));
    text.Push(Strova::ToWString(u32(grid >> 32)).GetView());
    return text;
}

XfadeView::XfadeView(Engine::Xfade& owner)
    : Editor(owner, 0),
      xfade(owner),
      group(nullptr),
      // Cached out of the window while the module is edited elsewhere: one waiting update.
      listener(owner.GetMetaData().GetSignal(), [this](u32) { UpdateFromNotice(); }),
      leftColumn(Make<RAZ::Object>()),
      rightColumn(Make<RAZ::Object>()),
      gridChooser(Make<RAZ::Popup>()),
      gridLabel(Make<RAZ::Object>()),
      curveHolder(Make<RAZ::Object>()),
      curveKnob(Make<RAZ::Poti>(Strova::Key())),
      curveLabel(Make<RAZ::Object>()),
      pad(XyPad::Create())
{
    FollowGroup();
    pad->Connect(xfade.GetParameters(), 0, 2);

    const RAZ::Style& view = ModuleViewStyle(Strova::Key("XFade"));
    // The side columns borrow their look from the "Scope" style, so a change to that style's
    // "Sidebar" shows here too.
    const RAZ::Style& sidebar = Child(ModuleViewStyle(Strova::Key("Scope")), Strova::Key("Sidebar"));
    const RAZ::Style& label = Child(view, Strova::Key("Label"));
    const RAZ::Style& curve = Child(view, Strova::Key("Curve"));
    SetStyle(view);
    pad->SetStyle(Child(view, Strova::Key("XY")));
    leftColumn->SetStyle(sidebar);
    rightColumn->SetStyle(sidebar);
    gridChooser->SetStyle(Child(view, Strova::Key("Grid")));
    curveHolder->SetStyle(curve);
    curveKnob->SetStyle(Child(curve, Strova::Key("Display")));
    for (auto [object, text] : {std::pair{gridLabel.Get(), L"Grid"}, std::pair{curveLabel.Get(), L"Curve"}})
    {
        object->SetStyle(label);
        RAZ::SetTextClip(*object, 0);
        RAZ::SetText(*object, Text(text));
    }

    SetAxis(false, false, false, false);
    leftColumn->SetAxis(true, false, true, false);
    rightColumn->SetAxis(true, false, true, false);
    // Pairs of child and parent, attached from first to last. The last three give the view its own
    // children in the order left column, pad, right column.
    const std::pair<RAZ::Object*, RAZ::Object*> placing[] = {
        {gridChooser.Get(), leftColumn.Get()}, {gridLabel.Get(), leftColumn.Get()}, {curveKnob.Get(), curveHolder.Get()},
        {curveHolder.Get(), rightColumn.Get()}, {curveLabel.Get(), rightColumn.Get()}, {leftColumn.Get(), this},
        {pad.Get(), this},                      {rightColumn.Get(), this}};
    for (auto [child, parent] : placing)
    {
        child->SetAlignment(0, 0, 3);
        child->SetParent(*parent);
    }
    // The grid text, the cells and the curve graph are still empty at this point; OnUpdate fills
    // them.
    Update();
}

XfadeView::~XfadeView() = default;

// The size comes from the minimum in the knob's style, so the knob must have its style before this
// is called. The result is a new graphic, which the callers put straight into a Reference.
Strova::System::Graphic& XfadeView::CreateCurveGraph(float c) const
{
    const RAZ::Size size = RAZ::Detail::CompiledStyle(curveKnob->GetStyle()).min;
    const Curve a = CurveLine(c, size, false), b = CurveLine(c, size, true);
    Strova::System::Graphic* lines[2];
    const Curve* curves[2] = {&a, &b};
    for (u32 i = 0; i < 2; ++i)
    {
        // The path only views the points of `a` and `b`, so both arrays must stay in scope until
        // the outline has been created.
        RAZ::Detail::OutlinePath path{RAZ::Detail::PointView(curves[i]->data(), kCurvePoints), false};
        lines[i] = &RAZ::Detail::CreateOutline(RAZ::Detail::kShapePath, RAZ::Rect(), 1.5f, &path, RAZ::Size(1.0f, 1.0f), true);
    }
    return RAZ::Detail::CreateMultiGraphic(Strova::ArrayViewOfType<Strova::System::Graphic* const>(lines, 2));
}

void XfadeView::FollowGroup()
{
    // Every edit of a module in the group tells of itself through the group too.
    FollowParentGroup(xfade, group, groupListener, [this](u32) { UpdateFromNotice(); });
}

void XfadeView::OnUpdate()
{
    Editor::OnUpdate();
    // This must come before the cells are filled: the sources are looked up in `group`, which
    // would otherwise still be the group the crossfade has left.
    FollowGroup();
    const Strova::u64 grid = xfade.GetCurrentGrid();
    RAZ::SetText(*gridChooser, GridText(grid));
    // The pad gets its grid before the cells are written, and cell i then belongs to channel i.
    pad->SetGrid(XyPad::Grid{Strova::s32(grid & 0xFFFFFFFFu), Strova::s32(grid >> 32)});
    if (group)
        for (u32 i = 0; i < xfade.GetNumChannels(); ++i)
        {
            Zove::Core::Pin* pin = xfade.GetChannelPin(i);
            Engine::Module* source = pin ? GetAudioSource(*group, *pin) : nullptr;
            // A channel without a pin or without an audio source gets an unused white cell with no
            // label, which also wipes what an earlier source left there.
            if (source)
                pad->SetCellInfo(i, true, GetColour(*source).GetValue(),
                                 Tessaline::GetLabel(*source, Strova::ArrayViewOfType<const wchar_t>()));
            else
                pad->SetCellInfo(i, false, kColourWhite.GetValue(), WText());
        }
    curveKnob->SetValue(xfade.GetCurve());
    curveKnob->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::System::Graphic>(), Strova::Key()),
                             Strova::Reference<Strova::Object>(&CreateCurveGraph(xfade.GetCurve())));
}

bool XfadeView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source == curveKnob.Get())
    {
        const RAZ::Transaction stage = RAZ::IsTransaction(message);
        // Every stage of a drag redraws the face and counts as handled. Any other message from the
        // knob goes on to the checks below.
        if (stage <= RAZ::kTransactionCancel)
        {
            // The face is drawn from the knob's value here, not from the module's, which still
            // holds the old curve during the drag.
            curveKnob->OnStoreObject(
                Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::System::Graphic>(), Strova::Key()),
                Strova::Reference<Strova::Object>(&CreateCurveGraph(curveKnob->GetValue())));
            if (stage == RAZ::kTransactionEnd)
            {
                // One record is made per finished drag, so a drag gives a single step however many
                // values it passed through.
                Strova::Reference<Zove::Component::Record, false> record = xfade.CreateTransaction();
                xfade.SetCurve(*record, curveKnob->GetValue());
            }
            return true;
        }
    }
    if (message.key == Strova::Key(PopulateMenu::kMessageKey))
    {
        RAZ::Menu* menu = RAZ::FindObjectArgument<RAZ::Menu>(message, Strova::Key("menu"));
        // A request for another context falls through to the base editor, so this view adds
        // nothing to other menus.
        if (menu && RAZ::ReadArgument<Strova::Key>(message, Strova::Key("context"), Strova::Key(0u)) == Strova::Key("Actions"))
        {
            RAZ::SetEventHandlerVoid(menu->AddItem(Strova::MakeView(L"Add Channel"), 1), RAZ::Keys::kMouseDown,
                                     [this] { xfade.AddChannel(); });
            RAZ::SetEventHandlerVoid(menu->AddItem(Strova::MakeView(L"Purge Channels"), 1), RAZ::Keys::kMouseDown,
                                     [this] { PurgeChannels(xfade); });
            return true;
        }
    }
    if (&source == gridChooser.Get())
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            std::vector<WText> items;
            for (Strova::u64 grid : xfade.GetGrids())
                items.push_back(GridText(grid));
            // The items are in the order of GetGrids, so the chosen index n can go straight to
            // SelectGrid.
            FillStepMenu(*menu, items, xfade, L"Select Grid", [this](u32 n) { xfade.SelectGrid(n); });
            return true;
        }
    return Editor::OnMessage(source, message);
}

// The view is newly allocated although it is returned by reference, so the caller has to take it
// into a Reference.
Strova::Object& CreateXfadeView(Engine::Module& module)
{
    auto* xfade = dynamic_cast<Engine::Xfade*>(&module);
    if (!xfade) return Strova::Detail::gNullObject;
    return *new (*Strova::Detail::kStandardAllocator) XfadeView(*xfade);
}
} // namespace Tessaline
