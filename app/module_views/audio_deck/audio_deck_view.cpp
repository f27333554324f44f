/*
 * Builds the deck's editor and keeps it in step with the deck's patterns. Data runs in a circle:
 * OnMessage turns a gesture on a field or marker into an altered copy of the pattern and stores
 * that in the deck, and OnUpdate reads the playing pattern back into the widgets. A drag's steps
 * share one edit record, opened when the gesture begins and let go when it ends. Tempo and loop
 * are the exception, as they live in the sample's info record and are changed there in place.
 * OnClock moves what changes between updates: playhead, play button and meter.
 */
#include "app/module_views/audio_deck/audio_deck_view.h"

#include "app/interface/structure.h"
#include "app/module_views/audio_deck/audio_deck_rules.h"
#include "app/ui/hints.h"
#include "app/ui/styles.h"
#include "drenn/views/analysis_views.h"
#include "engine/peak_info.h"
#include "engine/sample_info.h"
#include "engine/class.h"
#include "engine/utilities.h"
#include "lirrow/file_metadata.h"
#include "lirrow/sample_metadata.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/glx/cstyle.h"
#include "strova/glx/log.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/style_record.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/system/base/atomic.h"
#include "strova/system/osx/keys.h"
#include "zove/network.h"
#include "zove/transaction.h"

#include <cmath>
#include <memory>
#include <string>

