/*
 * Shows the scope module's ring of peak columns as a waveform, with buttons for channel and window
 * size. Clicks write to the module or its metadata and ask for an update; the update reads those
 * values back, lights the matching buttons and, the first time, makes the peak table. From then on
 * each clock tick copies the ring into that table if something changed and tells the display to
 * lay itself out again.
 */
#include "app/module_views/scope/scope_view.h"

#include "app/interface/structure.h"
#include "app/module_views/view_styles.h"
#include "dsp/views/waveform_display.h"
#include "engine/effects/scope.h"
#include "engine/interfaces.h"
#include "strova/glx/grid.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::u32;
using Strova::u8;

namespace
{
// The module's display rate: one column per unit of the display's coordinates.
constexpr float kModuleDisplayRate = 1.0f;

// For types built without arguments; the parts that need some are allocated by hand in the
// constructor.
template <class T> Strova::Reference<T> Make() { return Strova::Reference<T>(new (*Strova::Detail::kStandardAllocator) T()); }
} // namespace

ScopeView::ScopeView(Engine::Scope& owner)
    : Editor(owner, 0),
      scope(owner),
      // Cached out of the window while the module is edited elsewhere: one waiting update.
      listener(owner.GetMetaData().GetSignal(), [this](u32) { UpdateFromNotice(); }),
      leftPanel(Make<RAZ::Object>()),
      rightPanel(Make<RAZ::Object>()),
      viewport(new (*Strova::Detail::kStandardAllocator) RAZ::ViewPort(true, false, true)),
      display(new (*Strova::Detail::kStandardAllocator) DSP::WaveformDisplay(DSP::WaveformDisplay::kID)),
      grid(new (*Strova::Detail::kStandardAllocator) RAZ::Grid(false))
{
    for (auto& button : buttons)
        button = Make<RAZ::Object>();
    viewport->EnableViewBars(false, false);
    // The display is given the grid as a stored object, found by its type. The view keeps its own
    // reference because OnUpdate sets the grid's unit later.
    display->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Grid>(), Strova::Key()),
                           Strova::Reference<Strova::Object>(grid.Get()));

    const RAZ::Style& view = ModuleViewStyle(Strova::Key("Scope"));
    const RAZ::Style& port = *RAZ::Detail::ChildStyle(view, Strova::Key("ViewPort"));
    const RAZ::Style& sidebar = *RAZ::Detail::ChildStyle(view, Strova::Key("Sidebar"));
    const RAZ::Style& button = *RAZ::Detail::ChildStyle(sidebar, Strova::Key("Button"));
    SetStyle(view);
    viewport->SetStyle(port);
    leftPanel->SetStyle(sidebar);
    rightPanel->SetStyle(sidebar);
    display->SetStyle(*RAZ::Detail::ChildStyle(port, Strova::Key("waveform")));

    SetAxis(false, false, false, false);
    leftPanel->SetAxis(true, false, true, false);
    rightPanel->SetAxis(true, false, false, false);
    // Buttons 0 and 1 choose the channel and sit on the left, 2 to 9 choose the window and sit on
    // the right. Labels and sizes are offset by two: button 7, "/2", stands for kWindowSizes[5],
    // 0.5.
    for (u32 i = 0; i < 10; ++i)
    {
        buttons[i]->SetStyle(button);
        RAZ::SetTextClip(*buttons[i], 0);
        RAZ::SetText(*buttons[i], Strova::Array<wchar_t>(Strova::MakeView(kButtonLabels[i])));
        buttons[i]->SetAlignment(0, 0, 3);
        buttons[i]->SetParent(i < 2 ? *leftPanel : *rightPanel);
    }
    leftPanel->SetAlignment(0, 0, 3);
    leftPanel->SetParent(*this);
    RAZ::EnableAutoRevealAll(*viewport, true);
    viewport->SetContent(*display);
    viewport->SetAlignment(0, 3, 3);
    viewport->SetParent(*this);
    rightPanel->SetAlignment(0, 0, 3);
    rightPanel->SetParent(*this);

    EnableOnAttachDetachWindow(true);
    // Asks for the first update, which starts the clock and makes the table; until then OnClock
    // returns at once.
    Update();
}

