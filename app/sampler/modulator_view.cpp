/*
 * Shows a modulator of the focused group as a display above a set of controls, and supplies the
 * cursor and payload for dragging it as a modulation source. Connect only stores the modulator's
 * index and asks for an update; OnUpdate in the derived view then binds the display and controls
 * to the focused group's parameters. Edits of the sync mode go to every selected group, while the
 * view reads its state from the focused group alone.
 */
#include "app/sampler/modulator_view.h"
#include "app/ui/drag_manager.h"
#include "strova/glx/drag_payload.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style.h"
#include "strova/glx/utilities.h"
#include "zove/transaction.h"

namespace Sampler
{
using Strova::Key;
using Strova::Reference;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

namespace
{
// A missing child style gives the shared null instance, so the returned reference can be used
// without a test.
const RAZ::Style& Child(const RAZ::Style& style, const char* id)
{
    return *style.QueryChildByID(Key(std::string_view(id)), Strova::Detail::NullInstance<RAZ::Style>::instance);
}

// Clears clipping on the whole tree below the object, so call it once the content is in place.
void Unclip(RAZ::Object& object)
{
    object.EnableClip(false);
    for (RAZ::Core::Object* o = object.GetFirstChild(); o; o = o->GetNextSibling())
        Unclip(static_cast<RAZ::Object&>(*o));
}

// The first index of a page inside the group's parameter set.
u32 PageIndex(const Group& group, const Group::PageView& page)
{
    // Plain pointer arithmetic: the page has to point into this group's own parameter values. A
    // page that starts 40 values into the array gives 40.
    const Zove::Param::Allocation& storage = group.parameters->GetStorage();
    return static_cast<u32>(page.values - storage.values.GetData());
}
} // namespace

ModulatorView::ModulatorView(Selection& selection_, const RAZ::Style& style_) : selection(&selection_), style(style_)
{
    SetAxis(true, false, false, false);
    SetStyle(style);
    display.SetStyle(Child(style, "Display"));
    display.SetAlignment(RAZ::kPositioningInline, 3, 3);
    display.SetParent(*this);
    controls.SetAlignment(RAZ::kPositioningInline, 0, 1);
    controls.SetParent(*this);
    using Factory = Strova::ObjectOf<Tessaline::DragManager::CursorFactory>;
    // The factory captures this view and is stored in the view itself, under the drag manager's
    // cursor key.
    Reference<Strova::Object> factory(new (*Strova::Detail::kStandardAllocator)
                                          Factory([this]() -> RAZ::Object& { return CreateDragCursor(); }));
    OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Factory>(), Tessaline::DragManager::kDragCursor),
                  std::move(factory));
}

ModulatorView::~ModulatorView()
{
    controls.Detach();
    display.Detach();
}

// Makes a new cursor object for each call and keeps no reference to it. The content is cloned, so
// the view's own display keeps its picture during the drag.
RAZ::Object& ModulatorView::CreateDragCursor()
{
    auto* cursor = new (*Strova::Detail::kStandardAllocator) Tessaline::Display();
    RAZ::Object& content = display.GetContent();
    // Only a Display::Content can be cloned here; with any other content the cursor stays empty
    // and unstyled.
    if (!content.Is<Tessaline::Display::Content>()) return *cursor;
    cursor->SetStyle(Child(style, "DragCursor"));
    Reference<Tessaline::Display::Content> copy = static_cast<Tessaline::Display::Content&>(content).Clone();
    cursor->SetContent(*copy);
    // Comes after SetContent, so that the cloned content is unclipped too.
    Unclip(*cursor);
    return *cursor;
}

void ModulatorView::Connect(u8 index)
{
    modulator = index;
    Update();
}

