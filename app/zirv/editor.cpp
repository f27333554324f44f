#include "app/zirv/editor.h"

#include "app/editor_init.h"
#include "app/ui/note_names.h"
#include "app/ui/shell/preset_menu.h"
#include "app/ui/shell/registrations.h"
#include "app/ui/shell/transport_view.h"
#include "app/ui/styles.h"
#include "app/zirv/names.h"
#include "engine/utilities.h"
#include "engine/values.h"
#include "quib/interface_slot.h"
#include "sampler/group_impl.h"
#include "sampler/voice_pool.h"
#include "strova/core/convert.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/file/path.h"
#include "strova/file/stream.h"
#include "strova/glx/enter_exit.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/viewport.h"

namespace Zirv
{
using Strova::u16;
using WText = Strova::Array<wchar_t>;

const Strova::ObjectClass Editor::kObjectType(&Tessaline::Editor::kObjectType, &Strova::RunTimeTypeIndex<Editor>::value,
                                              "Zirv::Editor", Key("Zirv::Editor"));

namespace
{
Strova::Address StateAddress() { return Strova::Address(Strova::File::ByteArray::GetTypeIndex(), Editor::kStateKey); }

void Place(RAZ::Object& object, RAZ::Object& parent, u8 positioning, u8 horizontal, u8 vertical, bool first = false)
{
    object.SetAlignment(positioning, horizontal, vertical);
    object.SetParent(parent);
    if (first) object.SendBottom();
}

void Show(RAZ::Object& object, bool shown)
{
    if (shown)
        RAZ::Enter(object, 1);
    else
        RAZ::Exit(object, false);
}

constexpr Key kLabel{"label"};
} // namespace

struct Editor::Private
{
    static void SetupField(StyledPropertyRow& field, float minimum, float maximum)
    {
        field.editor->SetRange(minimum, maximum, 0.0f);
    }

    static void LayOutTab(Editor& e, u8 shown, const Engine::Slice* slice, std::pair<Strova::s32, Strova::s32> trim)
    {
        e.optionRow.Clear();
        switch (shown)
        {
        case kTabTrim:
            e.lengthUnlink.Detach();
            e.loopEnable.Detach();
            e.loopUnlink.Detach();
            break;
        case kTabMarker:
            e.loopEnable.Detach();
            e.loopUnlink.Detach();
            Place(e.lengthUnlink, e.positionRow, 0, 0, 3);
            e.startKey = 0;
            e.endKey = 1;
            Tessaline::SetHint(e.tailButton, *e.hints, Key("Tail"));
            e.tailButton.SetStyle(*styles->tail);
            RAZ::Enable(e.tailButton, true);
            Place(e.tailButton, e.optionRow, 0, 0, 3);
            Place(e.timeField, e.optionRow, 0, 3, 3);
            break;
        default:
            e.lengthUnlink.Detach();
            Place(e.loopEnable, e.positionRow, 0, 0, 3, true);
            Place(e.loopUnlink, e.positionRow, 0, 0, 3);
            Tessaline::SetHint(e.tailButton, *e.hints, Key("LoopRelease"));
            e.tailButton.SetStyle(*styles->release);
            Place(e.tailButton, e.optionRow, 0, 0, 3);
            Place(e.loopFlip, e.optionRow, 1, 2, 1);
            break;
        }

        const float last = float(trim.first + trim.second - 1);
        SetupField(e.startField, 0.0f, last);
        SetupField(e.endField, 0.0f, last);
        bool active = true, enabled = true;
        float start = 0.0f, end = 0.0f;
        if (shown == kTabTrim)
        {
            start = float(trim.first);
            end = last;
        }
        else if (slice)
        {
            start = float(slice->start);
            end = float(slice->start + slice->length - 1);
            if (shown == kTabMarker)
            {
                RAZ::Select(e.lengthUnlink, (slice->flags & Engine::kSliceHasLength) != 0);
                const bool tail = (slice->flags & Engine::kSliceHasTail) != 0;
                RAZ::Select(e.tailButton, tail);
                e.timeField.editor->SetValue(tail ? slice->tailLength : slice->fadeOut);
                e.timeKey = tail ? 5 : 4;
                const char* hint = tail ? "TailLength" : "FadeOut";
                e.timeHint = Strova::ToWString(Strova::ArrayViewOfType<const char>(hint, u32(std::char_traits<char>::length(hint))));
                Tessaline::SetHint(e.timeField, *e.hints, Key(std::string_view(hint)));
            }
            else
            {
                const u32 loop = slice->loop.Get<0>();
                const bool on = (loop & (1u << Engine::kLoopOn)) != 0;
                const bool unlinked = (loop & (1u << Engine::kLoopRange)) != 0;
                if (unlinked)
                {
                    start = float(slice->loop.Get<1>());
                    end = float(slice->loop.Get<1>() + slice->loop.Get<2>() - 1);
                }
                RAZ::Select(e.loopEnable, on);
                RAZ::Select(e.loopUnlink, on && unlinked);
                enabled = on && unlinked;
                active = on;
                RAZ::Select(e.tailButton, (loop & (1u << Engine::kLoopRelease)) == 0);
                RAZ::Select(e.loopFlip, (loop & (1u << Engine::kLoopFlip)) != 0);
                RAZ::Enable(e.tailButton, on);
                RAZ::Enable(e.loopFlip, on);
            }
        }
        for (StyledPropertyRow* field : {&e.startField, &e.endField})
        {
            field->editor->Enable(enabled);
            field->Activate(active);
            // The position fields only display: the markers edit.
            field->editor->EnableMouse(false, false);
        }
        e.startField.editor->SetValue(start);
        e.endField.editor->SetValue(end);
    }