namespace Tessaline
{
namespace RAZ = Strova::RAZ;
using Strova::u32;
using Strova::u8;
using WText = Strova::Array<wchar_t>;
using Pattern = Engine::AudioDeck::Pattern;

namespace
{
constexpr Strova::Key kSync{"Sync"}, kQuality{"Quality"}, kSpeed{"Speed"}, kPitch{"Pitch"}, kAmp{"Amp"}, kPan{"Pan"};
constexpr Strova::Key kChunk{"Chunk"};
constexpr Strova::u32 kDefaultPPQ = 384;
// The length field's drag range, in beats, and its span in pointer units.
constexpr float kLengthTop = 128.0f, kLengthSensitivity = 1280.0f;

WText Text(const wchar_t* text) { return WText(Strova::MakeView(text)); }
WText WithSuffix(WText text, const wchar_t* suffix)
{
    text.Push(Strova::MakeView(suffix));
    return text;
}
// The key of one of the tables' (plain ASCII) names.
Strova::Key KeyOf(const wchar_t* name)
{
    std::string narrow;
    for (const wchar_t* c = name; *c; ++c)
        narrow.push_back(char(*c));
    return Strova::Key(Strova::ArrayViewOfType<const char>(narrow.data(), u32(narrow.size())));
}
// Typed text to the nearest 0.01.
float Hundredths(const WText& text) { return std::round(Strova::ToFloat(text.GetView()) * 100.0f) / 100.0f; }
} // namespace

// Static helpers without state of their own. Being nested in the view's class, they can reach its
// private members through the view they are passed.
struct AudioDeckView::Private
{
    template <class T, class... A> static Strova::Reference<T> Make(A&&... arguments)
    {
        return Strova::Reference<T>(new (*Strova::Detail::kStandardAllocator) T(std::forward<A>(arguments)...));
    }
    static const RAZ::Style& Child(const RAZ::Style& style, const char* name)
    {
        return *RAZ::Detail::ChildStyle(style, Strova::Key(Strova::ArrayViewOfType<const char>(name, std::strlen(name))));
    }
    static void Place(RAZ::Object& child, RAZ::Object& parent, u8 positioning, u8 x, u8 y)
    {
        child.SetAlignment(positioning, x, y);
        child.SetParent(parent);
    }
    // How a drag field behaves. When percent is set, decimals is not read; otherwise a value of 2
    // also rounds typed text, and other values just set the precision.
    struct Field
    {
        float minimum, maximum, step, sensitivity;
        u32 decimals;
        bool percent;
    };
    // Percent fields hold a plain factor and convert only in the text: 0.5 is shown as 50.0%, and
    // a typed 50 is read back as 0.5. The range and the step are therefore in factors, not in
    // percent.
    static void SetUp(DragControl& control, const Field& f)
    {
        RAZ::DragEdit& edit = control.GetWidget();
        edit.SetRange(f.minimum, f.maximum, f.step);
        edit.RAZ::Poti::SetSensitivity(f.sensitivity);
        if (f.percent)
            edit.SetTextConverter(RAZ::DragEdit::ToText([](float v) { return WithSuffix(Strova::ToWString(v * 100.0f, 1), L"%"); }),
                                  RAZ::DragEdit::ToValue([](const WText& t) { return Strova::ToFloat(t.GetView()) * 0.01f; }));
        else if (f.decimals == 2)
            edit.SetTextConverter(RAZ::DragEdit::ToText([](float v) { return Strova::ToWString(v, 2); }),
                                  RAZ::DragEdit::ToValue(&Hundredths));
        else
            edit.SetPrecision(f.decimals);
    }
    static float Read(const Pattern& pattern, Strova::Key key, float fallback) { return pattern.GetValue<float>(key, fallback); }
    // OnUpdate has to follow SetValue, because the field writes its text from its value there;
    // without it the old text would stay.
    static void Show(DragControl& control, float value)
    {
        control.GetWidget().SetValue(value);
        control.GetWidget().OnUpdate();
    }
    static void Enable(DragControl& control, bool on)
    {
        control.GetWidget().Enable(on);
        control.Activate(on);
    }
    // The level control makes its widget anew on every update, and the bar graph under its
    // slider draws the values of the widget it is on: each new widget gets the meter.
    static void DressLevel(AudioDeckView& view)
    {
        // An unbound level control has no widget to dress, so GetWidget must not be reached before
        // this test.
        if (!view.level->IsBound()) return;
        RAZ::Object& widget = view.level->GetWidget();
        // dressedLevel holds a reference and not a bare address, so the widget last dressed stays
        // alive and a new one cannot turn up at the same address and be taken for it.
        if (view.dressedLevel.Get() == &widget) return;
        view.dressedLevel = Strova::Reference<RAZ::Object>(&widget);
        // The meter belongs to the view and is handed from widget to widget, so the values OnClock
        // writes into it carry over when the control replaces its widget.
        widget.OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Meter>(), Strova::Key()),
                             Strova::Reference<Strova::Object>(view.meter.Get()));
        widget.Accommodate();
    }
    // The result goes into PatternTiming::tempo, so it is in beats per second, unlike the BPM
    // field. The host's tempo stands in when the network has no ext module.
    static double Tempo(const AudioDeckView& view) { return view.ext ? double(view.ext->tempo) : view.deck.GetHostTempo(); }
    static void Store(AudioDeckView& view, Pattern& copy)
    {
        // A null record means that no gesture is open, and then the copy is dropped and the deck
        // keeps its pattern.
        if (view.record.IsNull()) return;
        view.deck.SetPattern(view.record, copy);
    }
    // The region as the copy's, the sample's tempo from the locked field.
    static void RegionEdit(AudioDeckView& view, const Pattern& pattern, u32 start, u32 length, bool useBpm)
    {
        // The edit is made on a copy, and the deck's pattern is left alone until Store hands the
        // copy over.
        Engine::AudioDeck::PatternRef copy = Pattern::Create(pattern);
        copy->SetRegion(start, length);
        const DSP::Sample& sample = copy->GetContent();
        const double rate = sample.GetSampleRate();
        const double frames = sample.GetFrameCount();
        // Read back from the copy instead of taken from the argument, so the beat count and the
        // loop follow the region the pattern really has after SetRegion.
        const u32 regionLength = Strova::Get<1>(copy->GetRegion());
        const double beats = view.beats->GetWidget().GetValue();
        // The beats field counts the region, while BeatsToBpm is given the whole sample's frames,
        // so the count is scaled up first: 4 beats over 48000 frames of a 96000-frame sample go in
        // as 8 beats over 96000.
        const double tempo = useBpm ? double(view.bpm->GetWidget().GetValue())
                                    : Engine::BeatsToBpm(rate, frames, beats * frames / double(regionLength));
        // info refers to the sample's own record, so tempo and loop change at once for whoever
        // reads it; only the region travels in the copy.
        Lirrow::SampleInfo& info = Lirrow::GetSampleInfo(sample);
        info.tempo = float(tempo);
        info.loopStart = Strova::s32(Strova::Get<0>(copy->GetRegion()));
        info.loopLength = Strova::s32(AudioDeckRules::StoredLoopLength(regionLength, u32(frames)));
        Store(view, *copy);
    }
    // The tempo and loop are the sample's own, kept beside it for the sessions to come; the
    // record stays the one the deck and the view read, whatever the side file takes.
    static void KeepSampleInfo(Engine::AudioDeck& deck, const DSP::Sample& sample)
    {
        Lirrow::SampleInfo& info = Lirrow::GetSampleInfo(sample);
        // Keeps the record alive across SetSampleInfo, should that call put another one on the
        // sample. It is stored on the sample again below, under the same type and key.
        const Strova::Reference<Strova::Object> held(&info);
        // A loop over the whole sample is kept as none, whichever way the record came by it (an
        // undo gives back the one the sample's own file gave).
        Lirrow::SampleInfo written;
        // Copied field by field into a separate object, so that the adjusted loop length goes to
        // the file while info keeps its own. With 96000 frames, a loop length of 96000 is written
        // as 0 and one of 48000 as it is.
        written.tempo = info.tempo;
        written.start = info.start;
        written.length = info.length;
        written.loopStart = info.loopStart;
        written.loopLength =
            Strova::s32(AudioDeckRules::StoredLoopLength(u32(info.loopLength), sample.GetFrameCount()));
        const bool kept = Lirrow::SetSampleInfo(sample, written);
        const_cast<DSP::Sample&>(sample).OnStoreObject(
            Strova::Address(Strova::Data::Detail::TypeIndexOf<Lirrow::SampleInfo>(), Strova::Key("")),
            Strova::Reference<Strova::Object>(held.Get()));
        // A sample without a folder of its own (none loaded) has no side file to miss.
        const WText& name = sample.GetName();
        if (kept || !Lirrow::IsAbsoluteFolder(Strova::Get<0>(Strova::File::SplitFilename(name.GetView())))) return;
        WText text(Strova::MakeView(L"Could not save the tempo of "));
        text.Push(name.GetView());
        deck.GetTopNetwork().PostMessage(text.GetView());
    }
    // Writes one keyed value in the pattern's own unit; the caller converts first, as the gain
    // field does from decibels to amplitude.
    static void ValueEdit(AudioDeckView& view, const Pattern& pattern, Strova::Key key, float value)
    {
        Engine::AudioDeck::PatternRef copy = Pattern::Create(pattern);
        copy->SetValue<float>(key, value);
        Store(view, *copy);
    }
    // which tells what a pick writes: 0 the engine, 1 the quality, 2 the sync flag. Engine and
    // quality are taken from the item's ID, made from its name, so renaming a table entry changes
    // what is stored; sync goes by the item's position, so there the order of the names counts.
    static void FillMenu(AudioDeckView& view, RAZ::Menu& menu, const wchar_t* const* names, u32 count, u32 which)
    {
        menu.Clear();
        for (u32 i = 0; i < count; ++i)
            menu.AddItem(Strova::MakeView(names[i]), 0).SetID(KeyOf(names[i]));
        RAZ::SetOnMenuSelect(menu, [&view, which](RAZ::Object& item, u32 index) {
            // The callback runs when an item is picked, not when the menu is filled, so the
            // pattern count is tested and the current pattern fetched at that moment.
            if (view.deck.GetNumPattern() == 0) return;
            Engine::AudioDeck::PatternRef copy = Pattern::Create(view.GetCurrentPattern());
            if (which == 0) copy->SetMode(item.GetID(), {});
            if (which == 1) copy->SetValue<u32>(kQuality, item.GetID().value);
            if (which == 2) copy->SetValue<u8>(kSync, index != 0 ? 1 : 0);
            // A pick is a complete edit: its record is local and ends with the callback, leaving
            // the view's own record for drags untouched.
            Engine::AudioDeck::EditRecord step = view.deck.BeginPatternEdit(view.deck.GetCurrent() % view.deck.GetNumPattern());
            view.deck.SetPattern(step, *copy);
        });
    }
};

