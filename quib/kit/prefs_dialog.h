#pragma once
#include "quib/instance.h"
#include "strova/core/signal.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "strova/glx/dialog.h"
#include "strova/glx/form.h"
#include "strova/glx/glx.h"
#include "strova/glx/menu.h"

// The tabbed "Setup" dialog of an instance. Pages are added after construction and before
// the first clock tick, which opens it on the stored page when the stored state says so.
// Main thread only.
namespace Quib
{
using namespace Strova;

class PrefsDialog : public RAZ::Dialog
{
public:
    static const ObjectClass kObjectType;

    // A settings page: appended as a tab on construction; laid out top to bottom.
    class Page : public RAZ::Object
    {
    public:
        static const ObjectClass kObjectType;
        Page(PrefsDialog& dialog, ArrayViewOfType<const wchar_t> title);
        ~Page() override;
        PrefsDialog& dialog;
    };

    PrefsDialog(RAZ::Object& parent, Instance& instance);
    ~PrefsDialog() override;

    // Shows the page (an index out of range shows nothing new) and remembers it.
    void SetIndex(u32 index);
    // Two bytes: open (0 or 1) and the page.
    void Encode(Data::Encoder& encoder) const;
    // A state shorter than two bytes keeps the defaults.
    void Decode(Data::Decoder& decoder);
    // Decode's reading, without a dialog: false (and nothing changed) for a short state.
    static bool ReadState(Data::Decoder& decoder, bool& visible, u8& page);

    bool OnMessage(RAZ::Object& source, RAZ::Msg& message) override;
    void OnUpdate() override;
    void OnInit(float elapsed);

    u32 GetNumPages() const { return tabs.pages->GetNumItems(); }
    RAZ::Object& GetPage(u32 index) const { return tabs.pages->GetItem(index); }

    Instance& instance;
    RAZ::Object& parent;
    mutable bool visible;
    u8 page = 0;
    RAZ::TabGroup tabs;
    RAZ::Button ok;
    SignalListener<float> initListener;
    SignalListener<u32> globalListener;
    SignalListener<u32> instanceListener;
    // Closes the dialog at the tick after a text field's Escape, once the field has moved the
    // focus back inside the dialog.
    SignalListener<float> escapeListener;
};
} // namespace Quib
