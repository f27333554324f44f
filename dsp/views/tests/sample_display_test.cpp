/*
 * Checks a sample display on its own, with no window around it: its saved view, its channel and
 * spectrogram modes, its menu, and the messages it sends. The fixture hangs a 500 by 200 display
 * under a plain owner object. Tests call the display directly or hand messages to its OnMessage,
 * and delegates on the owner catch what climbs out. Changes to the sample or the mode reach the
 * layers only after BringUpToDate, so tests call it before they look at layers, the banner or
 * labels.
 */
#include "dsp/views/sample_display.h"
#include "dsp/views/sample_markers.h"
#include "dsp/views/tests/views_fixture.h"
#include "strova/glx/menu.h"

#include "strova/glx/drag_payload.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/system/osx/keys.h"

#include <cstring>

using namespace DspViewsTest;

namespace
{
class SampleDisplayTest : public ViewsFixture
{
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        owner = Make().Get();
        display = Reference<DSP::SampleDisplay, false>(new (*Strova::Detail::kStandardAllocator) DSP::SampleDisplay());
        display->SetParent(*owner);
        // No window lays the display out here, so its size and its view's size are set by hand and
        // have to agree.
        display->size = RAZ::Size(500.0f, 200.0f);
        display->GetView().SetViewSize(RAZ::Size(500.0f, 200.0f));
    }
    void TearDown() override
    {
        // The menu is closed while the display still lives, because the menu test leaves it filled
        // with entries that act on the display.
        RAZ::CloseContextMenu();
        // The markers were built on the display, so they are released before it is detached and
        // dropped.
        markers = nullptr;
        display->Detach();
        display = nullptr;
        owner = nullptr;
        ViewsFixture::TearDown();
    }
    Reference<DSP::Sample> Stereo(u32 frames = 20000)
    {
        // The channels differ in sign and size, -0.2 on the left and 0.3 on the right, so one
        // cannot pass for the other.
        return MakeSample(44100.0f, 2, frames, [](u32 c, u32 i) { return (c ? 0.3f : -0.2f) * std::sin(0.01f * i); });
    }
    Reference<DSP::Sample> Mono(u32 frames = 20000)
    {
        return MakeSample(44100.0f, 1, frames, [](u32, u32 i) { return 0.5f * std::sin(0.01f * i); });
    }
    DSP::SampleDisplay::Markers& AddMarkers()
    {
        // The fixture keeps the reference, so the returned object stays valid until TearDown or
        // until a second call replaces it.
        markers = Reference<DSP::SampleDisplay::Markers, false>(new (*Strova::Detail::kStandardAllocator)
                                                              DSP::SampleDisplay::Markers(*display));
        return *markers;
    }
    // Copies out what Encode writes, so a test can compare the stored state byte for byte.
    std::vector<u8> Encoded() const
    {
        Array<u8> bytes;
        Data::Encoder e(bytes);
        display->Encode(e);
        return std::vector<u8>(bytes.begin(), bytes.end());
    }
    void Decode(float offset, float range, u8 mode) { DecodeView(*display, offset, range, mode); }
    // Delivers a press from the source, as the window's routing does.
    bool Press(RAZ::Object& source, bool rmb = false, bool dbl = false)
    {
        // The message skips hit testing: the caller names the child that was pressed as the
        // source, and the result tells whether the display handled it.
        RAZ::MouseDownMsg m(rmb, dbl);
        return display->OnMessage(source, m);
    }

    Reference<RAZ::Object, false> owner;
    Reference<DSP::SampleDisplay, false> display;
    Reference<DSP::SampleDisplay::Markers, false> markers;
};

// Cuts each wide character to one char, which keeps the text intact only for plain ASCII such as
// the names used here.
std::string Narrow(const Array<wchar_t>& text) { return std::string(text.begin(), text.end()); }

