/*
 * Turns clicks, drags and menu choices on four small controls into MIDI or wave files of the
 * loaded loop. A click asks for a destination, while a drag writes into a temporary or dated
 * folder and hands the files to the window. MIDI is written on the spot; audio takes its jobs from
 * one of the Prepare functions, after which Render plays a copy of the engine through them and
 * OnDone reports. A renderer is held in turn by renderer, running and finished, so that it is not
 * destroyed inside its own callback. Sample rate and bit depth are kept in the library's settings
 * and read again for each render.
 */
#include "app/folders.h"
#include "app/zirv/editor.h"
#include "engine/players/midi_file.h"
#include "quib/dates.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/drag.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/menu.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/base/time.h"
#include "strova/system/files/dialogs.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"
#include "zove/ext_in.h"
#include "zove/network.h"

#include <cstring>

namespace Zirv
{
using Strova::Key;
using Strova::Reference;
using Strova::s32;
using Strova::u32;
using Strova::u64;
using s64 = long long;
using Strova::u8;
namespace RAZ = Strova::RAZ;
using WText = Strova::Array<wchar_t>;
using WView = Strova::ArrayViewOfType<const wchar_t>;
using Renderer = Tessaline::Engine::OfflineRenderer;

namespace
{
// Shared by every export button: set once a press has become a drag export.
bool g_dragging = false;
// Set by the second press of a double click: the first already asked for a destination, and
// the modal dialog held this press back until it closed.
bool g_repeatedPress = false;

// The menu ticks a rate by exact comparison with these values. Auto is not among them: it is
// stored as 0.
constexpr float kRates[3] = {44100.0f, 88200.0f, 96000.0f};
constexpr u32 kDepths[3] = {16, 24, 32};

// SetQuality and GetQuality must build the same address to meet, and GetQuality's cast relies on
// the type index in it.
Strova::Address QualityAddress(Key name) { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), name); }

// Stores the value as its four raw bytes with no mark of their type, so a key must be read with
// the T it was written with. The float 44100 read back as u32 would give 1194083328.
template <class T> void SetQuality(Strova::File::PropertySet& settings, Key name, T value)
{
    static_assert(sizeof(T) == 4);
    Strova::Array<u8> bytes(4);
    std::memcpy(bytes.GetData(), &value, 4);
    settings.OnStoreObject(QualityAddress(name),
                           Reference<Strova::Object>(new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray(bytes.GetView())));
}

// Gives the fallback when nothing is stored under the key or when the stored array is not exactly
// four bytes long.
template <class T> T GetQuality(const Strova::File::PropertySet& settings, Key name, T fallback)
{
    Strova::Object* found = nullptr;
    settings.OnQueryObject(QualityAddress(name), found);
    if (!found) return fallback;
    const Strova::Array<u8>& bytes = static_cast<Strova::File::ByteArray&>(*found).GetValue();
    if (bytes.GetSize() != 4) return fallback;
    T value;
    // Copied rather than read through a cast pointer, since a byte array promises neither T's
    // alignment nor its type.
    std::memcpy(&value, bytes.GetData(), 4);
    return value;
}

double NetworkRate(Engine& module) { return module.GetNetwork().GetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f)).AsFloat(); }
// Takes the raw bits as an integer, where NetworkRate reads its variable as a float.
// CreateRenderer writes each one back in the same form.
u32 NetworkPpq(Engine& module) { return module.GetNetwork().GetVariable(Key("PPQ"), DSP::Integral32(384u)).bits; }

// The clock's own tempo, which the transport sets and a host's or MIDI clock's is followed
// into; the host's field stays at its default in the program.
double Bps(Engine& module)
{
    Zove::Module* input = Zove::RetrieveModule(module.GetTopNetwork());
    // Beats per second, not per minute: without an input module the tempo is 2.0, which is 120
    // BPM.
    return input ? double(static_cast<Zove::ExtIn&>(*input).tempo) : 2.0;
}

Reference<Strova::Data::Dynamic> Properties()
{
    return Reference<Strova::Data::Dynamic>(new (*Strova::Detail::kStandardAllocator) Strova::Data::Dynamic());
}

void Append(WText& text, u32 value, u32 digits)
{
    text += Strova::ToWString(value, digits).GetView();
}

