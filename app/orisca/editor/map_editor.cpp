/*
 * Builds the map editor's panel, with tabbed property fields and a map, ruler and keyboard that
 * scroll together, and keeps the fields in step with the focused zone. Selection and zone changes
 * arrive as an interface signal that requests an update, and the update fills the fields. In the
 * other direction, a field's transaction messages open an interface transaction, apply the value
 * and close it. The field index ties together captions, ranges, page lists and the apply switch,
 * so these must keep the same numbering. While a value is being typed, the zones it is meant for
 * are held apart from the current selection.
 */
#include "app/orisca/editor/map_editor_impl.h"
#include "app/orisca/editor/editor_shared.h"
#include "app/orisca/editor/map_content.h"
#include "app/ui/keyboard.h"
#include "app/ui/note_names.h"
#include "app/utilities.h"
#include "orisca/group_edit.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/glx/desktop.h"
#include "strova/glx/grid.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/poti.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"
#include "strova/system/osx/keys.h"
#include "zove/transaction.h"

#include <cmath>

namespace OriscaX
{
using SamplerV3::Group;
using SamplerV3::Zone;
using Strova::Key;
using Strova::MakeView;
using Strova::Reference;
using Strova::u32;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;

constexpr u32 kFieldCount = MapEditorImpl::kFieldCount;
constexpr u32 kLoopModeIndex = MapEditorImpl::kLoopModeIndex;

namespace
{
using Detail::NullStyle;
using Detail::Or;
// If the child is not found the shared null style is returned, so callers can use the result
// without a test.
const RAZ::Style& Child(const RAZ::Style* parent, const char* name)
{
    return *Or(parent).QueryChildByID(Key(std::string_view(name)), Strova::Detail::NullInstance<RAZ::Style>::instance);
}

// The map's handle drags test a feature key of the same value; the two have to stay equal.
constexpr Key kOptionalFades{Strova::u32(0xDCC57DF3)};
constexpr float kAuditionVelocity = 0.7874f;

// Label, range, sensitivity, precision, default and whether the field shows note names.
struct FieldRow
{
    const wchar_t* label;
    float minimum, maximum, sensitivity;
    u32 precision;
    float fallback;
    bool noteNames;
};
} // namespace


MapEditorImpl::MapEditorImpl(Editor& editor_) : editor(editor_), interface(editor_.interface)
{
    // The listener only asks for an update; the fields are refilled in OnUpdate.
    interfaceListener = [this](u32) { Update(); };
    // Connected only while a value is being typed. It notices when the text box closes or another
    // field's box opens, and the update then picks up the new state.
    typingClock = [this](float) {
        if (TypingField() != typedField) Update();
    };
    interface.GetSignal().Append(interfaceListener);
    keyboard = Reference<Tessaline::Keyboard>(new (*Strova::Detail::kStandardAllocator) Tessaline::Keyboard());
    Tessaline::SetHint(keyboardView, *editor.hints, Key("MapKeyboard"));

    const Graphics& g = editor.graphics;
    tabGroup.SetStyle(Child(g.mapArea, "Section"));
    mapView.SetStyle(Or(g.mapMap));
    rulerView.SetStyle(Or(g.mapZoombar));
    ruler.SetStyle(Child(g.mapZoombar, "content"));
    keyboardView.SetStyle(Or(g.mapKeyboard));
    keyboard->SetStyle(Or(g.mapKeyboardContent));
    for (RAZ::Object& page : pages)
        page.SetStyle(Or(g.mapPage));
    RAZ::SetTextClip(loopMode, 1);

    // The numbers are field indices in the order shown, the same ones that ApplyField switches on.
    BuildPage(0, {0, 1, 2, 3, 4, 5, 6, 7});
    // Without the feature the four fade fields get no cell, though OnUpdate still fills them.
    if (Tessaline::CheckFeature(kOptionalFades))
        BuildPage(1, {8, 9, 10, 11, 12, 13, 14, 15});
    else
        BuildPage(1, {8, 9, 10, 11});
    BuildPage(2, {18, 16, 17});

    // Row n configures field n, so the order must match ApplyField. Captions come from
    // kProperties, not from the labels here. Fields 1, 2, 5 and 6 hold sample frames and start
    // with an empty range, because their limit is known only once a zone's sample is.
    static const FieldRow rows[kFieldCount] = {
        {L"", 0, 127, 4, 0, 0, true},        {L"", 0, 0, 4, 0, 0, false},       {L"", 0, 0, 4, 0, 0, false},
        {L"", 0, 4095, 0.25f, 0, 0, false},  {L"", 0, 0, 4, 0, 0, false},       {L"", 0, 0, 4, 0, 0, false},
        {L"", 0, 0, 4, 0, 0, false},         {L"", 0, 4095, 0.25f, 0, 0, false}, {L"", 0, 127, 4, 0, 0, true},
        {L"", 0, 127, 4, 0, 127, true},      {L"", 0, 127, 4, 0, 0, false},     {L"", 0, 127, 4, 0, 127, false},
        {L"", 0, 127, 4, 0, 0, false},       {L"", 0, 127, 4, 0, 0, false},     {L"", 0, 127, 4, 0, 0, false},
        {L"", 0, 127, 4, 0, 0, false},       {L"", -60, 12, 4, 1, 0, false},    {L"", -100, 100, 2, 0, 0, false},
        {L"", -36, 36, 4, 2, 0, false}};
    for (u32 i = 0; i < kFieldCount; ++i)
    {
        // The loop mode is chosen from a menu, so its slot has no numeric range to set up.
        if (i == kLoopModeIndex) continue;
        RAZ::DragEdit& f = fields[i];
        f.SetID(Key(i));
        f.SetRange(rows[i].minimum, rows[i].maximum, 0.0f);
        f.SetSensitivity(rows[i].sensitivity);
        f.SetPrecision(rows[i].precision);
        f.SetDefault(rows[i].fallback);
        if (rows[i].noteNames)
            f.SetTextConverter([](float v) { return Tessaline::NoteNumberToText(v); },
                               [](const WText& t) { return Tessaline::TextToNoteNumberAsFloat(t.GetView()); });
    }
    loopMode.SetID(Key(kLoopModeIndex));

    content = Reference<RAZ::Object>(CreateMapContent(interface).Get());
    content->SetStyle(Child(g.mapMap, "content"));
    mapView.SetContent(*content);
    mapView.GetView().SetMinRange(RAZ::Size(12.0f, 1.0f));
    mapView.EnableViewBars(false, false);
    // Only the ruler shows a horizontal bar; the map and keyboard follow it through the syncing
    // below.
    rulerView.EnableViewBars(true, false);
    keyboardView.EnableViewBars(false, false);
    // 128 units wide, one per key, so that the ruler lines up with the map once their views are
    // synced.
    RAZ::SetBounds(ruler, Key(), RAZ::Size(128.0f, 1.0f), RAZ::kLarge);
    // Note names every octave along the keys; the sheet's "Grid" layer draws them.
    rulerGrid = Reference<RAZ::Grid>(new (*Strova::Detail::kStandardAllocator) RAZ::Grid(false));
    rulerGrid->SetUnit(12.0f, [](float key) { return Tessaline::NoteNumberToText(key); });
    ruler.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Grid>(), Key()),
                        Reference<Strova::Object>(rulerGrid.Get()));
    rulerView.SetContent(ruler);
    keyboardView.SetContent(*keyboard);

    tabGroup.AddItem(MakeView(L"Sample"), pages[0]);
    tabGroup.AddItem(MakeView(L"Zone"), pages[1]);
    tabGroup.AddItem(MakeView(L"Mix"), pages[2]);
    // Opens on the Zone page, unless Decode later selects another one.
    tabGroup.pages->SetIndex(1);

    body.SetAxis(true, false, false, false);
    mapView.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    mapView.SetParent(body);
    rulerView.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    rulerView.SetParent(body);
    keyboardView.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    keyboardView.SetParent(body);
    // The three links form a ring, so scrolling or zooming any of the views reaches the other two.
    // They cover the horizontal axis only.
    RAZ::SyncViewports(rulerView, mapView, true, false);
    RAZ::SyncViewports(mapView, keyboardView, true, false);
    RAZ::SyncViewports(keyboardView, rulerView, true, false);
    RAZ::RevealAll(mapView);

    SetAxis(true, false, false, false);
    tabGroup.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    tabGroup.SetParent(*this);
    body.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    body.SetParent(*this);
    // No signal has arrived yet, so the first fill is requested here.
    Update();
}