    static void UpdateSliceSettings(Editor& e)
    {
        const Engine::SliceSettingsView settings = e.engine.GetSliceSettings();
        WText caption(settings.mode < 4 ? kSliceModes[settings.mode] : WideView());
        caption.Push(Tessaline::kEditedSuffix[settings.edited ? 1 : 0]);
        RAZ::SetText(e.sliceModePopup, caption);
        e.optionBox.Clear();
        e.optionPopup.Detach();
        switch (settings.mode)
        {
        case 0:
            Place(e.sensitivityBox, e.optionBox, 1, 1, 1);
            e.sensitivityKnob.SetValue(settings.sensitivity);
            break;
        case 1:
        case 2:
        {
            const u8 option = settings.grid < 9 ? settings.grid : 0;
            RAZ::SetText(e.optionPopup, WText(settings.mode == 1 ? kGridOptions[option] : kSplitOptions[option]));
            Place(e.optionPopup, e.optionBox, 0, 0, 3);
            break;
        }
        default:
            break;
        }
    }

    static void UpdateRootKey(Editor& e, const Engine::Slice* slice)
    {
        e.clearButton.Detach();
        if (!e.learnListener.IsNull())
        {
            RAZ::Select(e.keyButton, true);
            RAZ::SetText(e.keyButton, WText(MakeView(L"[LEARN]")));
            Place(e.clearButton, e.rootKeyBox, 0, 0, 3);
            return;
        }
        const bool assigned = slice && (slice->flags & Engine::kSliceHasNote) != 0;
        RAZ::Select(e.rootKeyBox, assigned);
        RAZ::Select(e.keyButton, assigned);
        RAZ::SetText(e.keyButton, assigned ? Tessaline::NoteNumberToText(unsigned(slice->note)) : WText());
        if (assigned) Place(e.clearButton, e.rootKeyBox, 0, 0, 3);
    }