// Members are initialised in the order the class declares them, and displayGrid points into
// display, so display has to be declared first. ext may be null when the network has no such
// module, which is why its later uses test it.
AudioDeckView::AudioDeckView(Engine::AudioDeck& owner)
    : Editor(owner, 0),
      ext(static_cast<Zove::ExtIn*>(Zove::RetrieveModule(static_cast<Zove::Network&>(owner.GetNetwork())))),
      deck(owner),
      header(Private::Make<RAZ::Object>()),
      path(Private::Make<RAZ::Object>()),
      play(Private::Make<RAZ::Button>()),
      beats(Private::Make<DragControl>(Text(L"Beats"))),
      bpm(Private::Make<DragControl>(Text(L"BPM"))),
      trim(Private::Make<RAZ::Button>(Text(L"Trim"))),
      locks{Private::Make<RAZ::Button>(), Private::Make<RAZ::Button>()},
      timelineGrid(Private::Make<RAZ::Grid>(false)),
      timeline(Private::Make<RAZ::ViewPort>(true, false, true)),
      timelineContent(Private::Make<RAZ::Object>()),
      display(Private::Make<SampleDisplay>()),
      displayGrid(&display->grid),
      controls(Private::Make<RAZ::Object>()),
      engineGraphic(&RAZ::Detail::CustomDrawable::Create()),
      enginePopup(Private::Make<RAZ::Popup>()),
      qualityPopup(Private::Make<RAZ::Popup>()),
      tabs(Private::Make<RAZ::TabGroup>()),
      timePage(Private::Make<RAZ::Object>()),
      mixPage(Private::Make<RAZ::Object>()),
      mode(Private::Make<PopupControl>(Text(L"Mode"))),
      length(Private::Make<DragControl>(Text(L"Length"))),
      speed(Private::Make<DragControl>(Text(L"Speed"))),
      pitch(Private::Make<DragControl>(Text(L"Pitch"))),
      gain(Private::Make<DragControl>(Text(L"Gain"))),
      pan(Private::Make<DragControl>(Text(L"Pan"))),
      gainSection(Private::Make<RAZ::Object>()),
      meter(Private::Make<Meter>(Strova::Array<float>())),
      level(Private::Make<Control>())
{
    // The markers are built on the display, so they can be made only once it exists; the
    // destructor takes them off again.
    markers = Strova::Reference<DSP::SampleDisplay::Markers>(new (*Strova::Detail::kStandardAllocator)
                                                                 DSP::SampleDisplay::Markers(*display));
    {
        // The braces end the transaction as soon as the component is enabled. A component of
        // another type leaves peaks null, and OnClock then skips the meter.
        Zove::Transaction edit(static_cast<Zove::Network&>(deck.GetNetwork()));
        peaks = dynamic_cast<Engine::PeakInfoImpl*>(deck.EnableComponent2(Engine::PeakInfoImpl::kKey, Strova::Key()));
    }
    current = deck.GetCurrent();
    if (deck.GetNumPattern())
        playing = Engine::AudioDeck::PatternRef(const_cast<Pattern*>(Strova::Get<0>(deck.GetPlayState(current))));

    RAZ::StyleSheet& loaded = RetrieveStyleSheet(Engine::kVeskClass, Strova::MakeView(L"audiodeck.txt"));
    // The reference is kept in the view because the styles fetched below are parts of this sheet.
    sheet = Strova::Reference<Strova::Object, false>(&loaded);
    const RAZ::Style& style = loaded;

    using Field = Private::Field;
    Private::SetUp(*beats, Field{1.0f, 999.0f, 0.0f, 16.0f, 1, false});
    Private::SetUp(*bpm, Field{1.0f, 999.0f, 0.0f, 16.0f, 1, false});
    Private::SetUp(*length, Field{1.0f, kLengthTop, 0.0f, kLengthSensitivity, 2, false});
    length->GetWidget().SetDefault(4.0f);
    // As a percent field, this range reads 10.0% to 800.0%, and the default of 1 reads 100.0%.
    Private::SetUp(*speed, Field{0.1f, 8.0f, 0.01f, 80.0f, 1, true});
    speed->GetWidget().SetDefault(1.0f);
    Private::SetUp(*pitch, Field{-24.0f, 24.0f, 1.0f, 8.0f, 2, false});
    Private::SetUp(*gain, Field{-60.0f, 12.0f, 1.0f, 8.0f, 2, false});
    Private::SetUp(*pan, Field{-1.0f, 1.0f, 0.01f, 192.0f, 2, true});

    // Both arguments are ignored: Update leads back to OnUpdate, which reads the tempo afresh and
    // works out the pattern's width from it. The function is kept in a member, the same one that
    // is attached to ext.
    transport = Strova::FnOfType<void(bool, float)>([this](bool, float) { Update(); });
    if (ext) ext->AttachTransportListener(transport);
    HintFile& hints = HintFile::Retrieve(Strova::MakeView(L"vesk-hints.txt"));
    SetHint(*play, hints, Strova::Key("EventPlayerPlay"));
    SetHint(*length, hints, Strova::Key("EventPlayerLen"));

    const RAZ::Style& head = Private::Child(style, "Header");
    const RAZ::Style& panel = Private::Child(style, "Controls");
    const RAZ::Style& engine = Private::Child(panel, "Engine");
    SetStyle(style);
    header->SetStyle(head);
    path->SetStyle(Private::Child(head, "Path"));
    play->SetStyle(Private::Child(head, "Play"));
    beats->SetStyle(Private::Child(head, "Control"));
    bpm->SetStyle(Private::Child(head, "Control"));
    trim->SetStyle(Private::Child(head, "Button"));
    for (auto& lock : locks)
        lock->SetStyle(Private::Child(head, "Lock"));
    timeline->SetStyle(Private::Child(style, "Timeline"));
    display->SetStyle(Private::Child(style, "SampleDisplay"));
    controls->SetStyle(panel);
    engineGraphic->SetStyle(engine);
    enginePopup->SetStyle(Private::Child(engine, "Mode"));
    qualityPopup->SetStyle(Private::Child(engine, "Option"));
    tabs->SetStyle(Private::Child(panel, "TabGroup"));
    gainSection->SetStyle(Private::Child(panel, "Section"));
    level->SetStyle(Private::Child(panel, "Gain"));
    for (DragControl* field : {length.Get(), speed.Get(), pitch.Get(), gain.Get(), pan.Get()})
        field->SetStyle(Private::Child(panel, "Control"));
    mode->SetStyle(Private::Child(panel, "Control"));

    // Attached by type with an empty key, the way the meter is attached to the level widget.
    timelineContent->OnStoreObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<RAZ::Grid>(), Strova::Key()),
                                   Strova::Reference<Strova::Object>(timelineGrid.Get()));
    RAZ::SetBounds(*timelineContent, Strova::Key(), RAZ::Size(RAZ::kLarge.width, 1.0f), RAZ::kLarge);
    timeline->SetContent(*timelineContent);
    timeline->EnableViewBars(false, false);
    // Ties the two viewports together, so that the timeline's beats stay above the waveform's.
    // OnUpdate does its part by giving both grids the same unit and origin.
    RAZ::SyncViewports(*display, *timeline, true, false);

    // Header, timeline, display, controls, top to bottom.
    SetAxis(true, false, false, false);
    path->EnableAutoFit(false, true, false);
    RAZ::SetTextClip(*path, 3);
    for (RAZ::Object* child : {static_cast<RAZ::Object*>(play.Get()), path.Get()})
        Private::Place(*child, *header, 0, child == path.Get() ? 3 : 0, 3);
    // The locks are left out here, since OnUpdate inserts them beside these fields while trimming
    // and takes them out afterwards.
    for (RAZ::Object* child : {static_cast<RAZ::Object*>(bpm.Get()), static_cast<RAZ::Object*>(beats.Get()),
                               static_cast<RAZ::Object*>(trim.Get())})
        Private::Place(*child, *header, 0, 0, 3);
    Private::Place(*enginePopup, *engineGraphic, 1, 1, 1);
    Private::Place(*engineGraphic, *controls, 0, 0, 3);
    tabs->SetAxis(true, true, false, false);
    // The dots centred under the fields.
    tabs->tabBar->SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    tabs->tabBar->SetFlow(RAZ::kFlowX | RAZ::kFlowCenter);
    for (RAZ::Object* page : {timePage.Get(), mixPage.Get()})
        page->SetAxis(false, false, true, false);
    for (RAZ::Object* field : {static_cast<RAZ::Object*>(mode.Get()), static_cast<RAZ::Object*>(length.Get()),
                               static_cast<RAZ::Object*>(speed.Get()), static_cast<RAZ::Object*>(pitch.Get())})
        Private::Place(*field, *timePage, 0, 1, 1);
    for (RAZ::Object* field : {static_cast<RAZ::Object*>(gain.Get()), static_cast<RAZ::Object*>(pan.Get())})
        Private::Place(*field, *mixPage, 0, 1, 1);
    // The order of these two calls gives the pages their index, Time 0 and Mix 1. OnEncode stores
    // that index, so swapping them would make saved decks open on the other page.
    tabs->AddItem(Strova::MakeView(L"Time"), *timePage);
    tabs->AddItem(Strova::MakeView(L"Mix"), *mixPage);
    tabs->pages->SetIndex(0);
    Private::Place(*tabs, *controls, 0, 3, 3);
    Private::Place(*level, *gainSection, 0, 1, 1);
    Private::Place(*gainSection, *controls, 0, 0, 3);
    // Each row spans the view; only the waveform takes the height the others leave.
    for (RAZ::Object* child : {header.Get(), static_cast<RAZ::Object*>(timeline.Get()),
                               static_cast<RAZ::Object*>(display.Get()), controls.Get()})
        Private::Place(*child, *this, 0, child == display.Get() ? 3 : 0, 3);

    // Two entries must exist before the clock is enabled below, because OnClock writes levels[0]
    // and levels[1] without checking the size.
    meter->GetValue().Push(0.0f);
    meter->GetValue().Push(0.0f);
    // The loop stops at the first parameter component, so the level control is connected once at
    // most.
    for (Zove::Component& component : deck.GetComponents())
        if (auto* parameters = dynamic_cast<Zove::Param::Component*>(&component))
        {
            level->Connect(*parameters, 1);
            break;
        }
    // This update makes the level's widget, so it has to come before DressLevel, which returns at
    // once while there is none.
    level->OnUpdate();
    Private::DressLevel(*this);
    EnableOnAttachDetachWindow(true);
    EnableOnClock(true);
    Update();
}