TEST_F(SampleDisplayTest, SetSampleReportsWhetherAnythingChanged)
{
    Reference<DSP::Sample> s = Stereo();
    EXPECT_TRUE(display->SetSample(*s, {0u, 0xFFFFFFFFu}));
    EXPECT_FALSE(display->SetSample(*s, {0u, 0xFFFFFFFFu}));
    // The sample is the same as before; a different frame window alone counts as a change.
    EXPECT_TRUE(display->SetSample(*s, {10u, 5000u}));
    EXPECT_EQ(Get<0>(display->GetFrameWindow()), 10u);

    // Script-built views store the sample under "content": the whole sample is shown.
    Reference<DSP::Sample> stored = Mono();
    // The window is still {10, 5000} from the call above, so the checks below show that storing a
    // sample replaces the window as well. The end is kept as 0xFFFFFFFF and not cut to the 20000
    // frames.
    display->OnStoreObject(Address(Data::Detail::TypeIndexOf<DSP::Sample>(), Key("content")),
                           Reference<Strova::Object>(stored.Get()));
    EXPECT_EQ(&display->GetSample(), stored.Get());
    EXPECT_EQ(Get<1>(display->GetFrameWindow()), 0xFFFFFFFFu);
}

TEST_F(SampleDisplayTest, ADecodedViewSurvivesSetSampleAndEncodesBack)
{
    Reference<DSP::Sample> s = Stereo();
    // The low two bits of the mode choose the channel, here 1 for the right one, and bit 7 chooses
    // the spectrogram. The view is decoded before there is a sample, so it has to wait and then be
    // applied to the one set next.
    Decode(1000.0f, 5000.0f, 0x81);
    display->SetSample(*s, {0u, 0xFFFFFFFFu});
    BringUpToDate(*display);
    EXPECT_FLOAT_EQ(display->GetView().GetOffset().x, 1000.0f);
    EXPECT_FLOAT_EQ(display->GetView().GetViewRange().width, 5000.0f);
    EXPECT_EQ(&display->firstLayer->GetContent(), &DSP::Spectrogram::Aquire(*s, 1)) << "the right channel as a spectrogram";
    EXPECT_TRUE(display->firstLayer->CheckState(Key("spectrogram")));
    // The state is nine bytes: the offset 1000 and the range 5000 as little-endian floats, then
    // the mode byte.
    EXPECT_EQ(Encoded(), (std::vector<u8>{0x00, 0x00, 0x7A, 0x44, 0x00, 0x40, 0x9C, 0x45, 0x81}));

    // The flag is set behind the display's back, with no new SetSample, so Encode has to look at
    // the sample when it is called. The offset is then written as 0, while the mode byte stays
    // 0x81.
    s->missing = 1;
    EXPECT_EQ(Encoded(), (std::vector<u8>{0, 0, 0, 0, 0x28, 0x6B, 0x6E, 0x4E, 0x81})) << "a missing file stores the whole view";
}

TEST_F(SampleDisplayTest, DecodeMendsModesAndNumbersNoDisplayCanShow)
{
    Reference<DSP::Sample> s = Stereo();
    Decode(10.0f, 3000.0f, 0x83);
    EXPECT_EQ(display->GetViewMode(), 0x80) << "channel bits 3 read as the left channel, bit 7 kept";
    Decode(std::nanf(""), 3000.0f, 0x01);
    // 4294967296 is 2 to the 32nd, more frames than a 32-bit count can hold, so it stands for no
    // particular range.
    EXPECT_EQ(display->pendingRange, 4294967296.0f) << "no pending view: the whole sample";
    Decode(10.0f, INFINITY, 0x01);
    EXPECT_EQ(display->pendingRange, 4294967296.0f);
    // Eight bytes are one short of the nine that a full state takes.
    u8 few[8] = {};
    Data::Decoder d(few, 8u);
    display->Decode(d);
    // The mode 0x01 comes from the two decodes before this one. So a NaN or infinite number
    // discards the view but not the mode beside it, whereas a short state discards everything.
    EXPECT_EQ(display->GetViewMode(), 0x01) << "short state changes nothing";
}