    static void BuildHeader(Editor& e)
    {
        Header& bar = e.EnableHeader();
        for (RAZ::Core::Object* child = bar.GetFirstChild(); child; child = child->GetNextSibling())
        {
            auto& object = static_cast<RAZ::Object&>(*child);
            if (!object.Is<Tessaline::TransportView>()) continue;
            // The header shows no transport controls.
            if (auto* last = object.GetLastChild()) static_cast<RAZ::Object&>(*last).Detach();
            if (auto* first = object.GetFirstChild()) static_cast<RAZ::Object&>(*first).Detach();
            break;
        }
        Place(e.play, bar.left, 0, 0, 3);
        Place(e.midi, bar.left, 0, 0, 3);
        Reference<RAZ::Object> separator(new (*Strova::Detail::kStandardAllocator) RAZ::Object());
        if (Tessaline::styles) separator->SetStyle(*Tessaline::styles->headerSeparator);
        separator->SetState(Key("special"), 0);
        Place(*separator, bar.left, 0, 0, 3);
        Reference<Tessaline::PresetMenu> presets = Tessaline::PresetMenu::Create(e);
        Place(*presets, bar.left, 0, 3, 3);
        Place(e.poly, bar.right, 0, 0, 3);
        Place(e.panic, bar.right, 0, 0, 3);
    }
};

Editor::ParamArea::ParamArea(Editor&)
{
    SetAxis(false, false, false, false);
    for (RAZ::Object* section : {&modulatorSection, &pitchSection, &voiceFxSection, &mixSection})
    {
        section->SetAxis(true, false, false, false);
        section->SetAlignment(0, 3, 3);
        section->SetParent(*this);
    }
}

Editor::ParamArea::~ParamArea()
{
    for (RAZ::Object* section : {&mixSection, &voiceFxSection, &pitchSection, &modulatorSection})
        section->Detach();
}

Editor::ExportButton::ExportButton(Editor&) {}
Editor::ExportButton::~ExportButton() = default;
void Editor::ExportButton::Enable(bool enable)
{
    enabled = enable;
    RAZ::EnableBranch(*this, enable);
}

Editor::Editor(Engine& engine_, Tessaline::Instance& instance_)
    : Tessaline::Editor(engine_, kFlags), engine(engine_), selection(engine_),
      hints(&Tessaline::HintFile::Retrieve(MakeView(L"zirv-hints.txt"))), stylesHeld(&Styles::Acquire()),
      instance(instance_), drumMap(Quib::FindInterface<Tessaline::Engine::iDrumMap>(engine_)),
      sliceDisplay(selection), startField(*stylesHeld, MakeView(L"Start")), endField(*stylesHeld, MakeView(L"End")),
      timeField(*stylesHeld, WideView()), bpmField(*stylesHeld, MakeView(L"BPM")),
      beatsField(*stylesHeld, MakeView(L"Beats")), sliceSection(MakeView(L"SLICE")), sensitivityKnob(Key()),
      matrixView(selection)
{
    m_class = &kObjectType;
    if (!drumMap) drumMap = &Tessaline::Engine::GetNullDrumMap();
    selectionListener = [this](u32) { Update(); };
    selection.GetSignal().Append(selectionListener);
    exportButton = Reference<ExportButton, false>(new (*Strova::Detail::kStandardAllocator) ExportButton(*this));
    paramArea = Reference<ParamArea, false>(new (*Strova::Detail::kStandardAllocator) ParamArea(*this));
    sensitivityKnob.SetRange(0.0f, 1.0f, 0.0f);
    sensitivityKnob.SetDefault(0.75f);
    tempFolder = Strova::File::CreateTempFolder(static_cast<Strova::System::Path>(0));

    if (Sampler::Group* first = engine.GetComponent().groups.GetFirst()) selection.Select(*first);

    // The drum map's focus follows into the selection.
    drumMapListener = [this](Key key) { FollowDrumMapKey(selection, key); };
    GetDrumMapFocusSignal(engine).Append(drumMapListener);
    OnStoreObject(Strova::Address(Tessaline::HintFile::kObjectType.GetTypeIndex(), Key()), Reference<Strova::Object>(hints.Get()));

    const struct
    {
        RAZ::Object& object;
        const char* hint;
    } hinted[] = {{play, "Play"},          {midi, "MIDI"},           {poly, "Poly"},         {panic, "Panic"},
                  {trackButton, "Track"},  {allButton, "All"},       {tabs[0], "Trim"},      {tabs[1], "Marker"},
                  {tabs[2], "Loop"},       {lengthUnlink, "LengthUnlink"}, {loopEnable, "LoopEnable"},
                  {loopUnlink, "LoopUnlink"}, {loopFlip, "LoopFlip"}, {chokePopup, "Choke"}, {bpmField, "Tempo"},
                  {beatsField, "Beats"},   {sliceModePopup, "SliceMode"}, {sensitivityKnob, "Sensitivity"},
                  {rootKeyBox, "RootKey"}, {outputPopup, "Output"}};
    for (const auto& h : hinted)
        Tessaline::SetHint(h.object, *hints, Key(std::string_view(h.hint)));
    SetID(Key("Zirv"));

    const Styles& s = *stylesHeld;
    const struct
    {
        RAZ::Object& object;
        const RAZ::Style* style;
    } styled[] = {{play, s.headerPlay},       {midi, s.headerMidi},         {poly, s.headerPoly},
                  {panic, s.headerPanic},     {*paramArea, s.paramArea},    {tabBar, s.section},
                  {allButton, s.all},         {trackButton, s.track},       {sliceSection, s.sliceSection},
                  {sliceModePopup, s.popup},  {sensitivityBox, s.sensitivity}, {sensitivityKnob, s.sensitivityPoti},
                  {optionPopup, s.subPopup},  {rootKeyBox, s.root_},        {clearButton, s.rootClear},
                  {keyButton, s.rootKey},     {footer, s.footer},           {footerPopupBox, s.footerPopup},
                  {chokePopup, s.footerPopup}, {outputPopup, s.footerPopup}, {matrixView, s.footerMatrix},
                  {tabs[0], s.trimTab},       {tabs[1], s.marker},          {tabs[2], s.loop},
                  {optionRow, s.section},     {lengthUnlink, s.unlink},     {loopEnable, s.power},
                  {loopUnlink, s.unlink},     {loopFlip, s.loopFlip},       {*this, s.editor}};
    for (const auto& st : styled)
        st.object.SetStyle(*st.style);
    keyButton.SetState(Key("V2"), 0);

    RAZ::SetText(chokePopup, WText(MakeView(L"Choke")), kLabel);
    RAZ::SetText(outputPopup, WText(MakeView(L"Output")), kLabel);
    RAZ::SetText(sensitivityBox, WText(MakeView(L"Sens")));
    matrixView.SetViewBarCtrs(RAZ::ViewPort::kCreatePaginator, RAZ::ViewPort::kCreateNullBar, false, false);

    for (StyledPropertyRow* field : {&bpmField, &beatsField})
    {
        field->editor->SetPrecision(1);
        field->editor->SetRange(1.0f, 999.0f, 0.0f);
        field->editor->SetSensitivity(16.0f);
    }
    timeField.editor->SetRange(0.0f, 1000.0f, 0.0f);
    timeField.editor->SetTextConverter([](float v) { return MsToString(v); },
                                       [](const WText& text) { return Tessaline::Engine::StringToMilliseconds(text); });
    timeField.SetState(Key("last-child"), 10);
    timeField.label->Detach();

    Private::BuildHeader(*this);

    Place(tabBar, sliceSection, 0, 0, 3, true);
    Place(allButton, *sliceSection.header, 1, 2, 1);
    Place(sliceModePopup, *sliceSection.body, 0, 0, 3);
    optionBox.SetAxis(true, false, false, false);
    Place(optionBox, *sliceSection.body, 0, 3, 3);
    Place(keyButton, rootKeyBox, 0, 3, 3);
    Place(rootKeyBox, *sliceSection.body, 0, 0, 3);
    Place(sensitivityKnob, sensitivityBox, 1, 1, 0);
    Place(sliceSection, middleRow, 0, 0, 3);
    Place(*paramArea, middleRow, 0, 3, 3);
    Place(chokePopup, footerPopupBox, 0, 0, 3);
    Place(footerPopupBox, footer, 0, 0, 3);
    Place(matrixView, footer, 0, 3, 3);
    Place(outputPopup, footer, 0, 0, 3);
    for (RAZ::Button& t : tabs)
        Place(t, tabBar, 0, 0, 3);
    Place(trackButton, tabBar, 1, 2, 3);
    Place(startField, positionRow, 0, 3, 3);
    Place(endField, positionRow, 0, 3, 3);
    Place(positionRow, paramArea->modulatorSection, 0, 0, 3, true);
    Place(optionRow, paramArea->pitchSection, 0, 0, 3, true);
    Place(bpmField, tempoRow, 0, 3, 3);
    Place(beatsField, tempoRow, 0, 3, 3);
    Place(tempoRow, paramArea->voiceFxSection, 0, 0, 3, true);
    Place(*exportButton, paramArea->mixSection, 0, 0, 3, true);
    Place(sliceDisplay, *this, 0, 0, 3);
    Place(middleRow, *this, 0, 0, 3);
    Place(footer, *this, 0, 0, 3);
    const wchar_t* tabNames[3] = {L"Trim", L"Marker", L"Loop"};
    for (u32 i = 0; i < 3; ++i)
        RAZ::SetText(tabs[i], WText(MakeView(tabNames[i])));
    RAZ::SetText(trackButton, WText(MakeView(L"Track")));
    RAZ::SetText(allButton, WText(MakeView(L"All")));
    RAZ::SetText(play, WText(MakeView(L"Play")));
    RAZ::SetText(midi, WText(MakeView(L"MIDI")));
    RAZ::SetText(poly, WText(MakeView(L"Poly")));
}

Editor::~Editor()
{
    if (!tempFolder.Empty()) Strova::File::DeletePath(tempFolder.GetView());
    sliceDisplay.Detach();
    for (RAZ::Object* o : {static_cast<RAZ::Object*>(&footer), static_cast<RAZ::Object*>(&middleRow)})
        o->Detach();
    Clear();
    for (RAZ::Object* o :
         {static_cast<RAZ::Object*>(&outputPopup), static_cast<RAZ::Object*>(&matrixView), static_cast<RAZ::Object*>(&chokePopup),
          static_cast<RAZ::Object*>(&footerPopupBox), static_cast<RAZ::Object*>(&sliceSection), static_cast<RAZ::Object*>(paramArea.Get()), static_cast<RAZ::Object*>(exportButton.Get()),
          static_cast<RAZ::Object*>(&tempoRow), static_cast<RAZ::Object*>(&bpmField), static_cast<RAZ::Object*>(&beatsField),
          static_cast<RAZ::Object*>(&optionRow), static_cast<RAZ::Object*>(&positionRow), static_cast<RAZ::Object*>(&startField),
          static_cast<RAZ::Object*>(&endField), static_cast<RAZ::Object*>(&timeField), static_cast<RAZ::Object*>(&tailButton),
          static_cast<RAZ::Object*>(&loopFlip), static_cast<RAZ::Object*>(&lengthUnlink), static_cast<RAZ::Object*>(&loopEnable),
          static_cast<RAZ::Object*>(&loopUnlink), static_cast<RAZ::Object*>(&trackButton), static_cast<RAZ::Object*>(&allButton),
          static_cast<RAZ::Object*>(&tabBar), static_cast<RAZ::Object*>(&sliceModePopup), static_cast<RAZ::Object*>(&optionBox),
          static_cast<RAZ::Object*>(&sensitivityBox), static_cast<RAZ::Object*>(&sensitivityKnob),
          static_cast<RAZ::Object*>(&optionPopup), static_cast<RAZ::Object*>(&rootKeyBox), static_cast<RAZ::Object*>(&keyButton),
          static_cast<RAZ::Object*>(&clearButton), static_cast<RAZ::Object*>(&play), static_cast<RAZ::Object*>(&midi),
          static_cast<RAZ::Object*>(&poly), static_cast<RAZ::Object*>(&panic)})
        o->Detach();
    for (RAZ::Button& t : tabs)
        t.Detach();
    learnListener = nullptr;
    sensitivityTransaction = nullptr;
}

WText Editor::MsToString(float milliseconds)
{
    WText text = Strova::ToWString(milliseconds, 1);
    text.Push(MakeView(L" ms"));
    return text;
}

u8 Editor::GetShownTab() const { return sliceDisplay.trimFlags != 0 ? u8(kTabTrim) : tab; }

void Editor::OnUpdate()
{
    Tessaline::Editor::OnUpdate();
    Sampler::Zone& zone = engine.GetSampleRef();
    const DSP::Sample& sample = zone.ref.GetSample();
    const std::pair<Strova::s32, Strova::s32> trim = zone.ref.GetTrim();
    if (sliceDisplay.SetSample(sample))
    {
        const double beats = GetNumBeats(zone);
        beatsField.editor->SetDefault(float(beats));
        bpmField.editor->SetDefault(float(Tessaline::Engine::BeatsToBpm(sample.GetSampleRate(), double(trim.second), beats)));
    }

    const Engine::SliceMap& map = engine.GetSlices();
    Sampler::Group* focused = selection.GetFocusGroup();
    const Engine::Slice* slice = focused ? GetSlice(map, *focused) : nullptr;
    if (focused) drumMap->SetFocus(Key(u32(focused->id)));

    mode = engine.GetMode();
    const bool playMode = (mode & 1) != 0;
    if (mode & 2)
        play.SetState(Key("Pause"), 0);
    else
        play.ClearState(Key("Pause"));
    RAZ::Select(play, playMode);
    RAZ::Select(midi, !playMode);
    RAZ::Select(poly, engine.PolyEnabled());

    sliceDisplay.EnableTrim(tab == kTabTrim);
    sliceDisplay.Update();

    const u32 count = map.slices.GetSize();
    RAZ::Select(allButton, count > 1 && selection.GetSize() == count);

    RAZ::Select(trackButton, track);
    Show(trackButton, !playMode);
    EnableOnClock(track && !playMode);

    for (RAZ::Button& t : tabs)
        RAZ::Select(t, false);
    const u8 shown = GetShownTab();
    RAZ::Select(tabs[shown < 3 ? shown : 1], true);
    Private::LayOutTab(*this, shown, slice, trim);

    if (slice && (slice->flags & Engine::kSliceHasChoke))
        chokePopup.Activate(true);
    else
        chokePopup.Activate(false);
    RAZ::SetText(chokePopup, WText(kChokeGroups[slice && slice->chokeGroup < 9 ? slice->chokeGroup : 0]));
    Show(chokePopup, engine.PolyEnabled() && !playMode);

    const bool hasSample = &sample != Strova::Detail::NullInstance<DSP::Sample>::instance;
    bpmField.editor->Enable(hasSample);
    beatsField.editor->Enable(hasSample);
    bpmField.editor->SetValue(float(engine.GetBPM()));
    beatsField.editor->SetValue(float(engine.GetNumBeats()));
    exportButton->Enable(hasSample);

    Private::UpdateSliceSettings(*this);
    Private::UpdateRootKey(*this, slice);
    RAZ::SetText(outputPopup, WText(focused ? Sampler::GetOutputLabel(focused->GetOutput()) : WideView()));
}

void Editor::OnClock(float)
{
    Sampler::VoicePool& voices = engine.GetVoiceManager();
    const u32 ringSize = voices.GetRingSize();
    if (!ringSize) return;
    const u32 slot = (voices.voiceCounter + ringSize - 1) % ringSize;
    const Zove::VoiceManagerBase::VoiceRef* voice = voices.ring[slot];
    if (!voice || !voice->block) return;
    const auto& block = static_cast<const Sampler::VoiceBlock&>(*voice->block);
    Sampler::Group* played = block.group;
    if (!played || played != engine.GetLastPlayed()) return;
    if (Strova::s16(block.laneBusy[voice->lane & 3]) < 0) selection.SetFocus(*played);
}

void Editor::OnEncode() const
{
    Strova::Array<u8> bytes;
    Strova::Data::Encoder encoder(bytes);
    sliceDisplay.sampleDisplay.Encode(encoder);
    encoder.Append(u8(track ? 1 : 0));
    encoder.Append(tab);
    Reference<Strova::Object> value(new (*Strova::Detail::kStandardAllocator) Strova::File::ByteArray(bytes.GetView()));
    module.GetMetaData().OnStoreObject(StateAddress(), std::move(value));
}

bool Editor::OnDecode(u32)
{
    Strova::Object* found = nullptr;
    module.GetMetaData().OnQueryObject(StateAddress(), found);
    if (!found) return false;
    const Strova::Array<u8>& bytes = static_cast<Strova::File::ByteArray&>(*found).GetValue();
    Strova::Data::Decoder decoder(bytes.GetData(), bytes.GetSize());
    const_cast<Tessaline::SampleDisplay&>(sliceDisplay.sampleDisplay).Decode(decoder);
    const u32* version = StateVersionScope::GetCurrent();
    if (!version || *version == 1)
    {
        u8 trackByte = 0, tabByte = tab;
        if (decoder.Read(&trackByte, 1) && decoder.Read(&tabByte, 1))
        {
            track = (trackByte & 1) != 0;
            tab = tabByte < 3 ? tabByte : u8(kTabMarker);
        }
    }
    Update();
    return true;
}

void Editor::OnGetSupportedFileTypes(FileTypes& types) const
{
    for (const WText& format : DSP::Sample::GetFormats())
        types.Push(format);
    types.Push(WText(Engine::kClass.extension));
}

bool Editor::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (RAZ::Menu* menu = RAZ::GetPopupMenu(message))
    {
        const WideView* items = nullptr;
        u32 count = 0;
        if (&source == &chokePopup)
            items = kChokeGroups, count = 9;
        else if (&source == &sliceModePopup)
            items = kSliceModes, count = 4;
        else if (&source == &optionPopup)
        {
            const Engine::SliceSettingsView settings = engine.GetSliceSettings();
            items = settings.mode == 2 ? kSplitOptions : kGridOptions;
            count = 9;
        }
        if (items || &source == &outputPopup)
        {
            if (items)
                for (u32 i = 0; i < count; ++i)
                    menu->AddItem(items[i], 0);
            else
                for (u32 i = 0; i <= Sampler::Group::kLastOutput; ++i)
                    menu->AddItem(Sampler::GetOutputLabel(i), 0);
            Strova::Detail::WeakReference<RAZ::Object> self(*this);
            RAZ::Object* popup = &source;
            RAZ::SetOnMenuSelect(*menu,
                                 [self, popup](RAZ::Object&, u32 chosen)
                                 {
                                     if (self.IsAlive()) OnPopupChoice(static_cast<Editor&>(*self), *popup, chosen);
                                 });
            return true;
        }
    }
    return Tessaline::Editor::OnMessage(source, message);
}

