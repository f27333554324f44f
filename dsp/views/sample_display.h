#pragma once
// A sample shown in a zooming viewport: one or two channel layers as waveform or spectrogram,
// a millisecond ruler, a fading panel with the file name and a channel button, a banner for a
// missing file and a context menu. It shows what its owner gives it and asks the owner, by
// messages, to load what the user picked or dropped. Main thread only.
#include "dsp/sample.h"
#include "dsp/sample_ref.h"
#include "dsp/views/waveform_display.h"
#include "strova/core/function.h"
#include "strova/core/signal.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/grid.h"
#include "strova/glx/message.h"
#include "strova/glx/viewport.h"

namespace DSP
{
class SampleDisplay;

namespace Detail
{
// The panel in front of the view: fades in while the pointer is over the display.
class Overlay : public Strova::RAZ::Object
{
public:
    Overlay();
    ~Overlay() override;
    void Show(bool show);
    Strova::RAZ::Core::Return OnMouseOver(Strova::RAZ::Core::MouseOver over, Strova::u8 flags) override;
    void OnClock(float) override;

    bool shown = false;
};
} // namespace Detail

// The messages the display and its markers emit.
using SampleDisplayOpenMsg = Strova::RAZ::MsgType<Strova::Key("SampleDisplayOpen").value, const Sample&,
                                                  Strova::Key("sample").value>;
using SampleDisplayClickMsg =
    Strova::RAZ::MsgType<Strova::Key("SampleDisplayClick").value, bool, Strova::Key("rmb").value, bool,
                         Strova::Key("dbl").value, Strova::u32, Strova::Key("position").value>;
using SampleDisplayClickBackgroundMsg = Strova::RAZ::MsgType<Strova::Key("SampleDisplayClickBackground").value,
                                                             Strova::u32, Strova::Key("position").value>;
using SampleDisplayResolveMissingMsg =
    Strova::RAZ::MsgType<Strova::Key("SampleDisplayResolveMissing").value, const Strova::Array<wchar_t>&,
                         Strova::Key("path").value>;
using MarkersTrimMsg =
    Strova::RAZ::MsgType<Strova::Key("MarkersTrim").value, const Sample&, Strova::Key("sample").value, Strova::u32,
                         Strova::Key("start").value, Strova::u32, Strova::Key("length").value>;

class SampleDisplay : public Strova::RAZ::ViewPort
{
public:
    static const Strova::ObjectClass kObjectType;
    static constexpr Strova::Key kChannel{"channel"};
    static constexpr Strova::Key kContentKey{"content"};
    static constexpr Strova::Key kMissing{"Missing"};
    static constexpr Strova::Key kInfo{"info"};
    static constexpr Strova::Key kMarkersID{"markers"};
    using FrameWindow = Strova::Tuple<unsigned int, unsigned int>;

    class Content;
    class NameDisplay;
    class CStyle;
    class Markers;
    struct Private;

    // One line of the context menu, as the menu is to show it.
    struct MenuEntry
    {
        Strova::Array<wchar_t> text; // empty for a separator
        bool separator = false;
        bool option = false;
        bool checked = false;
        bool enabled = true;
        Strova::FnOfType<void()> action;
    };

    SampleDisplay();
    ~SampleDisplay() override;

    bool SetSample(const Sample& sample, const FrameWindow& window);
    void ClearSample();
    void OpenSample();
    void Encode(Strova::Data::Encoder& encoder) const;
    void Decode(Strova::Data::Decoder& decoder);
    void Reset();
    int GetSnapSensitivity() const;
    void ZoomOut();
    void ShowContextMenu(Markers* markers);
    // The entries ShowContextMenu hands to the menu.
    Strova::Array<MenuEntry> GetContextMenuEntries(Markers* markers);

    const Sample& GetSample() const { return *sample; }
    Strova::u8 GetViewMode() const { return viewMode; }
    const FrameWindow& GetFrameWindow() const { return frameWindow; }

    void OnStoreObject(Strova::Address address, Strova::Reference<Strova::Object>&& object) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    Strova::Reference<Detail::Overlay> overlay;
    Strova::Reference<const Sample> sample;
    FrameWindow frameWindow{0u, 0u};
    Strova::u8 viewMode = 0;
    Strova::RAZ::Grid grid{false};
    Strova::Reference<Content> content;
    Strova::Reference<WaveformDisplay> firstLayer, secondLayer;
    // Stands in for the channel button until the toolkit's buttons land: it takes the mouse
    // and the "channel" styles, and a click on it cycles the channels.
    Strova::Reference<Strova::RAZ::Object> channelButton;
    float pendingOffset = 0.0f;
    float pendingRange = 4294967296.0f;
    // The compiled record of the display's style, kept while its styles are worn.
    Strova::Reference<CStyle, false> compiled;
};

class SampleDisplay::Content : public Strova::RAZ::Object
{
public:
    Content();
    ~Content() override;
    void OnSetLayout(Strova::Object& layoutData, Strova::RAZ::Core::LayoutFunction& accommodateFunction,
                     Strova::RAZ::Core::LayoutFunction& alignFunction) override;
    static void OnAlign(Strova::RAZ::Object& object, Strova::Object& layoutData);

    Strova::RAZ::Core::LayoutFunction keptAlign = nullptr;
    Strova::Reference<Strova::RAZ::Object> channelStack;
};

class SampleDisplay::NameDisplay : public Strova::RAZ::Object
{
public:
    static constexpr Strova::Key kLocate{"locate"};
    static constexpr Strova::Key kText{"text"};
    static constexpr Strova::Key kBrowseTo{"BrowseTo"};

    explicit NameDisplay(SampleDisplay& display);
    ~NameDisplay() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnSetStyle(const Strova::RAZ::Style& style) override;

    SampleDisplay* display;
    Strova::Reference<Strova::RAZ::Text> text;
    // Stands in for the locate button until the toolkit's buttons land.
    Strova::Reference<Strova::RAZ::Object> locateButton;
    Strova::Reference<Strova::RAZ::Object> label;
};

// The display style's sub-styles, compiled once per style.
class SampleDisplay::CStyle : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    explicit CStyle(const Strova::RAZ::Style& style);
    ~CStyle() override;
    // The style's record, cached on it when the style keeps objects.
    static Strova::Reference<CStyle> Retrieve(const Strova::RAZ::Style& style);

    const Strova::RAZ::Style* content;
    const Strova::RAZ::Style* waveform;
    const Strova::RAZ::Style* markers;
    const Strova::RAZ::Style* info;
    const Strova::RAZ::Style* channel;
    // The channel button's single-channel styles: the "channel" style's first two children,
    // or private empty styles where it has fewer.
    const Strova::RAZ::Style* channelStates[2];

private:
    Strova::Reference<Strova::RAZ::Style> padding[2];
};
} // namespace DSP
