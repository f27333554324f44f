/*
 * Turns the callbacks of a window into lines of text that tests compare with expected lists. A
 * line is the callback's name followed by its arguments, appended in the order of arrival, so one
 * list shows both content and order. Take hands the list over and starts a new one, while Only
 * filters it and leaves it alone. Two fields let a test choose the answers: handlesKeys for key
 * presses and minimum for the size limits.
 */
#pragma once
#include "strova/core/convert.h"
#include "strova/core/object_of.h"
#include "strova/system/files/native_path.h"
#include "strova/system/osx/window.h"

#include <string>
#include <vector>

namespace WindowTest
{
using namespace Strova;
using namespace Strova::System;

// The toolkit's window as the tests see it: every call written down as one line, keys
// handled as told.
class RecordingClient final : public Window::Client
{
public:
    // False makes OnKeyPress decline, which lets a Command key go on to the menu. OnCharacter does
    // not look at it.
    bool handlesKeys = true;
    // What OnClipSize leaves as the minimum.
    Size<int> minimum{0, 0};
    std::vector<std::string> calls;

    std::vector<std::string> Take()
    {
        // The swap leaves calls empty, so the next Take returns just what came after this one.
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }
    // The calls so far that start with the prefix.
    std::vector<std::string> Only(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0) found.push_back(c);
        return found;
    }

    void OnClipSize(Size<int>& min, Size<int>& max) override
    {
        // Written before min is replaced, so the line shows the limits the caller passed in. max
        // is left as it came.
        calls.push_back("OnClipSize " + std::to_string(min.width) + " " + std::to_string(min.height) + " " +
                        std::to_string(max.width) + " " + std::to_string(max.height));
        min = minimum;
    }
    void OnSetRect(WindowDisplay mode, const Rect<int>& r, int density) override
    {
        // The mode is written as its number and the density comes last: "OnSetRect 0 100 50 800
        // 600 1".
        calls.push_back("OnSetRect " + std::to_string(mode) + " " + std::to_string(r.x) + " " +
                        std::to_string(r.y) + " " + std::to_string(r.width) + " " + std::to_string(r.height) +
                        " " + std::to_string(density));
    }
    void OnSetFocus() override { calls.push_back("OnSetFocus"); }
    void OnLoseFocus() override { calls.push_back("OnLoseFocus"); }
    void OnMouseEnter() override { calls.push_back("OnMouseEnter"); }
    void OnMouseLeave() override { calls.push_back("OnMouseLeave"); }
    void OnMouseMove(int x, int y) override
    {
        calls.push_back("OnMouseMove " + std::to_string(x) + " " + std::to_string(y));
    }
    void OnMouseDown(bool right, bool doubleClick) override
    {
        calls.push_back(std::string("OnMouseDown ") + (right ? "right" : "left") +
                        (doubleClick ? " double" : ""));
    }
    void OnMouseUp(bool right) override
    {
        calls.push_back(std::string("OnMouseUp ") + (right ? "right" : "left"));
    }
    void OnMouseWheel(const Point<float>& d) override
    {
        // The casts drop fractions, so a step of 0.5 would be written as 0.
        calls.push_back("OnMouseWheel " + std::to_string(static_cast<int>(d.x)) + " " +
                        std::to_string(static_cast<int>(d.y)));
    }
    bool OnKeyPress(KeyCode code, bool repeat) override
    {
        // Written before the answer is given, so declined presses are in the list too.
        calls.push_back("OnKeyPress " + std::to_string(code) + (repeat ? " repeat" : ""));
        return handlesKeys;
    }
    void OnKeyRelease(KeyCode code) override { calls.push_back("OnKeyRelease " + std::to_string(code)); }
    bool OnCharacter(wchar_t c) override
    {
        // The character is written as its code: 97 for a, 233 for e acute.
        calls.push_back("OnCharacter " + std::to_string(static_cast<u32>(c)));
        return true;
    }
    void OnDrop(const Object& dropped) override
    {
        // The type is asked first because the static_cast below does no check of its own.
        if (dropped.Is<ObjectOf<Array<Array<wchar_t>>>>())
        {
            std::string line = "OnDrop files";
            for (const Array<wchar_t>& path :
                 static_cast<const ObjectOf<Array<Array<wchar_t>>>&>(dropped).GetValue())
            {
                // The bytes the file is named by.
                Array<char> native;
                // Converted back to file system bytes so that a name that is not UTF-8 can be
                // compared byte for byte.
                System::Detail::ToNativePath(path.GetView(), native);
                line += " " + std::string(native.CStr(), native.GetSize());
            }
            calls.push_back(line);
        }
        else if (dropped.Is<ObjectOf<Array<char>>>())
        {
            const Array<char>& text = static_cast<const ObjectOf<Array<char>>&>(dropped).GetValue();
            // The size is passed along, so the text needs no terminator.
            calls.push_back("OnDrop text " + std::string(text.GetData(), text.GetSize()));
        }
        else
        {
            calls.push_back("OnDrop other");
        }
    }
    void OnRequestClose() override { calls.push_back("OnRequestClose"); }
};
} // namespace WindowTest
