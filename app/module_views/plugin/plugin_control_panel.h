#pragma once
// The plug-in view's lower half: tabs over the parameter list, the online patch library
// (instruments only) and the user's presets, with its state (the selected tab and each tab's
// own) kept in the module's property set under "ControlPanel", so it is saved with the
// module. The record-database browsers are not part of this program yet: their tabs show an
// empty page and keep no state. Main thread.
#include "app/module_views/plugin/plugin_parameters.h"
#include "app/streamable.h"
#include "strova/core/signal.h"
#include "strova/glx/form.h"

namespace Tessaline
{
class PluginViewImpl;

class PluginControlPanel : public Strova::RAZ::TabGroup, public Streamable
{
public:
    // The property-set notifications the panel follows.
    static constexpr Strova::u32 kReset = 1, kDecoded = 2, kEncoding = 3;

    explicit PluginControlPanel(PluginViewImpl& view);
    // The last state reaches the property set.
    ~PluginControlPanel() override;

    void OnUpdate() override;
    bool OnDecode(Strova::u16 version, Strova::Data::Decoder& decoder) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;

    // Writes the framed state into the module's property set.
    void Store() const;
    // Reads it back: a chunk under 7 bytes is none.
    void Restore();
    void OnNotify(Strova::u32 code);
    Strova::u32 GetTab() const;
    void SelectTab(Strova::u32 index);

    PluginViewImpl& view;
    Strova::Reference<PluginParameters> parameters;
    // The tab contents' keys, in tab order.
    Strova::Array<Strova::u32> keys;
    Strova::SignalListener<Strova::u32> chunkListener;
};
} // namespace Tessaline
