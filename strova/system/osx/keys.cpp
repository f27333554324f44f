/*
 * Turns typed characters into key codes through a lookup table and reports presses, releases and
 * text to a window's client. KeyPress, KeyRelease and ProcessKey share one record of which keys
 * are down, so the last two report no release without a recorded press. KeyPress also keeps its
 * answer per code and the last time stamp, to recognise an event it is given twice. NameCommandKey
 * stands apart and only rewrites text.
 */
#include "strova/system/osx/keys.h"

#include "strova/system/osx/osx_app.h"

namespace Strova
{
double g_timestamp = 0;
} // namespace Strova

namespace Strova::System
{
u8 GetModifierKeys() { return OSX::App::Acquire().m_modifiers; }

Array<wchar_t> NameCommandKey(ArrayViewOfType<const wchar_t> text)
{
    const ArrayViewOfType<const wchar_t> name = MakeView(kCommandKeyName);
    const auto at = [&](u32 i, const wchar_t* word) {
        u32 k = 0;
        for (; word[k]; ++k)
            if (i + k >= text.GetSize() || text[i + k] != word[k]) return 0u;
        return k;
    };
    const auto letter = [&](u32 i) {
        if (i >= text.GetSize()) return false;
        const wchar_t c = text[i];
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    };
    Array<wchar_t> named;
    for (u32 i = 0; i < text.GetSize();)
    {
        const bool wordStart = i == 0 || !letter(i - 1);
        u32 n = 0;
        // The pairs are tried before the single word: with Cmd first, Cmd/Ctrl would turn into
        // Ctrl/Ctrl.
        if (wordStart)
            for (const wchar_t* word : {L"Ctrl/Cmd", L"Cmd/Ctrl", L"Cmd"})
            {
                n = at(i, word);
                // A letter right after the match means a longer word, so Cmds stays as it is while
                // Cmd+S becomes Ctrl+S.
                if (n && !letter(i + n)) break;
                n = 0;
            }
        if (n)
        {
            named.Push(name);
            i += n;
        }
        else
            named.Push(text[i++]);
    }
    return named;
}

namespace OSX
{
void App::InitKeyCodes()
{
    auto set = [this](wchar_t c, u32 code, bool printable)
    { m_keys.Retrieve(c) = KeyEntry(static_cast<KeyCode>(code), printable); };
    for (u32 i = 0; i < 10; ++i)
        set(static_cast<wchar_t>(L'0' + i), kKey0 + i, true);
    // Both cases share a code, c and C giving 44 + 2 = 46, so a release still finds its press if
    // Shift changed in between.
    for (u32 i = 0; i < 26; ++i)
    {
        set(static_cast<wchar_t>(L'a' + i), kKeyA + i, true);
        set(static_cast<wchar_t>(L'A' + i), kKeyA + i, true);
    }
    set(L' ', kKeySpace, true);
    set(L'+', kKeyPlus, true);
    set(L'-', kKeyMinus, true);
    set(L'/', kKeySlash, true);
    set(L'*', kKeyAsterisk, true);
    set(L'=', kKeyEquals, true);
    set(L'[', kKeyLeftBracket, true);
    set(L']', kKeyRightBracket, true);
    set(L'{', kKeyLeftBracket, true);
    set(L'}', kKeyRightBracket, true);
    // Runs before the named control characters below, which overwrite their entries. The rest need
    // an entry too, because TranslateKey treats unknown characters as printable.
    for (u32 c = 0; c < 32; ++c)
        set(static_cast<wchar_t>(c), kKeyNone, false);
    set(3, kKeyReturn, false); // keypad Enter
    set(9, kKeyTab, false);
    set(25, kKeyTab, false); // back-tab
    set(13, kKeyReturn, false);
    set(27, kKeyEscape, false);
    set(127, kKeyBackspace, false);
    // The platform's function-key characters.
    for (u32 i = 0; i < 12; ++i)
        set(static_cast<wchar_t>(0xF704 + i), kKeyF1 + i, false);
    set(0xF700, kKeyUp, false);
    set(0xF701, kKeyDown, false);
    set(0xF702, kKeyLeft, false);
    set(0xF703, kKeyRight, false);
    set(0xF729, kKeyHome, false);
    set(0xF72B, kKeyEnd, false);
    set(0xF72C, kKeyPageUp, false);
    set(0xF72D, kKeyPageDown, false);
    set(0xF746, kKeyInsert, false);
    set(0xF728, kKeyDelete, false);
    set(0xF710, kKeyNone, false); // F13 and F14 have no code
    set(0xF711, kKeyNone, false);
}

App::KeyEntry App::TranslateKey(wchar_t character) const
{
    if (const KeyEntry* entry = m_keys.SearchValue(character)) return *entry;
    return KeyEntry(kKeyNone, true);
}
void App::ProcessKey(Window::Client& client, KeyCode code, bool pressed, bool repeat)
{
    // Drops a change to the state the key already has, so a repeated press of a held key does not
    // reach the client this way.
    if (code >= kKeyCodeCount || (m_keyPressed[code] != 0) == pressed) return;
    m_keyPressed[code] = pressed;
    if (pressed)
        client.OnKeyPress(code, repeat);
    else
        client.OnKeyRelease(code);
}

bool App::KeyPress(Window::Client& client, const KeyEvent& event, bool plugin)
{
    if (event.unmodified == 0) return false;
    KeyEntry entry = TranslateKey(event.unmodified);
    KeyCode code = Get<0>(entry);
    // An equal stamp is taken as the same event again: the stored answer is returned and the
    // client is not called twice.
    if (event.timestamp == g_timestamp) return m_keyHandled[code] != 0;

    g_timestamp = event.timestamp;
    bool command = (m_modifiers & kModifierCommand) != 0;
    m_keyPressed[code] = 1;
    bool handled = client.OnKeyPress(code, event.repeat);
    m_keyHandled[code] = handled;
    // Text follows only a press the client handled, and not with Command held: Command+S gives a
    // key press but no character.
    if (handled && event.hasCharacters && Get<1>(entry) && !command) client.OnCharacter(event.character);
    // An unhandled press still counts as consumed, unless Command is held or plugin is set.
    bool consumed = handled || (!command && !plugin);
    m_keyHandled[code] = consumed;
    return consumed;
}

void App::KeyRelease(Window::Client& client, wchar_t unmodified)
{
    if (unmodified == 0) return;
    KeyCode code = Get<0>(TranslateKey(unmodified));
    if (m_keyPressed[code])
    {
        m_keyPressed[code] = 0;
        client.OnKeyRelease(code);
    }
    m_keyHandled[code] = 0;
}

void App::UpdateModifiers(Window::Client& client, u8 modifiers)
{
    modifiers &= 15;
    if (modifiers == m_modifiers) return;
    u8 before = m_modifiers;
    // Stored before the callbacks, so GetModifierKeys called from one of them already gives the
    // new bits.
    m_modifiers = modifiers;
    // Going from Shift (1) to Command (8) gives a release and then a press, both with kKeyNone.
    for (u8 bit : {kModifierShift, kModifierControl, kModifierOption, kModifierCommand})
    {
        if ((modifiers & bit) && !(before & bit))
            client.OnKeyPress(kKeyNone, false);
        else if (!(modifiers & bit) && (before & bit))
            client.OnKeyRelease(kKeyNone);
    }
}
} // namespace OSX
} // namespace Strova::System
