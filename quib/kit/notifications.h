#pragma once
#include "quib/kit/graphics.h"

// One-line notifications that slide in at the bottom left of a view and fade, message boxes
// (pages for a wizard) and the button switches. Main thread only.
namespace Quib
{
inline constexpr Key kNotification{"Notification"};
inline constexpr Key kDomain{"domain"};

// Sends "Notification" (the text under the empty key, "domain") up from the source; whether
// a view on the way handled it.
bool EmitNotification(RAZ::Object& source, const Array<wchar_t>& text, Key domain);
// Adds a row to the host's notification panel, made when the host has none.
void ShowNotification(RAZ::Object& host, const Array<wchar_t>& text);

// The panel: a column of rows, newest last, each living about 3.5 s; it leaves its host once
// empty.
class Notifications : public RAZ::Object
{
public:
    static const ObjectClass kObjectType;

    Notifications();
    ~Notifications() override;

    void AddItem(const Array<wchar_t>& text);
    void OnClock(float dt) override;

    Reference<const RAZ::Style, true> itemStyle;
    RAZ::Object list;
};

void EnableButton(RAZ::Button& button, const Array<wchar_t>& text, const FnOfType<void()>& action);
void DisableButton(RAZ::Button& button, const Array<wchar_t>& text);

// A titled form with one centred, wrapped paragraph per line; narrow lines are widened one
// character per byte.
Reference<SectionForm> CreateMessageBox(const CSS& css, const Array<wchar_t>& title,
                                        ArrayViewOfType<const Array<wchar_t>> lines);
Reference<SectionForm> CreateMessageBox(const CSS& css, const Array<wchar_t>& title,
                                        ArrayViewOfType<const Array<char>> lines);
} // namespace Quib
