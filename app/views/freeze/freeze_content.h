#pragma once
// The contents of the freeze dialog: the settings store each command keeps, the render jobs it
// adds for the copy of the module, and the module it builds from the rendered files. Main
// thread; only the render runs on the renderer's worker.
#include "app/ui/presses.h"
#include "engine/module.h"
#include "engine/players/offline_renderer.h"
#include "quib/kit/graphics.h"
#include "strova/glx/dialog.h"
#include "strova/glx/menu.h"
#include "strova/core/function.h"
#include "strova/data/dynamic.h"
#include "zove/transaction.h"

namespace Tessaline
{
class iGroup;
namespace Engine
{
class AudioDeck;
}

namespace Detail
{
struct FreezeRender
{
    Strova::Reference<Engine::OfflineRenderer, false> renderer{nullptr};
    Strova::Array<wchar_t> folder;
};
} // namespace Detail

// The modal dialog of the three render commands: the content's settings over the common
// "Output" rows; OK renders a copy of the module and the completion swaps in the result or
// shows the folder.
class FreezeDialogImpl : public Strova::RAZ::Dialog
{
public:
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    using Bytes = Strova::Array<Strova::u8>;
    // The network of the frozen module, the open transaction, the renderer and its gain.
    using ResultBuilder = Strova::FnOfType<Engine::Module&(Zove::Network&, Zove::Transaction&,
                                                           const Engine::OfflineRenderer&, float)>;

    // The "Settings" form of one command; every setting is a byte array under the key of its
    // name. A freeze content keeps its result builder in its own store under the empty key.
    class Content : public Quib::PropertyForm
    {
    public:
        Content(iGroup& group, Engine::Module& module);
        ~Content() override;

        virtual WView GetDescription() const = 0;
        virtual bool IsReady() const { return true; }
        virtual void Start(Engine::OfflineRenderer& renderer, double bps, Engine::Module& copy) = 0;
        virtual bool NeedsPreset() const { return false; }
        // Whether a render under this file name would write over what an earlier one left in
        // the folder, which another instrument or track may still play.
        virtual bool IsNameTaken(WView /*folder*/, WView /*stem*/) const { return false; }

        // Stores the setting and asks the dialog to update.
        void ApplySetting(Strova::Key key, Bytes&& bytes);
        void Toggle(Strova::Key key, bool fallback);
        const Bytes* GetSetting(Strova::Key key) const;
        void RemoveSetting(Strova::Key key);
        // Bit 0 of the setting's first byte, or the default when it is absent.
        bool GetFlag(Strova::Key key, bool fallback) const;

        void StoreBuilder(ResultBuilder builder);
        const ResultBuilder* GetBuilder() const;
        void RemoveBuilder();

        // The name the render's files take: the file name made safe, or what StartFreeze chose.
        Strova::Array<wchar_t> GetFileStem() const;

        iGroup& group;
        Engine::Module& module;
        Strova::Data::Dynamic settings;
        // The dialog showing the content, told of every change; null while none does.
        Strova::RAZ::Object* owner = nullptr;
        // Set by StartFreeze: the file name, numbered past the files of earlier renders.
        Strova::Array<wchar_t> fileStem;
    };

    class InstrumentFreeze;
    class LoopFreeze;
    class Bounce;

    static constexpr Strova::Key kFolder{"Folder"}, kFilename{"Filename"}, kQuality{"Quality"}, kDozadere{"Dozadere"};
    static constexpr WView kRendering{L"Rendering "};

    static Strova::Array<wchar_t> GetFolder(const Strova::Data::Dynamic& settings);
    static Strova::Array<wchar_t> GetFilename(const Strova::Data::Dynamic& settings);

    // Takes over the content; the settings are merged at once (module, global, defaults).
    FreezeDialogImpl(Strova::RAZ::Object& overlay, Content& content);
    ~FreezeDialogImpl() override;

    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnClock(float dt) override;
    void OnDetachWindow() override;
    // OK and Return: a second start while the render runs does nothing.
    void Start();
    bool IsRendering() const { return !render.renderer.IsNull(); }
    Engine::OfflineRenderer* GetRenderer() const { return render.renderer.IsNull() ? nullptr : render.renderer.Get(); }

    // The rows' texts: "Auto (44.1 kHz)" for a rate of 0 at the network's rate, "96.0 kHz",
    // "24 bit"; "Rendering 42%".
    static Strova::Array<wchar_t> RateText(float rate, float networkRate);
    static Strova::Array<wchar_t> DepthText(Strova::u32 bits);
    static Strova::Array<wchar_t> ProgressText(float progress);

    Strova::RAZ::Object& overlayHost;
    iGroup& group;
    Strova::Reference<Strova::Object> groupHeld;
    Strova::Reference<Zove::Module> module;
    Strova::Reference<Content> content;
    Quib::PropertyForm output;
    Quib::PopupRow sampleRate;
    Quib::PopupRow bitDepth;
    Quib::ButtonRow folder;
    Quib::TextEditRow filename;
    Quib::OptionButton embed;
    Strova::RAZ::Button cancel;
    // Takes the footer's free width, so that OK sits at its far end.
    Strova::RAZ::Object footerGap;
    Strova::RAZ::Button ok;
    // The views' style singleton, held for the overlay's style while the dialog shows.
    Strova::Reference<Strova::Object> styles;

private:
    void Complete(float gain);
    void GetQuality(float& rate, Strova::u32& bits) const;
    void SetQuality(float rate, Strova::u32 bits);