// The callbacks go first, so no signal or clock tick can reach an editor that is being taken
// apart. The cells and views are then detached while the members they hang on still exist.
MapEditorImpl::~MapEditorImpl()
{
    interfaceListener.Leave();
    if (typingClock.IsConnected()) typingClock.Leave();
    for (auto& cell : cells)
        cell->Detach();
    tabGroup.Detach();
    keyboardView.Detach();
    rulerView.Detach();
    mapView.Detach();
    body.Detach();
}

// Puts a caption and its control into one cell per index. The cells are kept in a list because the
// destructor has to detach them.
void MapEditorImpl::BuildPage(u32 page, std::initializer_list<u32> indices)
{
    const Graphics& g = editor.graphics;
    for (u32 index : indices)
    {
        Reference<RAZ::Object> cell(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        cell->SetAxis(true, false, false, false);
        cell->SetStyle(Or(g.mapProperty));
        Reference<RAZ::Object> label(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        label->SetStyle(Or(g.mapPropertyLabel));
        RAZ::SetText(*label, WText(MakeView(kProperties[index])));
        RAZ::SetTextClip(*label, 0);
        label->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        label->SetParent(*cell);
        // The control belongs to the editor and is only placed in the cell, so it must be detached
        // from it before either goes away.
        RAZ::Object& control = Control(index);
        control.SetStyle(Or(g.mapPropertyValue));
        control.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        control.EnableAutoFit(false, true, true);
        control.SetParent(*cell);
        cell->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
        cell->SetParent(pages[page]);
        cells.Push(cell);
    }
    // The cells take their own size and this one takes the remaining space, which keeps them
    // together at the near end.
    Reference<RAZ::Object> filler(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
    filler->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    filler->SetParent(pages[page]);
    cells.Push(filler);
}

// A field with an open text box answers a query for the text edit behaviour, and that is how
// typing is recognised. The first such field is returned, or kNoFieldDrag for none. The cast only
// removes the const that this method adds.
u32 MapEditorImpl::TypingField() const
{
    for (u32 i = 0; i < kFieldCount; ++i)
    {
        Strova::Object* box = nullptr;
        const_cast<RAZ::DragEdit&>(fields[i]).OnQueryObject(
            Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Detail::AbstractBehaviour>(), RAZ::Detail::kTextEditKey), box);
        if (box) return i;
    }
    return kNoFieldDrag;
}

// The typed state is cleared before the update, so that the refill writes to the real field again
// and shows the current selection.
void MapEditorImpl::EndTyped()
{
    typedField = kNoFieldDrag;
    typedZones.Clear();
    Update();
}

void MapEditorImpl::OnUpdate()
{
    // A value being typed stays standing while the zones change under it (a played note, a
    // click on the map); it goes to the zones the fields showed when its box opened.
    const u32 typing = TypingField();
    // With no box open, the fields follow the selection, and shownZones records which zones they
    // are showing.
    if (typing == kNoFieldDrag)
    {
        typedField = kNoFieldDrag;
        typedZones.Clear();
        if (typingClock.IsConnected()) typingClock.Leave();
        shownZones.Clear();
        for (const Interface::ZoneRef& z : interface.GetSelectedZones())
            shownZones.Push(z);
    }
    else if (typedField != typing)
    {
        // shownZones has not been refreshed since the box opened, so it still names the zones
        // whose values the user saw when starting to type.
        typedField = typing;
        typedZones = shownZones;
        if (!typingClock.IsConnected()) RAZ::Core::desktop->ConnectOnClock(typingClock);
    }
    const auto field = [this](u32 i) -> RAZ::DragEdit& { return i == typedField ? standIn : fields[i]; };
    keyboard->ClearSelection();
    const Zone* zone = interface.GetZoneFocus();
    const bool focused = zone != nullptr;
    u32 m = 0;
    // Without a zone or sample the old values stay visible and m stays 0, so the loop fields end
    // up disabled below.
    if (zone && !zone->sample.IsNull())
    {
        // Index of the last frame: a sample of 1000 frames ends at 999.
        const float last = float(zone->sample->GetFrameCount()) - 1.0f;
        const SamplerV3::FrameRange trim = zone->GetTrim(), loop = zone->GetLoop();
        const float trimStart = float(trim.start), trimLength = float(trim.length);
        const float loopStart = float(loop.start), loopLength = float(loop.length);
        // The ranges come before the values, since the constructor leaves these four fields at 0
        // to 0.
        for (u32 i : {1u, 2u, 5u, 6u})
            field(i).SetRange(0.0f, last, 0.0f);
        field(1).SetValue(trimStart);
        // The end is shown as the last frame included: start 100 with length 50 shows 149.
        // ApplyField adds the 1 back.
        field(2).SetValue(trimStart + trimLength - 1.0f);
        field(2).SetDefault(last);
        field(3).SetValue(zone->GetFadeOut());
        // Bit 0 is release, bit 1 flip and bit 2 loop, and together they index the mode names. A
        // looping zone with flip gives 6.
        m = (zone->LoopReleaseEnabled() ? 1u : 0u) | (zone->LoopFlipEnabled() ? 2u : 0u) | (zone->LoopEnabled() ? 4u : 0u);
        RAZ::SetText(loopMode, WText(MakeView(kLoopflagsToMode[m])));
        field(5).SetValue(loopStart);
        field(6).SetValue(loopStart + loopLength - 1.0f);
        field(6).SetDefault(last);
        field(7).SetValue(zone->GetLoopXFade());
        field(18).SetValue(GetFloatProperty(*zone, kZonePitch, 0.0f));
        // Gain is stored as a linear factor and shown in decibels: 1.0 shows 0 and 0.5 about -6.
        field(16).SetValue(20.0f * std::log10(GetFloatProperty(*zone, kZoneAmp, 1.0f)));
        // Pan is stored as a fraction and shown as a percentage, so 0.25 shows 25.
        field(17).SetValue(GetFloatProperty(*zone, kZonePan, 0.0f) * 100.0f);
        const u8 root = GetRootKey(*zone);
        field(0).SetValue(float(root));
        const u32 range = GetKeyVelRange(*zone), fade = GetKeyVelFade(*zone);
        // The same packing as in the map: low key, key width, low velocity and velocity width,
        // from the lowest byte up.
        const u32 keyLow = range & 0xFF, keyWidth = (range >> 8) & 0xFF;
        const u32 velLow = (range >> 16) & 0xFF, velWidth = range >> 24;
        const u32 keySpan = keyWidth, velSpan = velWidth;
        field(8).SetValue(float(keyLow));
        // The width counts both end keys, so low key 60 with width 12 shows 71.
        field(9).SetValue(float(keyLow + keySpan - 1));
        field(10).SetValue(float(velLow));
        field(11).SetValue(float(velLow + velSpan - 1));
        // The fade word holds two key fades and then two velocity fades, lowest byte first. Each
        // is shown no larger than the zone is wide, so a key fade of 40 on a 12-key zone reads 12.
        const u32 spans[4] = {keySpan, keySpan, velSpan, velSpan};
        for (u32 i = 0; i < 4; ++i)
            field(12 + i).SetValue(float(std::min((fade >> (8 * i)) & 0xFF, spans[i])));
        keyboard->Select(root, 1);
    }
    for (u32 i : {1u, 2u, 3u, 18u, 0u, 8u, 9u, 10u, 11u, 16u, 17u})
        field(i).Enable(focused);
    RAZ::Enable(loopMode, focused);
    // Loop start and end can be edited only while the zone loops.
    field(5).Enable(focused && (m & 4) != 0);
    field(6).Enable(focused && (m & 4) != 0);
    // The crossfade needs a loop without flip: modes 4 and 5 pass, 6 and 7 do not.
    field(7).Enable(focused && (m & 6) == 4);
}

// Undoes the conversions made for display and hands the value to the interface. The focus zone
// supplies the end of a trim or loop that is not being edited; without one, both ranges count as
// empty.
void MapEditorImpl::ApplyField(u32 index, float v, const Zone* focus)
{
    const int i = int(v);
    const SamplerV3::FrameRange trim = focus ? focus->GetTrim() : SamplerV3::FrameRange{};
    const SamplerV3::FrameRange loop = focus ? focus->GetLoop() : SamplerV3::FrameRange{};
    const int trimStart = int(trim.start), trimLength = int(trim.length);
    const int loopStart = int(loop.start), loopLength = int(loop.length);
    switch (index)
    {
    case 0: interface.SetRoot(i); break;
    // Moving the start keeps the end in place. With start 100 and length 50, a new start of 120
    // gives length 30, so the last frame is still 149.
    case 1: interface.SetTrim(false, i, trimStart + trimLength - i); break;
    // Moving the end keeps the start: an end of 139 with start 100 gives length 40, the end frame
    // included.
    case 2: interface.SetTrim(false, trimStart, i - trimStart + 1); break;
    case 3: interface.SetFade(v, false); break;
    case 5: interface.SetTrim(true, i, loopStart + loopLength - i); break;
    case 6: interface.SetTrim(true, loopStart, i - loopStart + 1); break;
    case 7: interface.SetFade(v, true); break;
    case 8: interface.SetZoneStart(i, false); break;
    case 9: interface.SetZoneEnd(i, false); break;
    case 10: interface.SetZoneStart(i, true); break;
    case 11: interface.SetZoneEnd(i, true); break;
    case 12:
    case 13:
    case 14:
    // Fields 12 to 15 become fade numbers 0 to 3, the byte order in which OnUpdate unpacks them.
    case 15: interface.SetZoneFade(i, index - 12); break;
    case 16: interface.SetGain(v); break;
    case 17: interface.SetPan(v * 0.01f); break;
    case 18: interface.SetPitch(v); break;
    default: break;
    }
}

// The item number counts menu entries with the separator: 0 is the entry without a loop, 1 the
// separator, and 2 to 5 the looping modes.
void MapEditorImpl::OnLoopMode(u32 item)
{
    WText event(MakeView(L"MapEditorImpl/SetProperty"));
    event.Push(MakeView(kProperties[kLoopModeIndex]));
    Strova::Array<char> narrow;
    for (wchar_t c : event)
        narrow.Push(char(c));
    editor.engine.GetUsage().LogEvent(narrow.GetView());
    // If no transaction can be opened, nothing is changed.
    if (!interface.BeginTransaction(WText(MakeView(L"Set Loop Mode")))) return;
    if (item == 0)
        interface.EnableLoop(false);
    else
    {
        // Item 2 becomes 0 and item 5 becomes 3. What remains are the flip and release bits as
        // OnUpdate builds them, the loop bit being implied.
        const u32 mode = item >= 2 ? item - 2 : 0;
        interface.EnableLoop(true);
        interface.SetLoopMode((mode & 2) != 0, (mode & 1) != 0);
    }
    interface.EndTransaction();
}

bool MapEditorImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kTransaction)
    {
        const u32 stage = RAZ::IsTransaction(message);
        if (&source == keyboard.Get())
        {
            const int note = int(RAZ::ReadArgument<u32>(message, RAZ::Keys::kIndex, 0));
            if (stage == RAZ::kTransactionEnd || stage == RAZ::kTransactionCancel)
            {
                // An empty zoneState marks that no root key drag is running.
                zoneState.zone = nullptr;
                interface.EndTransaction();
                return true;
            }
            // The focus zone's root is recorded only if the transaction opened. Otherwise
            // zoneState stays empty and the messages that follow change nothing.
            if (stage == RAZ::kTransactionBegin && interface.BeginTransaction(WText(MakeView(L"Set Root Key"))))
                if (Zone* focus = interface.GetZoneFocus()) zoneState.Set(*focus);
            // The offset is measured from the root recorded at the start: root 60 with the pointer
            // on key 64 gives 4, however many keys were crossed on the way.
            if (!zoneState.zone.IsNull()) interface.IncRegion(0, 0, 0, 0, note - zoneState.rootKey);
            return true;
        }
        for (u32 i = 0; i < kFieldCount; ++i)
            if (&source == &fields[i])
            {
                if (i == kLoopModeIndex) return true;
                // A drag keeps its records open from begin to end, so the whole drag is one undo
                // step; a lone step (no begin seen) is a step of its own.
                // A value typed while the zones changed goes to the zones its box was opened on
                // (none left, no edit); the fields show the selection again after it.
                const bool typed = typedField == i;
                if (stage == RAZ::kTransactionEnd || stage == RAZ::kTransactionCancel)
                {
                    // Only a drag still holds a transaction open here; a lone step has already
                    // closed its own.
                    if (fieldDrag == i)
                    {
                        interface.EndTransaction();
                        fieldDrag = kNoFieldDrag;
                    }
                    if (typed) EndTyped();
                    return true;
                }
                if (stage == RAZ::kTransactionBegin || fieldDrag != i)
                {
                    // A drag of another field that is still open is closed first, so that two
                    // edits do not share one transaction.
                    if (fieldDrag != kNoFieldDrag) interface.EndTransaction();
                    WText name(MakeView(L"Set Zone "));
                    name.Push(MakeView(kProperties[i]));
                    if (typed)
                        interface.BeginTransaction(name, typedZones);
                    else
                        interface.BeginTransaction(name);
                    // Set only for a drag. After a lone step it stays at none, and the check
                    // further down closes the transaction at once.
                    fieldDrag = stage == RAZ::kTransactionBegin ? i : kNoFieldDrag;
                }
                if (!typed)
                    ApplyField(i, fields[i].GetValue(), interface.GetZoneFocus());
                else if (interface.InTransaction())
                    ApplyField(i, fields[i].GetValue(), typedZones.GetLast().Get());
                if (fieldDrag != i)
                {
                    interface.EndTransaction();
                    if (typed) EndTyped();
                }
                return true;
            }
        return true;
    }
    // Plays or releases the note at a fixed velocity. Returning false leaves the message free for
    // other handlers.
    if (message.key == Key(Tessaline::PlayNoteMsg::kMessageKey))
    {
        const bool on = RAZ::ReadArgument<bool>(message, Key("play"), false);
        const u8 note = RAZ::ReadArgument<u8>(message, Key("note"), 0);
        if (on)
            editor.component.PlayNote(note, kAuditionVelocity);
        else
            editor.component.ReleaseNote(note);
        return false;
    }
    if (&source == &loopMode)
        if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
        {
            // OnLoopMode works out the mode from an entry's position, so the order here, separator
            // included, must not change without it.
            menu->AddItem(MakeView(kLoopflagsToMode[0]), 0);
            menu->AddSeparator();
            for (u32 m = 4; m < 8; ++m)
                menu->AddItem(MakeView(kLoopflagsToMode[m]), 0);
            // The menu can outlive the editor, so the choice is acted on only while the editor is
            // alive.
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            RAZ::SetOnMenuSelect(*menu,
                                 [self](RAZ::Object&, u32 chosen)
                                 {
                                     if (self.IsAlive()) static_cast<MapEditorImpl&>(*self).OnLoopMode(chosen);
                                 });
            return true;
        }
    if (const Strova::System::KeyCode key = RAZ::IsKey(message, RAZ::Keys::kKeyDown))
    {
        if (key == Strova::System::kKeyBackspace || key == Strova::System::kKeyDelete)
        {
            // A drag still under way would take the removal into its own step, and calling the
            // drag off when it finds its zone gone would drop that step: it is called off first.
            if (interface.InTransaction()) interface.CancelTransaction();
            Zove::Transaction step(editor.engine, MakeView(L"Remove Zones"));
            interface.ClearSelection(step, true);
            return true;
        }
        const u8 held = RAZ::ReadArgument<Strova::Flags<u8>>(message, RAZ::Keys::kModifiers, Strova::Flags<u8>()).value;
        if (held & Strova::System::kModifierCommand)
        {
            if (key == Strova::System::kKeyA)
            {
                interface.SelectAllZones();
                return true;
            }
            // Relies on the key codes of letters following the alphabet, so D lies three after A.
            if (key == Strova::System::kKeyA + ('D' - 'A'))
            {
                interface.DeselectAllZones();
                return true;
            }
        }
    }
    return false;
}