void FollowDrumMapKey(Sampler::Selection& selection, Key key)
{
    Sampler::Group* first = selection.GetEngine().GetComponent().groups.GetFirst();
    if (!first)
    {
        selection.SelectNone();
        return;
    }
    for (Sampler::Group* group = first; group; group = group->GetNext())
        if (group->id == (key.value & 0xFFFFu))
        {
            selection.SetFocus(*group);
            return;
        }
    selection.SetFocus(*first);
}

void SetChokeGroup(Editor& editor, u32 index)
{
    if (!editor.selection || index > 8) return;
    Engine::Transaction step(editor.engine, MakeView(L"Set Choke Group"));
    for (const Reference<Strova::Object>& item : editor.selection.GetSelection())
        editor.engine.SetChokeGroup(static_cast<Sampler::Group&>(*item), u8(index));
}

void OnPopupChoice(Editor& editor, RAZ::Object& popup, u32 index)
{
    Engine& engine = editor.engine;
    if (&popup == &editor.chokePopup)
        SetChokeGroup(editor, index);
    else if (&popup == &editor.sliceModePopup)
    {
        RAZ::RevealAll(editor.sliceDisplay.sampleDisplay);
        const Engine::SliceSettingsView settings = engine.GetSliceSettings();
        const auto grid = static_cast<Engine::SliceGrid>(settings.grid);
        switch (index)
        {
        case 0:
            engine.Detect(settings.sensitivity);
            break;
        case 1:
            engine.Split(grid, false);
            break;
        case 2:
            engine.Split(grid, true);
            break;
        case 3:
            engine.Manual();
            break;
        default:
            break;
        }
    }
    else if (&popup == &editor.optionPopup)
    {
        const Engine::SliceSettingsView settings = engine.GetSliceSettings();
        // The split table names no split below its fourth entry.
        if (index > 8 || (settings.mode == 2 && index < 3)) return;
        engine.Split(static_cast<Engine::SliceGrid>(index), settings.mode == 2);
    }
    else if (&popup == &editor.outputPopup)
    {
        if (!editor.selection || index > Sampler::Group::kLastOutput) return;
        Engine::Transaction step(engine, MakeView(L"Set Output"));
        for (const Reference<Strova::Object>& item : editor.selection.GetSelection())
            static_cast<Sampler::Group&>(*item).SetOutput(u8(index));
    }
    editor.Update();
}

namespace
{
Strova::Object& CreateEditor(Engine& engine, Tessaline::Instance& instance)
{
    return *new (*Strova::Detail::kStandardAllocator) Editor(engine, instance);
}
} // namespace

void InstallEditor()
{
    Tessaline::ModuleViewServices services = Tessaline::GetModuleViewServices();
    services.createZirvEditor = &CreateEditor;
    Tessaline::InstallModuleViewServices(services);
}

namespace
{
const bool g_installed = (InstallEditor(), true);
} // namespace
} // namespace Zirv