// Null while there is no library; callers test for it before touching the export folder.
velmo::Product* Product()
{
    Quib::Library* library = Quib::Library::Get();
    return library ? &library->GetProduct() : nullptr;
}

// Empty when there is no product. Otherwise it is passed through CorrectDirectory, so that
// GetDragDropAudioExportPath can append its folder name directly.
WText BaseFolder()
{
    velmo::Product* product = Product();
    return product ? Strova::File::CorrectDirectory(Tessaline::GetAudioExportFolder(*product).GetView()) : WText();
}
} // namespace

// The settings reference is bound once, here: to the library's own set, or to the shared null
// instance if no library exists at this moment. A library acquired later does not change it.
Editor::ExportButton::ExportButton(Editor& editor_)
    : editor(editor_), module(editor_.engine),
      settings(Quib::Library::Get() ? Quib::Library::Get()->GetSettings()
                                    : *Strova::Detail::NullInstance<Strova::File::PropertySet>::instance)
{
    // The order matters: the loop below gives the first three entries one alignment and the
    // fourth, the options control, another.
    const struct
    {
        RAZ::Object& control;
        const char* hint;
        const RAZ::Style* style;
    } parts[4] = {{midiButton, "ExportMIDI", styles->exportMidi},
                  {sliceButton, "ExportSlice", styles->exportSlice},
                  {loopButton, "ExportLoop", styles->exportLoop},
                  {options, "ExportOptions", styles->exportOptions}};
    SetMouseCursor(8);
    SetStyle(*styles->exportCell);
    for (u32 i = 0; i < 4; ++i)
    {
        Tessaline::SetHint(parts[i].control, *editor.hints, Key(std::string_view(parts[i].hint)));
        parts[i].control.SetStyle(*parts[i].style);
        if (i < 3)
            parts[i].control.SetAlignment(0, 0, 3);
        else
            parts[i].control.SetAlignment(1, 2, 1);
        parts[i].control.SetParent(*this);
    }
}

Editor::ExportButton::~ExportButton()
{
    // The user waits for these files: a render let go now would leave them unwritten or cut,
    // and say nothing. A closed editor finishes its renders first and still reports them.
    while (running.GetSize())
    {
        // Stays valid through the pass, because OnDone moves the renderer to finished instead of
        // destroying it.
        Renderer& r = *running[0];
        WText first;
        // The first job's path is what FinishWriting is given to wait on. A renderer without jobs
        // has none, so the wait is skipped and OnDone takes it off the list.
        r.EnumerateJobs([&first](Renderer::JobType, const WText& path, const Strova::Data::Dynamic&)
                        {
                            if (first.Empty()) first = path;
                        });
        // The entry may already be gone if the completion ran during the wait, hence the second
        // look at running[0]. Calling OnDone without that check could report the same render
        // twice; not calling it at all would leave the entry in place and the loop would not end.
        if (!first.Empty()) Renderer::FinishWriting(first.GetView());
        // This button's completion no longer reaches it.
        if (running.GetSize() && running[0].Get() == &r) OnDone(r);
    }
    // Detached in the reverse of the order the constructor attached them, while this object is
    // still whole. The controls are members and are destroyed right after this body.
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&options), static_cast<RAZ::Object*>(&loopButton),
                           static_cast<RAZ::Object*>(&sliceButton), static_cast<RAZ::Object*>(&midiButton)})
        o->Detach();
}

void Editor::ExportButton::Enable(bool enable)
{
    enabled = enable;
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&midiButton), static_cast<RAZ::Object*>(&sliceButton),
                           static_cast<RAZ::Object*>(&loopButton), static_cast<RAZ::Object*>(&options)})
        RAZ::Enable(*o, enable);
}

// The index returned is also the export mode: OnMessage hands it to StartDrag and ExportToPath,
// which compare it with the kMode constants. Reordering this array changes what each button
// exports. The answer is -1 for anything else, this object itself included.
s32 Editor::ExportButton::PlaceOf(const RAZ::Object& control) const
{
    const RAZ::Object* controls[4] = {&midiButton, &sliceButton, &loopButton, &options};
    for (s32 i = 0; i < 4; ++i)
        if (controls[i] == &control) return i;
    return -1;
}

