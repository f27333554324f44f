#pragma once
// The plug-in view's parameter list: a quick-search box (text, clear button, favourites switch)
// over a scrolling list with one control per parameter, narrowed by the search text and, with
// the switch on, to the favourites. Favourites and the switch belong to the plug-in in the
// module database, so every instance of it shares them; the search text is the panel's own
// state. An edit of a parameter selects and reveals its row. Main thread.
#include "app/streamable.h"
#include "strova/core/signal.h"
#include "strova/glx/menu.h"
#include "strova/glx/object.h"
#include "strova/glx/scroller.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/vector.h"
#include "zove/param.h"

namespace Tessaline
{
class PluginViewImpl;

class PluginParameters : public Strova::RAZ::Object, public Streamable
{
public:
    static constexpr Strova::Key kKey{"Parameters"};

    explicit PluginParameters(PluginViewImpl& view);
    ~PluginParameters() override;

    void OnClock(float dt) override;
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    // The Streamable pointer under the empty key.
    void OnGetProperty2(Strova::Address address, void* value) override;
    bool OnDecode(Strova::u16 version, Strova::Data::Decoder& decoder) override;
    Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const override;

    // A control of the parameter, styled for the list.
    Strova::RAZ::Object& CreateItem(Strova::u32 index, Zove::Param::Component& component);
    void OnEditParameter(Zove::Param::Notification notification, Strova::u32 index);
    // Marks or unmarks the parameter as a favourite of the plug-in.
    void ToggleFavourite(Strova::u16 index);

    Strova::Array<wchar_t> GetSearchText() const;
    void SetSearchText(Strova::ArrayViewOfType<const wchar_t> text);
    Strova::Array<Strova::u16> GetFavourites() const;
    bool GetFavouritesOnly() const;

    PluginViewImpl& view;
    Strova::SignalListener<Zove::Param::Notification, unsigned int> editListener;
    const Zove::Param::Allocation* lastSet = nullptr;
    Strova::u8 lastFavouritesOnly = 0;
    Strova::u32 lastSearchKey = 0;
    Strova::Array<Strova::u32> shown;
    Strova::RAZ::Object topRow;
    Strova::Reference<Strova::RAZ::Button> clear;
    Strova::Reference<Strova::RAZ::TextEdit> search;
    Strova::Reference<Strova::RAZ::Button> favourites;
    Strova::RAZ::Object searchBox;
    Strova::Reference<Strova::RAZ::ScrollerType<Strova::RAZ::Vector>> list;
    Strova::u32 edited = 0xFFFFFFFFu;

private:
    Zove::Param::Component* FindComponent() const;
};
} // namespace Tessaline
