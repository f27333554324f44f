#pragma once
// The mixer's editor: a strip per input (badge, source label, meter-slider, pan) in a scroller,
// then the master strips. Badges mute, and solo on a right click; soloed strips pulse on the
// beat. Adds "Add Channel" and "Purge Channels" to the module's "Actions" menu. Main thread.
#include "app/module_views/mixer/mixer_solo.h"
#include "app/ui/control.h"
#include "app/ui/shell/editor.h"
#include "engine/effects/mixer/mixer.h"
#include "strova/file/property_set.h"
#include "strova/glx/menu.h"
#include "strova/glx/scroller.h"

#include <optional>

namespace Tessaline
{
namespace Engine
{
class Group;
}

class MixerView : public Editor
{
public:
    struct Private;
    class ChannelStrip;

    // One strip: its header (badge and label) over the gain meter and the pan knob.
    class Channel : public Strova::RAZ::Object
    {
    public:
        Channel(MixerView& view, Engine::Mixer::Channel& channel, Strova::Array<wchar_t> badgeText,
                Strova::Array<wchar_t> labelText, Strova::Object& colour);
        void OnClock(float seconds) override;
        bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
        // Gives the gain's and the pan's widgets, when new, the levels, the colour and the fader's form.
        void Dress();

        MixerView& view;
        Strova::Reference<Engine::Mixer::Channel> channel;
        Strova::Reference<Strova::RAZ::Object> header;
        Strova::Reference<Strova::RAZ::Button> badge;
        Strova::Reference<Strova::RAZ::Object> label;
        Strova::Reference<Strova::RAZ::Object> strip;
        Strova::Reference<Control> gain, pan;
        Strova::Reference<Strova::ObjectOf<Strova::Array<float>>> levels;
        Strova::Reference<Strova::Object> colour;
        Strova::Reference<Strova::RAZ::Object> dressedGain, dressedPan;
    };

    // The row of input strips, or of output strips for the master row.
    class ChannelStrip : public Strova::RAZ::Object
    {
    public:
        ChannelStrip(MixerView& view, bool master);
        void OnUpdate() override;
        // Whether every input strip still shows the label and colour of what feeds it: a source
        // replaced, reconnected, renamed or brought back by an undo keeps the channel count.
        bool ShowsItsSources() const;
        // Whether the strips still show the mixer's own channels: reading the mixer's state (a
        // snapshot recall, an undo) makes new channels and a new parameter set.
        bool ShowsItsChannels() const;

        MixerView& view;
        bool master;
        Strova::Array<Channel*> channels;
    };

    // The output strips' labels, by output: the master, then the auxiliary outputs.
    static const Strova::ArrayViewOfType<const wchar_t> kOutputLabels[5];

    explicit MixerView(Engine::Mixer& mixer);
    ~MixerView() override;

    void OnClock(float seconds) override;
    void OnAttachWindow() override;
    void OnDetachWindow() override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnBeat(Strova::u32 beat);
    // Takes the group the mixer is in now, and listens to it.
    void FollowGroup();

    ChannelStrip& GetInputs() const { return scroller->GetContent(); }
    ChannelStrip& GetMaster() const { return *master; }

    Engine::Mixer& mixer;
    // The group the mixer is in, as the last update found it.
    Engine::Group* group;
    std::optional<Strova::File::PropertySet::Listener> groupListener;
    Strova::u16 countKey = 0;
    Strova::u8 stripLayout = 0;
    Strova::u8 secondFlag = 0;
    Strova::u8 lit = 1;
    bool attached = false;
    Strova::Reference<Strova::RAZ::ScrollerType<ChannelStrip>> scroller;
    Strova::Reference<ChannelStrip> master;
    std::optional<MixerSolo::BeatCounter> beat;
};

// The module must be the mixer; any other module gets the null object.
Strova::Object& CreateMixerView(Engine::Module& module);
} // namespace Tessaline