// A press only resets the two flags. Movement past the threshold then starts a drag export, and a
// release without one opens the dialog, so one press leads to one of the two and not both.
bool Editor::ExportButton::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        PopulateOptions(*menu);
        return true;
    }
    const s32 place = PlaceOf(source);
    if (message.key == RAZ::Keys::kMouseDown)
    {
        if (place >= 0)
        {
            // Cleared on press, not on release, because the release after a drag still has to see
            // it set.
            g_dragging = false;
            g_repeatedPress = (RAZ::IsClick(message) & 4) != 0;
        }
        return &source == this || place >= 0;
    }
    if (const RAZ::Point* offset = RAZ::IsDrag(message))
    {
        if (place < 0) return false;
        // The flag is set before StartDrag is called, so further drag messages from the same press
        // cannot start a second export.
        if (!g_dragging && RAZ::IsInitiatingDrag(*offset, 2.0f))
        {
            g_dragging = true;
            StartDrag(u8(place));
        }
        return true;
    }
    if (message.key == RAZ::Keys::kMouseUp)
    {
        // The release that ends a drag or a repeated press is consumed without opening a dialog.
        if (&source == this || g_dragging || g_repeatedPress) return true;
        if (place < 0) return false;
        ExportToPath(u8(place));
        return true;
    }
    return false;
}

// Filled afresh at each popup request, so the ticks follow the stored settings rather than an
// earlier menu.
void Editor::ExportButton::PopulateOptions(RAZ::Menu& menu)
{
    menu.Clear();
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    auto on = [](RAZ::Object& entry, Strova::FnOfType<void()> action) { RAZ::SetEventHandlerVoid(entry, RAZ::Keys::kMouseDown, action); };
    on(menu.AddItem(Strova::MakeView(L"Set Drag-Drop Render Folder"), 0),
       [self]()
       {
           if (!self.IsAlive()) return;
           const WText chosen = RAZ::ShowFolderDialog(WText(L"Select Export Folder"), BaseFolder());
           // The product is looked up after the dialog closes rather than held across it. An empty
           // choice leaves the folder as it was.
           if (velmo::Product* product = Product(); product && !chosen.Empty())
               Tessaline::SetAudioExportFolder(*product, chosen.GetView());
       });
    // Captured by value: the entry opens the folder that was set when the menu was filled.
    const WText base = BaseFolder();
    on(menu.AddItem(Strova::MakeView(L"Open Drag-Drop Render Folder"), 0), [base]() { Strova::System::Launch(base.GetView()); });
    menu.AddSeparator();

    // The rate and depth actions capture the settings set instead of the button, so they need no
    // check that the button is still alive.
    Strova::File::PropertySet* store = &settings;
    RAZ::Menu& rates = menu.AddSubMenu(Strova::MakeView(L"SampleRate"), 0);
    RAZ::Object& automatic = rates.AddItem(Strova::MakeView(L"Auto"), 0);
    // Zero is the mark for Auto; CreateRenderer replaces it with the session's rate when an export
    // starts.
    on(automatic, [store]() { SetQuality<float>(*store, kSampleRateKey, 0.0f); });
    rates.AddSeparator();
    const float rate = GetQuality<float>(settings, kSampleRateKey, 0.0f);
    bool marked = false;
    for (float r : kRates)
    {
        RAZ::Object& item = rates.AddItem(Strova::ToWString(u32(r)).GetView(), 0);
        on(item, [store, r]() { SetQuality<float>(*store, kSampleRateKey, r); });
        if (!marked && rate == r) item.Select(marked = true);
    }
    // Auto is ticked for a stored 0, for no stored value and for any rate that is not in kRates.
    if (!marked) automatic.Select(true);
    RAZ::Menu& depths = menu.AddSubMenu(Strova::MakeView(L"BitDepth"), 0);
    // The fallback of 24 must agree with the one in CreateRenderer, or the menu would tick a depth
    // the render does not use.
    const u32 depth = GetQuality<u32>(settings, kBitDepthKey, 24u);
    for (u32 d : kDepths)
    {
        RAZ::Object& item = depths.AddItem(Strova::ToWString(d).GetView(), 0);
        on(item, [store, d]() { SetQuality<u32>(*store, kBitDepthKey, d); });
        if (depth == d) item.Select(true);
    }
}