ScopeView::~ScopeView() = default;

void ScopeView::OnUpdate()
{
    EnableOnClock(true);
    // With no stored byte, or an empty one, the channel stays as it was, at first 0 for left.
    if (const Strova::Array<u8>* stored = QueryBytes(scope.GetMetaData(), kChannelKey); stored && stored->GetSize())
        channel = (*stored)[0];

    // Clearing the whole panel before selecting one button makes each panel act as a single
    // choice.
    RAZ::SelectBranch(*leftPanel, false);
    buttons[channel == 0 ? 0 : 1]->Select(true);
    RAZ::SelectBranch(*rightPanel, false);
    for (u32 k = 0; k < 8; ++k)
        if (scope.scope.windowSize == kWindowSizes[k]) buttons[k + 2]->Select(true);

    // displayRate starts at 0, so this runs on the first update and is skipped afterwards while
    // the rate stays the same.
    if (kModuleDisplayRate != displayRate)
    {
        displayRate = kModuleDisplayRate;
        table = Strova::Reference<PeakTable>(new (*Strova::Detail::kStandardAllocator) PeakTable(displayRate));
        display->SetContent(*table, 0);
        grid->SetUnit(displayRate * 0.25f, RAZ::Grid::LabelFunction());
    }
}

void ScopeView::OnClock(float)
{
    if (table.IsNull()) return;
    const float(*ring)[2] = channel == 0 ? scope.scope.left : scope.scope.right;
    const u32 written = Strova::System::AtomicLoad(scope.scope.columnCounter, Strova::System::kRelaxed);
    // Nothing new in the ring, on the same channel and window: the display already shows it,
    // and drawing it again every tick would keep the processor busy for nothing.
    const Shown now{written, channel, scope.scope.windowSize, table.Get()};
    // A fresh Shown has a null table, so the first tick with a table never matches and always
    // fills the display.
    if (now == shown) return;
    shown = now;
    // The column at `written` is the next the audio thread writes (and the oldest): it is left
    // out as an empty column on the oldest side. Copied last, it put an eight-second-old column
    // at the right edge, beside the newest.
    table->entries[0] = DSP::Waveform::Peak(0.0f, 0.0f);
    // Copies the other 1023 columns, oldest first. With written = 5 it reads 6 to 1023, then 0 to
    // 4, so the newest, column 4, lands in the last entry. The ring must have kEntries columns for
    // the wrap to fit.
    for (u32 i = 1, from = (written + 1) % kEntries; i < kEntries; ++i, from = (from + 1) % kEntries)
        table->entries[i] = DSP::Waveform::Peak(ring[from][0], ring[from][1]);
    // The entries were changed in place, in a table the display already holds, so it has to be
    // told.
    display->Realign();
}

bool ScopeView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key != RAZ::Keys::kMouseDown) return Editor::OnMessage(source, message);
    for (u32 i = 0; i < 10; ++i)
    {
        if (&source != buttons[i].Get()) continue;
        if (i < 2)
        {
            const u8 value = static_cast<u8>(i);
            // Only the metadata is written; the member follows when OnUpdate reads the byte back,
            // so the choice has one source.
            StoreBytes(scope.GetMetaData(), kChannelKey, Strova::ArrayViewOfType<const u8>(&value, 1));
        }
        else
        {
            scope.SetWindowSize(kWindowSizes[i - 2]);
        }
        Update();
        return true;
    }
    if (&source == display.Get())
    {
        // A click on the waveform counts as handled even when the module has no bypass interface.
        if (auto* bypass = dynamic_cast<Engine::iBypass*>(&scope)) bypass->Enable(!bypass->Enabled());
        return true;
    }
    return Editor::OnMessage(source, message);
}

Strova::Object& CreateScopeView(Engine::Module& module)
{
    auto* scope = dynamic_cast<Engine::Scope*>(&module);
    if (!scope) return Strova::Detail::gNullObject;
    // No reference is held here, so the caller has to take one to own the view.
    return *new (*Strova::Detail::kStandardAllocator) ScopeView(*scope);
}
} // namespace Tessaline