TEST_F(SampleDisplayTest, ContentHeightIsTwoPerWaveformLayerAndOnePerSpectrogramLayer)
{
    // The height is layers times height per layer. Stereo with both channels gives 2 x 2 = 4 as
    // waveforms and 2 x 1 = 2 as spectrograms; mono has one layer whatever the channel bits say,
    // so 0x02 gives 2 and 0x80 gives 1.
    Reference<DSP::Sample> stereo = Stereo(), mono = Mono();
    struct Case
    {
        bool stereo;
        u8 mode;
        float height;
    } cases[] = {{true, 0x82, 2.0f}, {true, 0x02, 4.0f}, {true, 0x01, 2.0f}, {false, 0x02, 2.0f}, {false, 0x80, 1.0f}};
    for (const Case& c : cases)
    {
        // One display serves all cases, so what the last case left is reset before the next mode
        // is decoded and its sample set.
        display->Reset();
        Decode(0.0f, 20000.0f, c.mode);
        display->SetSample(c.stereo ? *stereo : *mono, {0u, 0xFFFFFFFFu});
        display->Update();
        BringUpToDate(*display);
        EXPECT_FLOAT_EQ(display->GetView().GetViewRange().height, c.height) << int(c.mode) << " stereo " << c.stereo;
        // The mask drops bit 7, so the second layer depends on the channel bits and the channel
        // count but not on the spectrogram.
        EXPECT_EQ(display->secondLayer->IsLinked(), c.stereo && (c.mode & 3) == 2);
        EXPECT_EQ(display->channelButton->IsLinked(), c.stereo) << "no channel button on mono";
    }
}

TEST_F(SampleDisplayTest, TheChannelButtonCyclesAndShiftFTogglesTheSpectrogramOnlyWhenStyled)
{
    Reference<DSP::Sample> s = Stereo();
    display->SetSample(*s, {0u, 0xFFFFFFFFu});
    Decode(0.0f, 20000.0f, 0x80);
    // Starting from 0x80, the button steps the channel bits through 1, 2 and back to 0 and leaves
    // the spectrogram bit alone.
    for (u8 expected : {0x81, 0x82, 0x80})
    {
        EXPECT_TRUE(Press(*display->channelButton));
        EXPECT_EQ(display->GetViewMode(), expected);
    }
    auto keyF = [this](bool shift) {
        SetShift(shift);
        // F is the fifth key after A. Shift is given both as the key state and as the message's
        // flag, so the two never disagree, and it is let go again before the lambda returns.
        RAZ::KeyDownMsg key(static_cast<System::KeyCode>(System::kKeyA + 5), false, Flags<u8>(shift ? 1 : 0));
        const bool handled = display->OnMessage(*display, key);
        SetShift(false);
        return handled;
    };
    EXPECT_FALSE(keyF(true)) << "no spectrogram style";
    RAZ::Style waveform(1.0f, Key("waveform"));
    // Shift+F is taken only when the layer's style has a child named "spectrogram"; without it the
    // key goes unhandled, as the check above shows.
    waveform.AppendChild(*new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("spectrogram")));
    display->firstLayer->SetStyle(waveform);
    EXPECT_FALSE(keyF(false)) << "F alone";
    EXPECT_EQ(display->GetViewMode(), 0x80);
    EXPECT_TRUE(keyF(true));
    EXPECT_EQ(display->GetViewMode(), 0x00);
    // `waveform` is a local of this test while the display lives until TearDown, so the layer must
    // let go of it here.
    display->firstLayer->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);

    Reference<DSP::Sample> mono = Mono();
    display->SetSample(*mono, {0u, 0xFFFFFFFFu});
    // The press still counts as handled on mono; only the mode stays as it was.
    EXPECT_TRUE(Press(*display->channelButton));
    EXPECT_EQ(display->GetViewMode(), 0x00) << "mono ignores the button";
}