// The file's name without folder or extension: "loops/Break.wav" gives "Break". With no file name
// the result is "Zirv", so a dragged file is never left without a name.
WText Editor::ExportButton::GetBaseName() const
{
    const WView name = Strova::File::RemoveExtension(Strova::Get<1>(Strova::File::SplitFilename(module.GetFileName().GetView())));
    return name.size ? WText(name) : WText(L"Zirv");
}

// Builds and creates a folder named year-month-day-hour-minute under the base folder. Drags within
// the same minute share it.
WText Editor::ExportButton::GetDragDropAudioExportPath() const
{
    const u32 stamp = velmo::Detail::FromUnixTimestamp(Strova::System::GetTime());
    const u32 date = Quib::TimestampToDate(stamp), time = Quib::TimestampToTime(stamp);
    // The date is packed with the year in the low 16 bits, the month in the next 8 and the day in
    // the top 8.
    const u32 year = date & 0xFFFF, month = (date >> 16) & 0xFF, day = date >> 24;
    // The hour is in the low byte and the minute above it. A time of 0x1E0E is hour 14, minute 30:
    // 14 * 60 + 30 = 870, which is split again below into 14 and 30.
    const u32 minute = (time & 0xFF) * 60 + (time >> 8);
    WText folder = BaseFolder();
    Append(folder, year, 1);
    folder += Strova::MakeView(L"-");
    Append(folder, month, 2);
    folder += Strova::MakeView(L"-");
    Append(folder, day, 2);
    folder += Strova::MakeView(L"-");
    Append(folder, minute / 60, 2);
    folder += Strova::MakeView(L"-");
    Append(folder, minute % 60, 2);
    folder += Strova::MakeView(L"/");
    // The folder has to be there before StartDrag collects its files and before the renderer
    // writes into it.
    Strova::File::CreatePath(folder.GetView());
    return folder;
}

// Replaces the renderer member. An earlier renderer that is still working survives this, because
// Render also put it in running.
Renderer& Editor::ExportButton::CreateRenderer()
{
    // Renders whose completion has run go now; those still running stay held.
    finished.Clear();
    const float stored = GetQuality<float>(settings, kSampleRateKey, 0.0f);
    const float rate = stored != 0.0f ? stored : float(NetworkRate(module));
    const u32 depth = GetQuality<u32>(settings, kBitDepthKey, 24u);
    // The renderer has a network of its own but shares the session's resource pool.
    renderer = Renderer::Create(WText(), module.GetTopNetwork().GetResourcePool());
    Zove::Network& network = renderer->GetNetwork();
    // These variables are set before Render creates the engine copy on this network, so the copy
    // starts out with the session's resolution and the chosen rate and depth.
    network.SetVariable(Key("PPQ"), DSP::Integral32(NetworkPpq(module)));
    network.SetVariable(Zove::kSampleRate, DSP::Integral32(rate));
    network.SetVariable(Key("BitDepth"), DSP::Integral32(depth));
    return *renderer;
}

// Adds one note job for each selected group that has a slice; the others are skipped. With nothing
// usable selected the renderer comes back without jobs, which StartDrag notices by its empty file
// list. The folder must already end in a separator, since file names are appended to it as they
// are.
Renderer& Editor::ExportButton::PrepareExportSlices(WView folder)
{
    Renderer& r = CreateRenderer();
    // Slice lengths count the loop's own frames: a loop at another rate than the session's
    // still holds each note for its slice's time.
    const float sampleRate = module.GetSample().GetSampleRate();
    // Uses the session's rate only when the sample reports none, which also keeps the division
    // below away from zero.
    const double bps = Bps(module), rate = sampleRate > 0.0f ? double(sampleRate) : NetworkRate(module);
    WText prefix(Strova::File::RemoveExtension(Strova::Get<1>(Strova::File::SplitFilename(module.GetSample().GetName().GetView()))));
    prefix += Strova::MakeView(L" Slice ");
    const Engine::SliceMap& map = module.GetSlices();
    for (const Reference<Strova::Object>& item : editor.selection.GetSelection())
    {
        const Engine::Slice* slice = GetSlice(map, static_cast<const Sampler::Group&>(*item.GetObject()));
        if (!slice) continue;
        Reference<Strova::Data::Dynamic> p = Properties();
        Strova::Data::Detail::Setter<double>::Store(*p, Key("BPS"), bps);
        // Frames to beats: a slice of 22050 frames at 44100 Hz and 2 beats per second lasts 22050
        // * 2 / 44100 = 1 beat.
        Strova::Data::Detail::Setter<double>::Store(*p, Key("Beats"), double(slice->length) * bps / rate);
        Strova::Data::Detail::Setter<u8>::Store(*p, Key("Note"), u8(slice->note));
        Strova::Data::Detail::Setter<bool>::Store(*p, Key("Tail"), true);
        WText path(folder);
        path += prefix.GetView();
        // Slices are indexed from 0 but numbered from 1 in file names. The number is the slice's
        // own index, so exporting only slices 2 and 5 leaves gaps instead of renumbering them.
        Append(path, u32(slice->index) + 1, 2);
        r.AddJob(Renderer::kJobNote, Strova::File::CorrectExtension(path.GetView(), Strova::MakeView(L"wav")), p);
    }
    return r;
}

