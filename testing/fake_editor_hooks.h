#pragma once
// An editor for tests of the editor's parts: a plain toolkit object with the editor hooks
// (Tessaline::EditorHooks, app/ui/shell_hooks.h, which the test includes first) over a module
// the test owns, recording each call as a line ("Open /a/b.oz", "SaveAs 1"); an open of a path
// in `unreadable` fails, as one of a damaged file does. The hooks and the
// module type come in as template arguments so that this floor of doubles names no product header.
#include "strova/core/convert.h"
#include "strova/glx/object.h"

#include <string>
#include <vector>

namespace Testing
{
template <class Hooks, class ModuleType> class FakeEditorOf : public Strova::RAZ::Object, public Hooks
{
public:
    explicit FakeEditorOf(ModuleType& edited) : module(edited) {}

    ModuleType& GetEditedModule() override { return module; }
    Strova::RAZ::Object& GetEditorObject() override { return *this; }
    float AquireHeaderHeight() override
    {
        headerMade = true;
        return headerHeight;
    }
    bool Open(const Strova::Array<wchar_t>& path) override
    {
        const Strova::Array<char> narrow = Strova::ToCString(path);
        const std::string text(narrow.GetData(), narrow.GetSize());
        calls.push_back("Open " + text);
        for (const std::string& bad : unreadable)
            if (bad == text) return false;
        return true;
    }
    void SaveAs(Strova::u32 mode) override { calls.push_back("SaveAs " + std::to_string(mode)); }

    ModuleType& module;
    std::vector<std::string> calls;
    std::vector<std::string> unreadable;
    float headerHeight = 40.0f;
    bool headerMade = false;
};
} // namespace Testing