// The body runs while the members still exist: an edit left open is let go, and the markers leave
// the display they were built on before either is destroyed.
AudioDeckView::~AudioDeckView()
{
    record = Engine::AudioDeck::EditRecord();
    markers->Detach();
}

// Needs at least one pattern, since the remainder by a count of 0 is undefined; callers test
// GetNumPattern first. The remainder wraps an index past the end: 5 with 4 patterns gives pattern
// 1.
Pattern& AudioDeckView::GetCurrentPattern() const { return deck.GetPattern(deck.GetCurrent() % deck.GetNumPattern()); }

void AudioDeckView::OnClock(float)
{
    if (deck.GetNumPattern())
    {
        const auto state = deck.GetPlayState(deck.GetCurrent());
        // The play position counts from the region's start. While trimming, the display shows the
        // whole sample, so the offset is that start: position 200 in a region starting at 1000 is
        // drawn at 1200. Otherwise the offset is 0.
        markers->SetPosition(Strova::Get<1>(state) + playheadOffset);
    }
    play->Select(deck.IsPlaying());
    // Repeated on each tick, since the level control may have replaced its widget since the last
    // one. With the same widget it costs one comparison.
    Private::DressLevel(*this);
    if (peaks)
    {
        const Engine::PeakMeter& meters = *peaks->GetPeakInfo();
        Strova::Array<float>& levels = meter->GetValue();
        bool moved = false;
        for (u32 i = 0; i < 2; ++i)
        {
            // A relaxed load is enough, as each peak is a number on its own and no other data is
            // read on the strength of it.
            const float fill = AudioDeckRules::MeterFill(Strova::System::AtomicLoad(meters.peak[i], Strova::System::kRelaxed));
            // Comparing the fill rather than the peak also stills quiet signals: anything at or
            // below -40 dB is clamped to 0, so changes down there cause no redraw.
            moved = moved || levels[i] != fill;
            levels[i] = fill;
        }
        // A still meter leaves the window at rest.
        if (moved) level->GetWidget().Redraw();
    }
}