// Adds a single clock job covering the whole loop. The path may come with or without its
// extension, as CorrectExtension settles it.
Renderer& Editor::ExportButton::PrepareExportLoop(WView path)
{
    Renderer& r = CreateRenderer();
    Reference<Strova::Data::Dynamic> p = Properties();
    // A loop less than one of its frames short of a whole beat (a file cut a frame short of its
    // beats at its tempo) has that beat, as the slicer and the loop player count it: cut, the
    // file would lose its last frames and say a beat fewer.
    const double beats = WholeWithinAFrame(module.GetNumBeats(), module.GetSampleRef().ref.GetTrim().second);
    Strova::Data::Detail::Setter<double>::Store(*p, Key("BPS"), Bps(module));
    Strova::Data::Detail::Setter<double>::Store(*p, Key("Beats"), beats);
    r.AddJob(Renderer::kJobClock, Strova::File::CorrectExtension(path, Strova::MakeView(L"wav")), p);
    return r;
}

// Renders from a copy made by encoding the live engine and decoding it into a second one on the
// renderer's network. Edits made while the render runs therefore do not reach the file.
void Editor::ExportButton::Render(Renderer& r, bool loop)
{
    Reference<Engine, false> copy(&Engine::Create(r.GetNetwork()));
    {
        Strova::Array<u8> bytes;
        Strova::Data::Encoder encoder(bytes);
        module.Encode(encoder);
        unsigned int scope = 2;
        // In force until the end of this block, so it covers Decode but not the Encode above.
        Strova::Detail::ScopeOf<unsigned int> inTransaction(scope);
        Strova::Data::Decoder decoder(bytes.GetData(), bytes.GetSize());
        copy->Decode(decoder);
    }
    // Set after Decode, so that the decoded state cannot replace the mode this export needs.
    copy->SetMode(loop ? 1 : 0);
    // Held before Render is called: if the completion came straight away, OnDone would already
    // find the renderer in the list.
    running.Push(Reference<Renderer, false>(&r));
    Strova::Detail::WeakReference<RAZ::Object> self(*this);
    Renderer* which = &r;
    // The raw renderer pointer is used only once the button is known to be alive, as it is the
    // button's lists that keep the renderer alive.
    r.Render(*copy, [self, which](float)
             {
                 if (self.IsAlive()) static_cast<ExportButton&>(*self).OnDone(*which);
             });
}

// Retires the renderer, then tells the user how the export went. It is called by the renderer's
// completion and, when that can no longer arrive, by the destructor.
void Editor::ExportButton::OnDone(Renderer& done)
{
    // Released at the next export, not under the renderer's own call.
    for (u32 i = 0; i < running.GetSize(); ++i)
        if (running[i].Get() == &done)
        {
            // The reference is moved first and the emptied slot removed after, so the renderer is
            // held throughout. The loop must stop here, because Remove shifts the later entries.
            finished.Push(std::move(running[i]));
            running.Remove(i);
            break;
        }
    // The renderer reports nothing: a file it could not write is simply not there (a drag's
    // placeholders always are). The first one missing is named.
    WText missing;
    done.EnumerateJobs([&missing](Renderer::JobType, const WText& path, const Strova::Data::Dynamic&)
                       {
                           if (missing.Empty() && !Strova::System::Exists(path.GetView())) missing = path;
                       });
    if (!missing.Empty())
    {
        WText text(L"Could not render ");
        text += missing.GetView();
        module.GetTopNetwork().PostMessage(text.GetView());
    }
    // Files that are not all there are not ready: the failure must not be followed by a success.
    else if (!readyText.Empty())
        module.GetTopNetwork().PostMessage(readyText.GetView());
}