LfoView::LfoView(Selection& selection_, Tessaline::HintFile& hints, const RAZ::Style& style_)
    : ModulatorView(selection_, style_), lfo(Tessaline::LfoDisplay::Create(Tessaline::LfoDisplay::kConnectParameterSet)),
      sync(WText(L"Sync"))
{
    display.SetContent(*lfo);
    const RAZ::Style& param = Child(style, "Param");
    // Parts and hint keys are paired by index, and the four parameter controls follow the order of
    // the values in the group's LFO page.
    RAZ::Object* parts[5] = {&sync, &parameters[0], &parameters[1], &parameters[2], &parameters[3]};
    const char* hintKeys[5] = {"LfoSync", "LfoShp", "LfoPhs", "LfoSpd", "LfoDiv"};
    for (u32 i = 0; i < 5; ++i)
    {
        parts[i]->SetStyle(param);
        parts[i]->SetAlignment(RAZ::kPositioningInline, 0, 3);
        parts[i]->SetParent(controls);
        Tessaline::SetHint(*parts[i], hints, Key(std::string_view(hintKeys[i])));
    }
    Update();
}

LfoView::~LfoView()
{
    // Members of this class are destroyed before the base destructor runs, so they have to leave
    // the base's controls container here.
    for (Tessaline::Control& c : parameters)
        c.Detach();
    sync.Detach();
}

void LfoView::OnUpdate()
{
    Group* focus = selection->GetFocusGroup();
    if (!focus)
    {
        lfo->Disconnect();
        for (Tessaline::Control& c : parameters)
            c.Disconnect();
        RAZ::EnableBranch(controls, false);
        return;
    }
    const u32 mode = focus->GetLfoSyncMode(modulator);
    // A mode outside the table shows the first entry instead of reading past the end.
    RAZ::SetText(sync.GetWidget(), WText(kSyncModes[mode < 3 ? mode : 0]));
    // A control shows itself active only while its parameter is for editing ("Mult" is not while
    // the LFO runs free) and keeps that look through a binding that did not change: the controls
    // get their input back, not their look.
    RAZ::Enable(controls, true);
    RAZ::EnableBranch(sync, true);
    for (Tessaline::Control& c : parameters)
        c.EnableMouse(true, false);
    // The display and the controls share this start index: if the page starts at 40, the four
    // controls bind to parameters 40 to 43.
    const u32 n = PageIndex(*focus, focus->GetLfoPage(modulator));
    lfo->Connect(*focus->parameters, n);
    for (u32 i = 0; i < 4; ++i)
        parameters[i].Connect(*focus->parameters, n + i, *selection);
}

void LfoView::SetSyncMode(u32 mode)
{
    // Returns before the transaction opens, so an empty selection leaves no undo step.
    if (!selection->GetSize()) return;
    Zove::Transaction step(selection->GetEngine(), Strova::MakeView(L"Set Lfo Sync"));
    for (const Reference<Strova::Object>& item : selection->GetSelection())
        static_cast<Group&>(*item.GetObject()).SetLfoSyncMode(modulator, mode);
}

bool LfoView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (&source != &sync.GetWidget()) return false;
    RAZ::Menu* menu = RAZ::GetPopupMenu(message);
    if (!menu) return false;
    // Items are added in table order because the chosen item's index is used directly as the sync
    // mode.
    for (const wchar_t* text : kSyncModes)
        menu->AddItem(Strova::MakeView(text), 0);
    // The menu may outlive the view, so the handler checks before it uses it.
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    RAZ::SetOnMenuSelect(*menu,
                         [self](RAZ::Object&, u32 chosen)
                         {
                             if (self.IsAlive() && chosen < 3) static_cast<LfoView&>(*self).SetSyncMode(chosen);
                         });
    return true;
}

// The payload carries the group's parameter set and the source's key. The matrix view uses the
// first to check that the drag comes from its own engine and the second to make or change a
// connection.
void StartModulationDrag(Group& group, Key source, RAZ::Object& from)
{
    Reference<Tessaline::Control::DragSource> payload(new (*Strova::Detail::kStandardAllocator)
                                                          Tessaline::Control::DragSource(*group.parameters, source));
    RAZ::StartDrag(from, payload, 0, 0);
}
} // namespace Sampler