// Carries the pattern into the widgets and stores nothing in the deck. The order matters in
// places: the region and tempo give the width, the width gives the grid unit, and the trimming
// state decides the window, the origins and the playhead offset.
void AudioDeckView::OnUpdate()
{
    Editor::OnUpdate();
    RAZ::Log(Strova::Debug::kLogMessage, "AudioDeckView::OnUpdate");
    if (deck.GetNumPattern() == 0) return;
    current = deck.GetCurrent();
    playing = Engine::AudioDeck::PatternRef(const_cast<Pattern*>(Strova::Get<0>(deck.GetPlayState(current))));
    // The play state may name no pattern, and the current one is shown then. The count was tested
    // above, as GetCurrentPattern requires.
    if (playing.IsNull()) playing = Engine::AudioDeck::PatternRef(&GetCurrentPattern());
    const Pattern& pattern = *playing;
    const bool drenn = pattern.GetMode() == Engine::AudioDeck::kDrenn;
    const bool sync = pattern.IsSynced();

    // The engine.
    RAZ::SetText(*enginePopup, Text(kEngines[drenn ? 1 : 0]));
    if (drenn != drennShown || !engineGraphic->IsLinked())
    {
        // The callback returns a reference, so something has to own the graphic after it returns.
        // The shared holder does so until the next refresh replaces it, and copies of the callback
        // share the one holder.
        auto held = std::make_shared<Strova::Reference<Strova::System::Graphic>>();
        engineGraphic->SetOnRefresh([drenn, held](const RAZ::Size& size) -> Strova::System::Graphic& {
            *held = drenn ? CreateDrennLogo(size) : CreateSamplerLogo(size);
            return **held;
        });
        drennShown = drenn;
    }
    if (drenn)
    {
        // The quality is stored as the value of its name's key, so the loop below compares keys. A
        // value that matches no name leaves the letter empty.
        const u32 quality = pattern.GetValue<u32>(kQuality, Strova::Key("Standard").value);
        WText letter;
        for (const wchar_t* name : kQualityModes)
            if (KeyOf(name).value == quality) letter.Push(name[0]);
        RAZ::SetText(*qualityPopup, std::move(letter));
        if (!qualityPopup->IsLinked()) Private::Place(*qualityPopup, *engineGraphic, 1, 0, 1);
    }
    else if (qualityPopup->IsLinked())
        qualityPopup->Detach();
    // The popup's plate shows the mode; the control's own text is its caption.
    RAZ::SetText(mode->GetWidget(), Text(kModes[sync && drenn ? 1 : 0]));
    // Sync counts only together with the Drenn engine: with the sampler the popup shows the first
    // mode even if the pattern's flag is set, and it takes no clicks.
    mode->Activate(drenn);
    mode->GetWidget().EnableMouse(drenn, false);

    // The timing.
    const DSP::Sample& sample = pattern.GetContent();
    const double rate = sample.GetSampleRate();
    const u32 frames = sample.GetFrameCount();
    const u32 start = Strova::Get<0>(pattern.GetRegion());
    const u32 regionLength = Strova::Get<1>(pattern.GetRegion());
    const double tempo = Private::Tempo(*this);
    // The same floor of one beat that PatternWidth applies, so dividing the width by len further
    // down gives the beat that the width was built from.
    const double len = std::max(pattern.GetLength(), 1.0);
    const double patternSpeed = Private::Read(pattern, kSpeed, 1.0f);
    // The active state marks a region that differs from the whole sample. It is separate from the
    // button's selection, which a click toggles to start or end trimming.
    if (regionLength != frames)
        trim->SetState(Strova::Key("active"), kActivePriority);
    else
        trim->ClearState(Strova::Key("active"));
    const bool trimming = IsTrimming();
    // Without a sample (the library's null one) the pattern has no width, so nothing is labelled.
    const bool none = &sample == Strova::Detail::NullInstance<DSP::Sample>::instance || frames == 0;
    // The region is capped at the sample's frame count. A missing sample goes in as 0 frames, for
    // which the width comes out as 0 whether or not the pattern is synced.
    const u32 width = AudioDeckRules::PatternWidth(AudioDeckRules::PatternTiming{
        drenn, sync, float(len), rate, none ? 0.0 : double(std::min(regionLength, frames)), tempo, patternSpeed});

    if (trimming)
    {
        markers->Activate(true);
        markers->EnableMouse(true, false);
        markers->SetRange(false, start, regionLength);
        // The link test keeps a repeated update from inserting a lock again. Lock 0 belongs to the
        // BPM and lock 1 to the beats, the order that lockBpm relies on.
        if (!locks[0]->IsLinked()) locks[0]->InsertAfter(*bpm);
        if (!locks[1]->IsLinked()) locks[1]->InsertAfter(*beats);
        RAZ::ClearBounds(*display->content, Strova::Key("pad"));
        playheadOffset = start;
        // The display starts at the sample's first frame while trimming, so the origins are
        // shifted by the region's start to count beats from there.
        timelineGrid->SetOrigin(-float(start));
        displayGrid->SetOrigin(-float(start));
    }
    else
    {
        markers->Activate(false);
        markers->EnableMouse(false, false);
        markers->SetRange(false, 0.0, 2147483647.0);
        for (auto& lock : locks)
            if (lock->IsLinked()) lock->Detach();
        // Outside trimming the content is given the pattern's width, which may exceed the
        // region's: a 2-beat region in a 4-beat pattern leaves the second half empty. The trimming
        // branch clears these bounds, as the whole sample is on view there.
        RAZ::SetBounds(*display->content, Strova::Key("pad"), RAZ::Size(float(width), 0.0f),
                       RAZ::Size(float(width), RAZ::kLarge.height));
        playheadOffset = 0.0;
        timelineGrid->SetOrigin(0.0f);
        displayGrid->SetOrigin(0.0f);
    }
    // The length 0xFFFFFFFF stands for everything from frame 0 on, so the parts outside the region
    // can be seen and taken in by the markers.
    const DSP::SampleDisplay::FrameWindow window = trimming ? DSP::SampleDisplay::FrameWindow(0u, 0xFFFFFFFFu)
                                                            : DSP::SampleDisplay::FrameWindow(start, regionLength);
    if (display->SetSample(sample, window))
    {
        if (drenn) Drenn::ShowAnalysisProgressBar(*display, pattern.GetAnalysis());
        WText name(Strova::Get<1>(Strova::File::SplitFilename(sample.GetName().GetView())));
        RAZ::SetText(*path, std::move(name));
    }
    timelineContent->Realign();

    // Frames per beat: a width of 96000 over 4 beats gives 24000, and the grid line at 120000 is
    // then beat index 5, labelled 2:2.
    const float unit = len > 0.0 ? float(double(width) / len) : 0.0f;
    const RAZ::Grid::LabelFunction label([unit](float x) { return AudioDeckRules::BeatLabel(x, unit); });
    timelineGrid->SetUnit(unit, label);
    displayGrid->SetUnit(unit, label);
    // A unit of 0 keeps a grid as it was: its labels must go too.
    if (!(unit > 0.0f))
    {
        timelineGrid->label = label;
        displayGrid->label = label;
    }

    const float sampleTempo = Lirrow::GetSampleInfo(sample).tempo;
    Private::Show(*bpm, sampleTempo);
    // The BPM describes the whole sample, but the beats shown are the region's, so shortening the
    // region at a fixed tempo lowers this number.
    Private::Show(*beats, rate > 0.0 ? float(Engine::BpmToBeats(rate, regionLength, sampleTempo)) : 0.0f);

    // In the synced case the speed is a result and not a setting: a region of 96000 frames at
    // 48000 Hz lasts 2 seconds, or 4 beats at a tempo of 2, so a length of 8 shows 50.0%. The
    // length stays fixed there too. The sampler shows a speed of 1 whatever the pattern stores.
    if (drenn && sync)
    {
        Private::Enable(*speed, false);
        Private::Show(*speed, float(rate > 0.0 ? double(regionLength) / rate * tempo / len : 0.0));
        Private::Enable(*length, false);
    }
    else if (drenn)
    {
        Private::Enable(*speed, true);
        Private::Show(*speed, float(patternSpeed));
        Private::Enable(*length, true);
    }
    else
    {
        Private::Enable(*speed, false);
        Private::Show(*speed, 1.0f);
        Private::Enable(*length, true);
    }
    Private::Enable(*pitch, drenn);
    Private::Show(*pitch, drenn ? Private::Read(pattern, kPitch, 0.0f) : 0.0f);
    // The inverse of DecibelsToAmplitude: a stored 1 shows as 0 dB and 0.5 as about -6.02 dB.
    Private::Show(*gain, 20.0f * std::log10(Private::Read(pattern, kAmp, 1.0f)));
    Private::Show(*pan, Private::Read(pattern, kPan, 0.0f));
    // The field writes its text from its value whenever it updates: the value is the pattern's,
    // so that the text shows it and a drag starts from it. The deck makes patterns longer than
    // the drag range (a long loop's whole bars): the range then reaches the pattern's length,
    // or the field would show, and a click store, the range's top instead.
    RAZ::DragEdit& lengthEdit = length->GetWidget();
    // A pattern of 256 beats gets the range 1 to 256, while one of 4 beats keeps 1 to 128.
    // Recomputed on each update, the range shrinks back when a shorter pattern comes up.
    lengthEdit.SetRange(1.0f, std::max(kLengthTop, float(len)), 0.0f);
    lengthEdit.RAZ::Poti::SetSensitivity(kLengthSensitivity);
    Private::Show(*length, float(len));

    // The locks act as a pair: both are cleared, then the one that lockBpm names is selected, so a
    // click on the selected lock cannot leave them both off.
    for (auto& lock : locks)
        lock->Select(false);
    locks[lockBpm ? 0 : 1]->Select(true);
}

