#pragma once
// The debug console: a floating window at the right of the main screen with one tab per
// registered panel, any panel undockable into a window of its own. It remembers its place,
// its tab and its undocked panel in the settings store.
#include "strova/core/array.h"
#include "strova/core/function.h"
#include "strova/core/object.h"
#include "strova/core/reference.h"
#include "strova/glx/object.h"

namespace Strova::Data
{
class Dynamic;
}
namespace Strova::RAZ
{
class StyleSheet;
}

namespace Strova::IDE
{
// The console, built by the first call (the caller retains it) and gone with its last holder;
// while it exists the arguments of later calls are ignored. onClose runs when the user closes
// the console's window.
Object& AquireDebugConsole(Data::Dynamic& settings, Object& owner, const FnOfType<void()>& onClose);

namespace Detail
{
// A panel's registration, made by a static initialiser. The create function answers the
// panel's object, or the null object when the panel is not available; tabs go by order,
// smallest first.
struct ConsolePanelCtr
{
    using CreateFunction = FnOfType<Reference<RAZ::Object>(Data::Dynamic& settings, const RAZ::StyleSheet& sheet)>;

    ConsolePanelCtr(ArrayViewOfType<const wchar_t> name, CreateFunction create, s32 order);
    ~ConsolePanelCtr();
    ConsolePanelCtr(const ConsolePanelCtr&) = delete;
    ConsolePanelCtr& operator=(const ConsolePanelCtr&) = delete;

    // The registrations in the order they were made.
    static ConsolePanelCtr* First();

    ArrayViewOfType<const wchar_t> name;
    CreateFunction create;
    s32 order;
    ConsolePanelCtr* next = nullptr;
};

// Stores the panel's tab look on it, as the console reads it: the sheet's style of that name,
// else the one under "Icon"; without either the tab takes its own.
void StoreTabStyle(RAZ::Object& panel, const RAZ::StyleSheet& sheet, Key name);

// Every panel's object in tab order, the undocked one included; nothing without a console.
void EnumuratePanels(const FnOfType<void(RAZ::Object&)>& visit);

// A key and value row for the panels' lists: the key at the left, the value filling the rest;
// styled by the children "Key" and "Value" of its style.
Reference<RAZ::Object> CreateInfoItem(const Array<wchar_t>& key, const ArrayViewOfType<const wchar_t>& value,
                                      RAZ::Text::Clip clip);

// The console's records in the settings store, little-endian.
struct ConsoleRecord
{
    float x = 0, y = 0, width = 0, height = 0;
    u32 selected = 5381, undocked = 5381;
};
struct UndockedRecord
{
    float x = 64, y = 64, width = 0, height = 0;
};
// Read only as far as the bytes go: a field not there whole keeps its default, and so does a
// number that is not finite; positions and sizes are kept within a window's reach.
ConsoleRecord DecodeConsoleRecord(ArrayViewOfType<const u8> bytes, const ConsoleRecord& defaults);
UndockedRecord DecodeUndockedRecord(ArrayViewOfType<const u8> bytes, const UndockedRecord& defaults);
Array<u8> EncodeConsoleRecord(const ConsoleRecord& record);
Array<u8> EncodeUndockedRecord(const UndockedRecord& record);
} // namespace Detail
} // namespace Strova::IDE