TEST_F(SampleDisplayTest, TheContextMenuListsItsItemsByWhatTheSampleHas)
{
    Reference<DSP::Sample> s = Stereo(), mono = Mono(), one = Mono(1);
    display->SetSample(*s, {0u, 0xFFFFFFFFu});
    DSP::SampleDisplay::Markers& m = AddMarkers();
    m.SetRange(false, 100.0, 500.0);
    // Writes the menu as one string: "-" for a separator, "*" after a checked entry, "!" after a
    // disabled one, and "|" after each.
    auto texts = [](const Array<DSP::SampleDisplay::MenuEntry>& entries) {
        std::string out;
        for (const auto& e : entries)
            out += (e.separator ? std::string("-") : Narrow(e.text) + (e.checked ? "*" : "") + (e.enabled ? "" : "!")) + "|";
        return out;
    };
    EXPECT_EQ(texts(display->GetContextMenuEntries(&m)),
              "Open Sample|-|Zoom To Trim|Zoom Out|-|Reset Trim|Apply Trim|-|Left*|Right|Both|");
    // Without markers there is no trim to act on, so the zoom and trim groups drop out along with
    // their separators.
    EXPECT_EQ(texts(display->GetContextMenuEntries(nullptr)), "Open Sample|-|Left*|Right|Both|");
    // From 0 for 20000 frames is the whole stereo sample, so the two trim entries stay in the list
    // but are disabled.
    m.SetRange(false, 0.0, 20000.0);
    EXPECT_EQ(texts(display->GetContextMenuEntries(&m)),
              "Open Sample|-|Zoom To Trim|Zoom Out|-|Reset Trim!|Apply Trim!|-|Left*|Right|Both|")
        << "nothing to trim while the trim is the whole sample";
    RAZ::Style waveform(1.0f, Key("waveform"));
    waveform.AppendChild(*new (*Strova::Detail::kStandardAllocator) RAZ::Style(1.0f, Key("spectrogram")));
    display->firstLayer->SetStyle(waveform);
    Decode(0.0f, 20000.0f, 0x82);
    // The entries are kept, since their actions are run below after the mode has changed.
    const auto entries = display->GetContextMenuEntries(nullptr);
    EXPECT_EQ(texts(entries), "Open Sample|-|Left|Right|Both*|-|Spectrogram*|");
    entries[entries.GetSize() - 1].action();
    EXPECT_EQ(display->GetViewMode(), 0x02) << "the spectrogram option inverts bit 7";
    // Index 2 is "Left", after "Open Sample" and a separator. Unlike the spectrogram entry, which
    // flips one bit, a channel entry replaces the mode with its own value.
    entries[2].action();
    EXPECT_EQ(display->GetViewMode(), 0x00) << "left sets the whole mode";
    display->firstLayer->SetStyle(*Strova::Detail::NullInstance<RAZ::Style>::instance);

    display->SetSample(*mono, {0u, 0xFFFFFFFFu});
    m.SetRange(false, 100.0, 500.0);
    EXPECT_EQ(texts(display->GetContextMenuEntries(&m)), "Open Sample|-|Zoom To Trim|Zoom Out|-|Reset Trim|Apply Trim|");
    // The markers still hold the range from 100 for 500 frames; the sample's length alone removes
    // the groups.
    display->SetSample(*one, {0u, 0xFFFFFFFFu});
    EXPECT_EQ(texts(display->GetContextMenuEntries(&m)), "Open Sample|") << "a 1-frame sample has nothing to zoom or trim";

    // A right click fills the program's context menu with the entries, one menu entry each.
    EXPECT_TRUE(Press(*display, true));
    Strova::Object* held = nullptr;
    // The shared null object is asked for the menu by type and name, and `held` stays null if
    // nothing answers.
    Strova::Detail::NullInstance<RAZ::Object>::instance->OnQueryObject(
        Address(Data::Detail::TypeIndexOf<RAZ::Menu>(), Key("context-menu")), held);
    ASSERT_NE(held, nullptr);
    u32 count = 0;
    // Walks the direct children only. Separators have to appear as children too, because GetSize
    // counts them.
    for (RAZ::Core::Object* c = static_cast<RAZ::Menu*>(held)->GetContent().GetFirstChild(); c; c = c->GetNextSibling())
        ++count;
    EXPECT_EQ(count, display->GetContextMenuEntries(nullptr).GetSize());
}