void AudioDeckView::OnEncode() const
{
    const u32 index = tabs->pages->GetIndex();
    // Written lowest byte first by shifting, so the stored form does not depend on the machine's
    // byte order: page 1 is 1, 0, 0, 0.
    const u8 bytes[4] = {u8(index), u8(index >> 8), u8(index >> 16), u8(index >> 24)};
    StoreBytes(deck.GetMetaData(), kChunk, Strova::ArrayViewOfType<const u8>(bytes, 4));
}

bool AudioDeckView::OnDecode(u32)
{
    const Strova::Array<u8>* stored = QueryBytes(deck.GetMetaData(), kChunk);
    if (!stored || stored->Empty()) return false;
    u32 index = 0;
    // Reads the bytes in OnEncode's order, four at most, and a shorter array leaves the upper bits
    // 0.
    for (u32 i = 0; i < std::min<u32>(stored->GetSize(), 4); ++i)
        index |= u32((*stored)[i]) << (8 * i);
    // An index past the last page leaves the current page as it is, and the data still counts as
    // read.
    if (index < tabs->pages->GetNumItems()) tabs->pages->SetIndex(index);
    return true;
}

void AudioDeckView::OnGetSupportedFileTypes(FileTypes& types) const
{
    for (const WText& format : DSP::Sample::GetFormats())
        types.Push(format);
    types.Push(deck.OnGetFileExtension());
}