// With a focused zone, the sample takes that zone's place: a new zone is made in the same group,
// given the old settings and selected, and the old one is discarded. Otherwise the pad view is
// asked first, and failing that a new zone is added.
void MapEditorImpl::OpenSample(const DSP::Sample& sample)
{
    Zove::Transaction step(editor.engine, Detail::OpenLabel(sample).GetView());
    if (Zone* focus = interface.GetZoneFocus())
    {
        // Held because selecting the new zone moves the focus away before the old one is
        // discarded.
        Reference<Zone> old(focus);
        Strova::Array<u8> stored;
        Strova::Data::Encoder encoder(stored);
        focus->Store(encoder);
        Zone& made = AddZone(focus->group, const_cast<DSP::Sample&>(sample));
        Strova::Data::Decoder decoder(stored.GetView());
        made.Restore(decoder);
        // Restore brought over the old zone's trim and loop, which were frame positions in a
        // different sample, so both have to be replaced after it. The largest signed 32-bit length
        // asks for everything from frame 0.
        made.SetTrim(SamplerV3::FrameRange{0, 0x7FFFFFFF});
        Strova::Object* found = nullptr;
        sample.OnQueryObject(DSP::Sample::Loop::AddressOf(DSP::Sample::kLoop), found);
        // Loop points that come with the sample are used; without them the loop is emptied and
        // switched off, as the old zone may have been looping.
        if (found)
        {
            const auto& loop = static_cast<DSP::Sample::Loop*>(found)->GetValue();
            made.SetLoop(SamplerV3::FrameRange{Strova::s32(Strova::Get<0>(loop)), Strova::s32(Strova::Get<1>(loop))});
        }
        else
        {
            made.SetLoop(SamplerV3::FrameRange{});
            made.EnableLoop(false);
        }
        interface.SelectZone(made, false);
        old->Discard();
        return;
    }
    // If the pad view takes the sample, no zone is added to the map.
    if (editor.OpenSampleInPadView(sample)) return;
    Group* group = interface.GetFocusGroup();
    if (!group) group = &interface.AddGroup(step);
    // Covers all 128 keys from key 0, with key 60 as root.
    interface.AddZone(step, *group, sample, 0, 128, 60);
}