TEST_F(SampleDisplayTest, ClicksInTheContentAskTheOwnerForTheBackgroundFirst)
{
    Reference<DSP::Sample> s = Mono();
    display->SetSample(*s, {0u, 0xFFFFFFFFu});
    std::vector<std::string> seen;
    // The delegate captures this by reference, so the second press can change the answer without a
    // new delegate.
    bool takeBackground = false;
    RAZ::SetDelegate<DSP::SampleDisplayClickBackgroundMsg>(
        *owner, FnOfType<bool(RAZ::Object&, DSP::SampleDisplayClickBackgroundMsg&)>(
                    [&](RAZ::Object&, DSP::SampleDisplayClickBackgroundMsg&) {
                        seen.push_back("background");
                        return takeBackground;
                    }));
    RAZ::SetDelegate<DSP::SampleDisplayClickMsg>(
        *owner, FnOfType<bool(RAZ::Object&, DSP::SampleDisplayClickMsg&)>([&](RAZ::Object&, DSP::SampleDisplayClickMsg& m) {
            seen.push_back(std::string("click") + (m.Arg1() ? " rmb" : "") + (m.Arg2() ? " dbl" : ""));
            return true;
        }));
    EXPECT_TRUE(Press(*display->firstLayer));
    // The owner left the background message unhandled, so the click message follows it.
    EXPECT_EQ(seen, (std::vector<std::string>{"background", "click"}));
    seen.clear();
    takeBackground = true;
    EXPECT_TRUE(Press(*display->firstLayer));
    EXPECT_EQ(seen, (std::vector<std::string>{"background"}));
}

TEST_F(SampleDisplayTest, DroppedSampleListsOpenTheirFirstSample)
{
    Reference<DSP::Sample> s = Mono();
    const DSP::Sample* opened = nullptr;
    RAZ::SetDelegate<DSP::SampleDisplayOpenMsg>(
        *owner, FnOfType<bool(RAZ::Object&, DSP::SampleDisplayOpenMsg&)>([&](RAZ::Object&, DSP::SampleDisplayOpenMsg& m) {
            opened = &m.Arg1();
            return true;
        }));
    // The event carries only the object the drag started from; the payload itself hangs on that
    // object, where the display has to look it up.
    auto deliver = [this](Key key, RAZ::Object& source) {
        RAZ::Event e(key);
        Reference<Strova::Object> held(&source);
        e.OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), RAZ::Keys::kDragSource), std::move(held));
        return display->OnMessage(source, e);
    };
    Reference<RAZ::Object> source = Make();
    Reference<DSP::SampleRefList> list(new (*Strova::Detail::kStandardAllocator) DSP::SampleRefList());
    // The slot belongs to `source` and is filled by hand: first the key of the payload's type,
    // then the payload. The path list below is put in the same slot.
    auto& slot = RAZ::Detail::AquireDragPayload(*source);
    Get<0>(slot.GetValue()) = Key(DSP::GetSampleRefListType());
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(list.Get());
    EXPECT_TRUE(deliver(RAZ::Keys::kDragOver, *source)) << "a sample list is accepted";
    // Hovering looks at the payload's type alone, but a drop needs a first sample to open, so the
    // same list is accepted by one and refused by the other.
    EXPECT_FALSE(deliver(RAZ::Keys::kDragDrop, *source)) << "an empty one goes on to the viewport";
    EXPECT_EQ(opened, nullptr);
    list->GetValue().Push(DSP::SampleRef{Reference<const DSP::Sample>(s.Get()), 0, 0xFFFFFFFFu});
    EXPECT_TRUE(deliver(RAZ::Keys::kDragDrop, *source));
    EXPECT_EQ(opened, s.Get());

    Reference<ObjectOf<Array<Array<wchar_t>>>> paths(new (*Strova::Detail::kStandardAllocator) ObjectOf<Array<Array<wchar_t>>>());
    Get<0>(slot.GetValue()) = Key(ObjectOf<Array<Array<wchar_t>>>::GetTypeIndex());
    Get<1>(slot.GetValue()) = Reference<Strova::Object, true>(paths.Get());
    EXPECT_FALSE(deliver(RAZ::Keys::kDragOver, *source)) << "a path list is not ours";
}

