#pragma once
#include "quib/kit/graphics.h"
#include "strova/glx/animation.h"
#include "strova/glx/dialog.h"

// Multi-step dialogs in a keyed overlay, the busy indicator and the focus pulse. Main thread only.
namespace Quib
{
inline constexpr Key kOverlayID{"Overlay"};
inline constexpr ArrayViewOfType<const wchar_t> kCancel{L"Cancel", 6};
inline constexpr ArrayViewOfType<const wchar_t> kBack{L"Back", 4};
inline constexpr ArrayViewOfType<const wchar_t> kNext{L"Next", 4};
inline constexpr ArrayViewOfType<const wchar_t> kAgree{L"Agree", 5};
inline constexpr ArrayViewOfType<const wchar_t> kOK{L"OK", 2};

namespace Detail
{
// Whether page changes may slide through snapshots; cleared where the renderer cannot draw
// into textures.
extern bool canRenderToTexture;
} // namespace Detail

// A dialog centred in the host's overlay kOverlayID; each page names its own footer buttons
// (Button objects stored on the page under "Prev" and "Next").
class Wizard : public RAZ::Dialog
{
public:
    static const ObjectClass kObjectType;

    static Wizard& Aquire(RAZ::Object& host, ArrayViewOfType<const wchar_t> title, bool modal,
                          const RAZ::Style& overlayStyle);

    Wizard(RAZ::Object& host, ArrayViewOfType<const wchar_t> title);
    explicit Wizard(ArrayViewOfType<const wchar_t> title);
    ~Wizard() override;

    RAZ::Object& SetContent(RAZ::Object& page, bool animate);
    RAZ::Object& GetContent() const { return *content; }
    void SetModal(bool modal);
    void Close();

    void OnClock(float dt) override;
    bool OnMessage(RAZ::Object& sender, RAZ::Msg& msg) override;

    RAZ::Button cancel;
    Reference<RAZ::Object> content;

private:
    void Init();
    // The focus before the latest change: a press on a part of the wizard that takes no keys
    // gives it back.
    SignalListener<RAZ::Object&> focusListener;
    Strova::Detail::WeakReference<RAZ::Object> focusNow, focusBefore;
    RAZ::Object& Host() const;
};

using PageMaker = FnOfType<RAZ::Object&(Wizard&)>;

RAZ::Object& ShowPage(Wizard& wizard, const PageMaker& makePage, bool animate);
FnOfType<void()> BindPage(Wizard& wizard, const PageMaker& makePage, bool animate);
RAZ::Button& SetWizardButton(RAZ::Object& page, bool right, ArrayViewOfType<const wchar_t> text,
                             const FnOfType<void()>& action);
// animate 255: animated exactly for the right button.
RAZ::Button& SetWizardButton(Wizard& wizard, RAZ::Object& page, bool right, ArrayViewOfType<const wchar_t> text,
                             const PageMaker& makePage, u8 animate);
RAZ::Object& CreateProgressPage(Wizard& wizard, const Array<wchar_t>& text);

RAZ::Object& AquireOverlay(RAZ::Object& host, bool modal, Key id, const RAZ::Style& style);
bool DiscardOverlay(RAZ::Object& host, Key id);
RAZ::Object& ShowProgressOverlay(RAZ::Object& host, const Array<wchar_t>& text, const RAZ::Style& style, Key id);
// A new busy indicator (the turning logo over its caption), not placed; held by nobody.
RAZ::Object& CreateProgress(const RAZ::Style& style, const Array<wchar_t>& text);
// A new pulse for the target, not playing; held by nobody.
RAZ::Animation& CreateHighlight(RAZ::Object& target, const RAZ::Style& style, float duration);

// The pulse's opacity t of the way through: a raised cosine peaking at half the duration.
float HighlightOpacity(float peak, float t);
} // namespace Quib
