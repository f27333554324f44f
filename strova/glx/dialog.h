#pragma once
#include "strova/core/signal.h"
#include "strova/glx/zone.h"
#include "strova/system/osx/window.h"

namespace Strova::RAZ
{
class Window;

// A dialog box: a zone holding a header with the title, a body for the content and a footer
// for the buttons. Embedded, it floats above its owner's children, centred once the owner has
// been laid out, and the user moves and resizes it; in its own window it is centred on the
// main screen and the platform moves it. Derived dialogs overriding OnClock call this one.
class Dialog : public Zone
{
public:
    // The header, body and footer styles of a dialog style, kept on the style.
    class CStyle : public Strova::Object
    {
    public:
        static const ObjectClass kObjectType;
        explicit CStyle(const Style& style);
        static CStyle& Retrieve(const Style& style);

        const Style* header;
        const Style* body;
        const Style* footer;
    };

    // Embedded in the owner, which must outlive the dialog.
    Dialog(RAZ::Object& owner, ArrayViewOfType<const wchar_t> title);
    // In a window of its own, not shown until Show.
    explicit Dialog(ArrayViewOfType<const wchar_t> title);
    ~Dialog() override;

    void Show();
    void Hide();
    void Toggle();
    bool IsVisible() const;

    void OnClock(float dt) override;
    void OnAttachWindow() override;
    void OnSetStyle(const Style& style) override;

    // Brings the object above its siblings when the focus lies strictly inside it.
    static void OnFocusNotification(RAZ::Object& object);

    RAZ::Object header;
    RAZ::Object body;
    RAZ::Object footer;
    // The null window when embedded.
    Reference<System::Window> window;
    RAZ::Object* owner;
    bool centerPending = false;

private:
    void Init(ArrayViewOfType<const wchar_t> title);
    RAZ::Window& GetHostWindow() const;
    void OnFocusMoved(RAZ::Object& now);

    // A window that gets the key focus back gives it to its root; an embedded dialog that held
    // it when the window lost it takes it back at the next tick, so its keys still reach it.
    SignalListener<RAZ::Object&> focusWatch;
    SignalListener<float> refocusTick;
    bool focusInside = false;
    bool focusLeftWindow = false;
};
} // namespace Strova::RAZ