TEST_F(SampleDisplayTest, TheBannerNamesTheMissingFileShownLast)
{
    const auto silence = [](u32, u32) { return 0.0f; };
    Reference<DSP::Sample> gone = MakeSample(44100.0f, 1, 10, silence, L"/x/gone.wav");
    Reference<DSP::Sample> other = MakeSample(44100.0f, 1, 10, silence, L"/y/lost.wav");
    // Both are marked as missing before they are shown, so the layout that follows already sees
    // the flag.
    gone->missing = other->missing = 1;
    std::vector<std::string> reported;
    RAZ::SetDelegate<DSP::SampleDisplayResolveMissingMsg>(
        *owner, FnOfType<bool(RAZ::Object&, DSP::SampleDisplayResolveMissingMsg&)>(
                    [&](RAZ::Object&, DSP::SampleDisplayResolveMissingMsg& m) {
                        reported.push_back(Narrow(m.Arg1()));
                        return true;
                    }));
    // Looks the banner up afresh on each call among the display's direct children, and gives null
    // when there is none.
    auto banner = [this]() -> RAZ::Object* {
        for (RAZ::Core::Object* c = display->GetFirstChild(); c; c = c->GetNextSibling())
            if (static_cast<RAZ::Object*>(c)->GetID() == Key("Missing")) return static_cast<RAZ::Object*>(c);
        return nullptr;
    };
    display->SetSample(*gone, {0u, 0xFFFFFFFFu});
    BringUpToDate(*display);
    ASSERT_NE(banner(), nullptr);
    EXPECT_EQ(Narrow(RAZ::GetText(*banner())), "'gone.wav' not found");
    RAZ::MouseDownMsg press(false, false);
    banner()->Send(press, *banner());
    // One missing sample follows another with no loaded one between. Text or a path kept from the
    // first would show up here as the old name or a second report of gone.wav.
    display->SetSample(*other, {0u, 0xFFFFFFFFu});
    BringUpToDate(*display);
    EXPECT_EQ(Narrow(RAZ::GetText(*banner())), "'lost.wav' not found");
    RAZ::MouseDownMsg again(false, false);
    banner()->Send(again, *banner());
    // The banner shows the file name alone, while the message carries the full path.
    EXPECT_EQ(reported, (std::vector<std::string>{"/x/gone.wav", "/y/lost.wav"}));
}

TEST_F(SampleDisplayTest, TheLabelAndTheRulerNameTheSample)
{
    Reference<DSP::SampleDisplay::NameDisplay> label(new (*Strova::Detail::kStandardAllocator)
                                                         DSP::SampleDisplay::NameDisplay(*display));
    BringUpToDate(*label);
    EXPECT_EQ(Narrow(label->text->value), "No Sample");
    EXPECT_EQ(label->locateButton->MouseEnabled().Get<0>(), false);
    Reference<DSP::Sample> s = MakeSample(44100.0f, 1, 10, [](u32, u32) { return 0.0f; }, L"/a/b/take.wav");
    display->SetSample(*s, {0u, 0xFFFFFFFFu});
    BringUpToDate(*label);
    EXPECT_EQ(Narrow(label->text->value), "take.wav");
    EXPECT_EQ(label->locateButton->MouseEnabled().Get<0>(), true);

    std::string browsed;
    owner->SetDelegate(Key("BrowseTo"), RAZ::Object::Delegate([&](RAZ::Object&, RAZ::Msg& m) {
                           Strova::Object* found = nullptr;
                           // The path is fetched from the message by type and name; if it were
                           // absent, `browsed` would stay empty and the check below would fail.
                           m.OnQueryObject(Address(ObjectOf<Array<wchar_t>>::GetTypeIndex(), Key("path")), found);
                           if (found) browsed = Narrow(static_cast<ObjectOf<Array<wchar_t>>*>(found)->GetValue());
                           return true;
                       }));
    RAZ::MouseDownMsg press(false, false);
    EXPECT_TRUE(label->OnMessage(*label->locateButton, press));
    EXPECT_EQ(browsed, "/a/b/take.wav");
    label->Detach();

    // 44100 frames at 44100 frames a second are one second, hence 1000 ms.
    EXPECT_EQ(Narrow(display->grid.label(44100.0f)), "1000.0 ms");
}