// Writes one byte for the page and then four floats for the map view. Decode reads them in the
// same order, so both have to change together.
void MapEditorImpl::Encode(Strova::Data::Encoder& encoder) const
{
    const u8 page = u8(tabGroup.pages->GetIndex());
    encoder.Append(page);
    const RAZ::Point offset = mapView.GetView().GetOffset();
    const RAZ::Size range = mapView.GetView().GetViewRange();
    encoder.Append(offset.x);
    encoder.Append(offset.y);
    encoder.Append(range.width);
    encoder.Append(range.height);
}

// Short input leaves the map view as it was, because the view is set only after all four floats
// are read; a page read before that still applies. Page numbers beyond the three tabs are ignored.
void MapEditorImpl::Decode(Strova::Data::Decoder& decoder)
{
    u8 page = 0;
    float values[4] = {};
    if (!decoder.Read(page)) return;
    if (page < 3) tabGroup.pages->SetIndex(page);
    for (float& v : values)
        if (!decoder.Read(v)) return;
    mapView.GetView().SetView(RAZ::Point(values[0], values[1]), RAZ::Size(values[2], values[3]));
}

Reference<MapEditor, false> MapEditor::Create(Editor& editor)
{
    return Reference<MapEditor, false>(new (*Strova::Detail::kStandardAllocator) MapEditorImpl(editor));
}
} // namespace OriscaX
