#pragma once
#include "engine/interfaces.h"
#include "engine/module.h"
#include "engine/plugins/plugin_processor.h"
#include "engine/plugins/registry.h"
#include "strova/core/scope.h"
#include "strova/core/tuple.h"
#include "strova/system/osx/window.h"

namespace Tessaline::Engine
{
// The module that runs one outside plug-in. Its pins, parameters, saved state and editor come
// from the processor it holds; a plug-in opens at once (Open) or on first real need (PreOpen).
// Main thread only; the audio thread sees it through the process function its component hands
// out and the processor the compiled network retains.
class Plugin : public Module
{
public:
    using Registry = PluginRegistry;
    using WView = Strova::ArrayViewOfType<const wchar_t>;
    using Bytes = Strova::ArrayViewOfType<const Strova::u8>;
    using Capture = Strova::Tuple<Strova::System::BitmapInfo, Strova::Array<Strova::u8>>;
    class Opener;

    static const Strova::ObjectClass kObjectType;
    static const Class kClass;
    static const WView kFXP;
    static const WView kFXB;

    // A new module with the null processor and no pins.
    static Plugin* Create(Zove::Core::Network& network);

    virtual void PreOpen(const Strova::Data::Dynamic& record) = 0;
    // The new processor's status: 0 when nothing usable loaded.
    virtual Strova::u8 Open(WView path, Strova::Key format, Bytes id) = 0;
    virtual PluginProcessor& GetProcessor() = 0;
    virtual const PluginProcessor& GetProcessor() const = 0;
    // The pins the module has now: events in, events out, input channels, output channels.
    virtual Strova::u32 GetIO() const = 0;
    virtual Strova::System::Window& AquireEditor(Strova::System::Point<int> position) = 0;
    virtual Strova::System::Rect<float>* GetEditorRect() = 0;
    // The editor window's picture; empty without a window or for a blank one.
    virtual Capture CaptureImage() const = 0;

    // The window showing the editor (the null window when none), and forgetting it.
    virtual Strova::System::Window& GetEditorWindow() = 0;
    virtual void ForgetEditorWindow() = 0;

    // While one is open on a thread, a module encoded there writes the plug-in state its chunk
    // was last read with instead of asking the plug-in: a restored patch read back to be
    // compared with its stored bytes then differs only where the reading did, not where the
    // plug-in wrote its own state anew.
    struct StateAsReadTag;
    using StateAsRead = Strova::Detail::ScopeOf<const bool, true, StateAsReadTag>;

protected:
    Plugin(Zove::Core::Network& network);
};

// Swaps in a processor: the constructor opens the plug-in (or keeps the running one when fast
// recall allows it), the destructor rebuilds the pins for the I/O word, prepares the
// processor and hands it the bypass state.
class Plugin::Opener
{
public:
    Opener(Plugin& module, Strova::Array<wchar_t>&& path, Strova::Key format, Bytes id);
    // Only the closing work, for these pins.
    Opener(Plugin& module, Strova::u32 io);
    ~Opener();
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;

    Plugin& module;
    Strova::u32 io;
    Strova::Reference<PluginProcessor> processor;
};
} // namespace Tessaline::Engine