// The kinds of message are tested in turn: gesture stages, clicks, popup menus, keys, an opened
// sample. True means that the message is used up here; what this view does not claim goes on to
// Editor.
bool AudioDeckView::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    const RAZ::Transaction stage = RAZ::IsTransaction(message);
    // Relies on the order of the enum: values up to kTransactionCancel are treated as gesture
    // stages, and anything above falls through to the tests below.
    if (stage <= RAZ::kTransactionCancel)
    {
        if (deck.GetNumPattern() == 0) return true;
        const u32 index = deck.GetCurrent() % deck.GetNumPattern();
        const Pattern& pattern = deck.GetPattern(index);
        // The source may be a widget deep inside a field, so the walk goes up through the parents.
        // It ends at an unlinked object or at one that is its own parent, which would otherwise
        // loop forever.
        const auto within = [&source](RAZ::Object& field) {
            for (RAZ::Object* at = &source; at; at = at->IsLinked() && &at->GetParent() != at ? &at->GetParent() : nullptr)
                if (at == &field) return true;
            return false;
        };
        const bool fromMarkers = &source == markers.Get();
        const bool fromBpm = within(*bpm), fromBeats = within(*beats);
        // Begin opens the record that Store needs for the steps after it. A later stage that finds
        // no record has no Begin behind it and is used up without effect.
        if (stage == RAZ::kTransactionBegin)
            record = deck.BeginPatternEdit(index);
        else if (record.IsNull())
            return true;
        else if (stage == RAZ::kTransactionPerform)
        {
            // When a marker moves, the lock decides what gives way. Halving a region of 4 beats at
            // 120 BPM leaves 2 beats at 120 with the BPM locked, or 4 beats at 240 with the beats
            // locked. An edit in the BPM or beats field takes its own value instead of the lock's
            // choice.
            const auto& range = markers->GetRange(false);
            if (fromMarkers)
                Private::RegionEdit(*this, pattern, u32(Strova::Get<0>(range)), u32(Strova::Get<1>(range)), lockBpm);
            else if (fromBpm || fromBeats)
                Private::RegionEdit(*this, pattern, Strova::Get<0>(pattern.GetRegion()), Strova::Get<1>(pattern.GetRegion()),
                                    fromBpm);
            else if (within(*length))
            {
                Engine::AudioDeck::PatternRef copy = Pattern::Create(pattern);
                copy->SetLength(length->GetWidget().GetValue());
                Private::Store(*this, *copy);
            }
            else if (within(*speed))
                Private::ValueEdit(*this, pattern, kSpeed, speed->GetWidget().GetValue());
            else if (within(*pitch))
                Private::ValueEdit(*this, pattern, kPitch, pitch->GetWidget().GetValue());
            else if (within(*gain))
                Private::ValueEdit(*this, pattern, kAmp, AudioDeckRules::DecibelsToAmplitude(gain->GetWidget().GetValue()));
            else if (within(*pan))
                Private::ValueEdit(*this, pattern, kPan, pan->GetWidget().GetValue());
        }
        else
        {
            // The last marker range is applied once more while the record is still open. That may
            // put another pattern in the deck, so KeepSampleInfo below is given the sample of a
            // freshly fetched one.
            if (fromMarkers)
            {
                const auto& range = markers->GetRange(false);
                Private::RegionEdit(*this, pattern, u32(Strova::Get<0>(range)), u32(Strova::Get<1>(range)), lockBpm);
            }
            else if (fromBeats)
            {
                // The BPM field's own change already set the tempo it shows: a typed tempo ends
                // before the beat count follows it, so the beat count would take it back.
                const DSP::Sample& sample = pattern.GetContent();
                const double frames = sample.GetFrameCount();
                const double regionLength = Strova::Get<1>(pattern.GetRegion());
                Lirrow::GetSampleInfo(sample).tempo = float(Engine::BeatsToBpm(
                    sample.GetSampleRate(), frames, double(beats->GetWidget().GetValue()) * frames / regionLength));
            }
            // Once a gesture, not at every step of the drag.
            if (fromMarkers || fromBpm || fromBeats) Private::KeepSampleInfo(deck, deck.GetPattern(index).GetContent());
            // Letting go of the record ends the edit. It comes last because Store would do nothing
            // without it.
            record = Engine::AudioDeck::EditRecord();
        }
        return true;
    }

    if (const u8 click = RAZ::IsClick(message))
    {
        (void)click;
        if (&source == timelineContent.Get())
        {
            // The same default as TimelineSongPosition uses for a ppq of 0, here for a network
            // that does not set the variable. Without ext there is no position to move, but the
            // click is still used up.
            const u32 ppq = deck.GetNetwork().GetVariable(Zove::kPPQ, DSP::Integral32(u32(kDefaultPPQ))).AsUnsigned();
            const Strova::s64 x = Strova::s64(RAZ::GetMousePosition(*timelineContent).x);
            if (ext) ext->songPosition = AudioDeckRules::TimelineSongPosition(x, ppq, ext->songPosition);
            return true;
        }
        if (&source == play.Get())
        {
            deck.Play(!deck.IsPlaying());
            return true;
        }
        if (&source == trim.Get())
        {
            trim->Select(!IsTrimming());
            // Called directly so that the display has its new window and bounds before RevealAll
            // fits the view to them.
            OnUpdate();
            RAZ::RevealAll(*display);
        }
        else if (&source == locks[0].Get() || &source == locks[1].Get())
        {
            // Takes effect with the next marker drag; the update only shows the new choice. Like a
            // click on Trim, this one also goes on to Editor below.
            lockBpm = &source == locks[0].Get();
            Update();
        }
        return Editor::OnMessage(source, message);
    }

    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        // The last two arguments belong together with the table: the count must not exceed its
        // entries, and the final number picks what FillMenu's callback writes.
        if (&source == enginePopup.Get())
        {
            Private::FillMenu(*this, *menu, kEngines, 2, 0);
            return true;
        }
        if (&source == qualityPopup.Get())
        {
            Private::FillMenu(*this, *menu, kQualityModes, 3, 1);
            return true;
        }
        if (&source == &mode->GetWidget())
        {
            Private::FillMenu(*this, *menu, kModes, 2, 2);
            return true;
        }
    }

    if (const Strova::System::KeyCode key = RAZ::IsKey(message, RAZ::Keys::kKeyDown))
    {
        using namespace Strova::System;
        // Counts up from kKeyA, which relies on the key codes of the letters being consecutive.
        const auto letter = [](wchar_t c) { return KeyCode(kKeyA + (c - L'A')); };
        if (GetModifierKeys() & (1u << RAZ::kCtrl))
        {
            // These shortcuts are used up without doing anything, so Editor does not get to act on
            // them; other Ctrl combinations are passed on.
            for (wchar_t c : {L'A', L'C', L'Q', L'V', L'X'})
                if (key == letter(c)) return true;
            return Editor::OnMessage(source, message);
        }
        // Swallowed in the same way, with no action here.
        if (key == kKeyBackspace || key == kKeyDelete || key == letter(L'R') || key == kKeyLeftBracket ||
            key == kKeyRightBracket)
            return true;
        if (key == letter(L'G'))
        {
            Update();
            return true;
        }
        return Editor::OnMessage(source, message);
    }

    if (message.Is<DSP::SampleDisplayOpenMsg>())
    {
        // The deck gets its sample first, so that listeners to the event find it in place.
        Engine::SetSample(deck, static_cast<DSP::SampleDisplayOpenMsg&>(message).Arg1());
        RAZ::Event::Emit(*this, kEditorOpened, Strova::Data::Dynamic());
        return true;
    }
    return Editor::OnMessage(source, message);
}

Strova::Object& CreateAudioDeckView(Engine::Module& module)
{
    // A module of another kind gets the shared null object instead of an editor, and the hook
    // below is then left as it was.
    auto* deck = dynamic_cast<Engine::AudioDeck*>(&module);
    if (!deck) return Strova::Detail::gNullObject;
    // Only this editor sets a sample's tempo, so an undo that puts one back follows an open.
    Engine::AudioDeck::keepSampleInfo = &AudioDeckView::Private::KeepSampleInfo;
    return *new (*Strova::Detail::kStandardAllocator) AudioDeckView(*deck);
}
} // namespace Tessaline