// Has the engine fill a note sequence and packs it at the session's PPQ. False means the file was
// not saved: StartDrag then offers nothing and ExportToPath names the path in a message.
bool Editor::ExportButton::ExportMidi(WView path)
{
    Tessaline::MidiSequence events;
    module.OnGetProperty2(Strova::Address(Strova::Data::Detail::TypeIndexOf<Tessaline::MidiSequence>(), Key("")), &events);
    const Strova::Array<u8> bytes = Tessaline::PackMidiFile(NetworkPpq(module), events);
    return Strova::File::Save(path, bytes.GetView());
}

// MIDI is complete before the drag begins. Audio is offered while still rendering: the files are
// collected first, the render is started and only then is the drag opened.
void Editor::ExportButton::StartDrag(u8 mode)
{
    const WText base = GetBaseName();
    Strova::Array<WText> files;
    if (mode == kModeMidi)
    {
        WText path = Strova::File::CorrectDirectory(editor.tempFolder.GetView());
        path += base.GetView();
        path += Strova::MakeView(L".mid");
        // A file that could not be written is not offered.
        if (!ExportMidi(path.GetView())) return;
        module.GetTopNetwork().PostMessage(Strova::MakeView(L"MIDI file ready for drag-drop"));
        files.Push(std::move(path));
        GetWindow().DragFiles(files);
        return;
    }
    const WText folder = GetDragDropAudioExportPath();
    WText loopPath = folder;
    loopPath += base.GetView();
    // Any mode other than MIDI and loop takes the slice path.
    Renderer& r = mode == kModeLoop ? PrepareExportLoop(loopPath.GetView()) : PrepareExportSlices(folder.GetView());
    bool written = true;
    // The call stands to the left of the && so that it runs for every job. The other way round,
    // one failure would skip the remaining files.
    r.EnumerateJobs([&](Renderer::JobType, const WText& path, const Strova::Data::Dynamic&)
                    { written = CollectExportFile(files, path.GetView()) && written; });
    // With no files, or with one that failed, neither the render nor the drag starts. The prepared
    // renderer just waits in its member until the next export replaces it.
    if (files.Empty() || !written) return;
    // Must be set before Render, since OnDone posts this text when all the files exist.
    readyText = WText(L"Files ready for drag-drop");
    module.GetTopNetwork().PostMessage(Strova::MakeView(L"Rendering, hold mouse button..."));
    Render(r, mode == kModeLoop);
    GetWindow().DragFiles(files);
}

// An empty path or folder means the dialog was dismissed, and nothing is prepared or written then.
void Editor::ExportButton::ExportToPath(u8 mode)
{
    const WText name(Strova::Get<1>(Strova::File::SplitFilename(module.GetFileName().GetView())));
    if (mode == kModeMidi)
    {
        const WText types[1] = {WText(L"mid")};
        const WText path = RAZ::ShowFileDialog(settings, kMidiFolderKey, true, WText(L"Export MIDI"),
                                               Strova::ArrayViewOfType<const WText>(types, 1), name);
        // The user waits for this file: a failed write must not pass for a written one.
        if (!path.Empty() && !ExportMidi(path.GetView()))
        {
            WText text(L"Could not save ");
            text += path.GetView();
            module.GetTopNetwork().PostMessage(text.GetView());
        }
    }
    else if (mode == kModeSlices)
    {
        const WText folder = RAZ::ShowFolderDialog(settings, kAudioFolderKey, WText(L"Select Export Folder"),
                                                   WText(Strova::System::GetPath(static_cast<Strova::System::Path>(1))));
        // CorrectDirectory supplies the trailing separator that PrepareExportSlices counts on.
        if (!folder.Empty()) Render(PrepareExportSlices(Strova::File::CorrectDirectory(folder.GetView()).GetView()), false);
    }
    else if (mode == kModeLoop)
    {
        const WText types[1] = {WText(L"wav")};
        const WText path = RAZ::ShowFileDialog(settings, kAudioFolderKey, true, WText(L"Export Loop"),
                                               Strova::ArrayViewOfType<const WText>(types, 1), name);
        if (!path.Empty()) Render(PrepareExportLoop(path.GetView()), true);
    }
}
} // namespace Zirv