TEST_F(SampleDisplayTest, WithoutAChannelStyleTheSharedNullStyleKeepsNoChildren)
{
    const RAZ::Style& null = *Strova::Detail::NullInstance<RAZ::Style>::instance;
    RAZ::Style style(1.0f, Key());
    const Reference<DSP::SampleDisplay::CStyle> held = DSP::SampleDisplay::CStyle::Retrieve(style);
    const DSP::SampleDisplay::CStyle& c = *held;
    // The style has no child for the channel button, so the lookup falls back to the null style
    // that the whole program shares. States added to it would turn up in other styles' lookups, so
    // the two states must be objects of their own.
    EXPECT_EQ(c.channel, &null);
    EXPECT_EQ(null.GetNumChildren(), 0u);
    EXPECT_NE(c.channelStates[0], c.channelStates[1]);
    EXPECT_NE(c.channelStates[0], &null);
}

TEST_F(SampleDisplayTest, TheOverlayFadesInWithThePointerAndOutFromWhereItIs)
{
    DSP::Detail::Overlay& o = *display->overlay;
    EXPECT_FLOAT_EQ(RAZ::GetOpacity(o, Key()), 0.0f);
    o.OnMouseOver(0, 0);
    EXPECT_TRUE(o.shown);
    EXPECT_NE(o.options & RAZ::Core::kOptionClock, 0);
    // Time passes only through this signal, which is why the clock option is checked first. 0.3 s
    // brings the opacity to 0.6, a rate of 2 a second.
    RAZ::Core::desktop->clockSignal.Notify(0.3f);
    EXPECT_NEAR(RAZ::GetOpacity(o, Key()), 0.6f, 1e-3f);
    // A step of zero seconds moves no fade, but it lets the overlay notice that the pointer is
    // elsewhere and turn round.
    o.OnClock(0.0f);
    EXPECT_FALSE(o.shown) << "the pointer is not over the display";
    RAZ::Core::desktop->clockSignal.Notify(0.2f);
    // The fade starts at 0.6, not at 1, and after 0.2 of its 0.3 s it has reached 0.2.
    EXPECT_NEAR(RAZ::GetOpacity(o, Key()), 0.6f * (1.0f - 0.2f / 0.3f), 1e-3f) << "0.6 fades out in 0.3 s";
    RAZ::Core::desktop->clockSignal.Notify(0.2f);
    // Only 0.1 s of the fade was left, so a step of 0.2 s has to stop at 0 and not go below.
    EXPECT_NEAR(RAZ::GetOpacity(o, Key()), 0.0f, 1e-6f);
}

TEST_F(SampleDisplayTest, TheLastReferenceToASampleGoesCleanlyWhenAnotherIsShown)
{
    {
        // The inner scope drops the test's own reference, so the SetSample below takes away the
        // display's hold on the first sample while both layers still show its waveforms.
        Reference<DSP::Sample> first = Stereo();
        Decode(0.0f, 20000.0f, 0x02);
        display->SetSample(*first, {0u, 0xFFFFFFFFu});
        BringUpToDate(*display);
    }
    Reference<DSP::Sample> second = Mono(5000);
    display->SetSample(*second, {0u, 0xFFFFFFFFu});
    // The next frame: the layers let go of the first sample's waveforms before drawing.
    BringUpToDate(*display);
    EXPECT_EQ(&display->firstLayer->GetContent(), &DSP::Waveform::Aquire(*second, 0));
}
} // namespace