    Detail::FreezeRender render;
};

class FreezeDialogImpl::InstrumentFreeze : public FreezeDialogImpl::Content
{
public:
    static constexpr WView kLabel{L"Instrument Freeze"};
    static constexpr Strova::u8 kZoneSizes[6] = {12, 6, 4, 3, 2, 1};
    static constexpr Strova::u8 kVelocitySizes[5] = {128, 64, 32, 16, 8};
    static constexpr Strova::Key kZones{"Zones"}, kLength{"Length"};

    InstrumentFreeze(iGroup& group, Engine::Module& module);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    WView GetDescription() const override { return kLabel; }
    bool IsReady() const override;
    void Start(Engine::OfflineRenderer& renderer, double bps, Engine::Module& copy) override;
    bool NeedsPreset() const override { return true; }
    // The renders' folder or the preset beside it.
    bool IsNameTaken(WView folder, WView stem) const override;
    Engine::Module& CreateOrisca(Zove::Network& network, Zove::Transaction& transaction,
                                 const Engine::OfflineRenderer& renderer, float gain);

    // Lowest note, highest note (never rendered), key step, velocity step.
    struct Zones
    {
        Strova::u8 lo = 24, hi = 95, keyStep = 4, velocityStep = 32;
    };
    Zones GetZones() const;

    // "1 octave", "4 semitones"; 128 over the velocity size; "1/4" or "3.0 beats".
    static Strova::Array<wchar_t> KeyZoneText(Strova::u8 size);
    static Strova::Array<wchar_t> VelocityZoneText(Strova::u8 size);
    static Strova::Array<wchar_t> LengthText(float beats);

    Quib::TextEditRow keyLo;
    Quib::TextEditRow keyHi;
    Quib::PopupRow keyZones;
    Quib::PopupRow velocityZones;
    Quib::PopupRow noteLength;
};

class FreezeDialogImpl::LoopFreeze : public FreezeDialogImpl::Content
{
public:
    static constexpr WView kLabel{L"Loop Freeze"};
    static constexpr Strova::Key kLoopOptimise{"LoopOptimise"};

    LoopFreeze(iGroup& group, Engine::Module& module);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    WView GetDescription() const override { return kLabel; }
    void Start(Engine::OfflineRenderer& renderer, double bps, Engine::Module& copy) override;
    // The loop's file: the audio track made from it plays it from there.
    bool IsNameTaken(WView folder, WView stem) const override;
    Strova::Reference<Strova::Data::Dynamic> MakeSequenceProperties(double bps) const;
    Engine::Module& CreateAudioTrack(Zove::Network& network, Zove::Transaction& transaction,
                                     const Engine::OfflineRenderer& renderer, float gain);

    Quib::OptionButton loopOptimise;
};

class FreezeDialogImpl::Bounce : public FreezeDialogImpl::LoopFreeze
{
public:
    static constexpr WView kDescription{L"Project Bounce"};
    static constexpr Strova::Key kCurrentState{"CurrentState"}, kScenes{"Scenes"};

    Bounce(iGroup& group, Engine::Module& module);
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    WView GetDescription() const override { return kDescription; }
    void Start(Engine::OfflineRenderer& renderer, double bps, Engine::Module& copy) override;
    // A bounce again replaces the project's last one: nothing plays those files.
    bool IsNameTaken(WView, WView) const override { return false; }
    // Whether the module holds the snapshots component the scenes come from.
    bool HasScenes() const;

    Quib::OptionButton currentState;
    Quib::OptionButton scenes;
};

namespace Detail
{
// A plain value stored in a property table, or null.
template <class T> const T* QueryValue(const Strova::Data::Dynamic& table, Strova::Key key)
{
    Strova::Object* found = nullptr;
    table.OnQueryObject(Strova::Address(Strova::Data::Detail::TypeIndexOf<Strova::ObjectOf<T>>(), key), found);
    return found ? &static_cast<Strova::ObjectOf<T>*>(found)->GetValue() : nullptr;
}
// A row of a form: inline, filling the width, appended to the form's body.
void AppendRow(Strova::RAZ::Object& row, Strova::RAZ::Form& form);
using Tessaline::IsFromField;
using Tessaline::IsLeftPress;
// A name from the patch made safe as one part of a path: "/" and NUL become "_", and "." or
// ".." become "_"; any other name stays as it is.
Strova::Array<wchar_t> SafeFileName(Strova::ArrayViewOfType<const wchar_t> name);
// The dialog's settings: the content's defaults, then "Quality", "Dozadere" and "Filename",
// then the global record, then the module's, each entry replacing the one before.
void MergeFreezeSettings(FreezeDialogImpl::Content& content, const Strova::Data::Dynamic* global);
FreezeDialogImpl::Bytes PackSettings(const Strova::Data::Dynamic& settings);

// The file name made safe, numbered "_2", "_3", ... while the content finds it taken.
Strova::Array<wchar_t> FreeFileStem(const FreezeDialogImpl::Content& content, Strova::ArrayViewOfType<const wchar_t> folder);
// The dialog's start: the renderer over a copy of the module, its jobs queued and the render
// begun under a file name no earlier render left files under; the completion gets the gain.
FreezeRender StartFreeze(FreezeDialogImpl::Content& content, const Engine::OfflineRenderer::Completion& completion);
// What a finished render leaves: the result in the module's place as one undo step named
// after the content, or (without a builder) the folder to browse to. A freeze whose files or
// preset are missing replaces nothing and posts why. The settings, without folder and file
// name, go to the global store. Returns true when the module was replaced.
bool CompleteFreeze(FreezeDialogImpl::Content& content, const FreezeRender& render, float gain,
                    Strova::Data::Dynamic* global, Strova::Array<wchar_t>* browseTo);
} // namespace Detail
} // namespace Tessaline
