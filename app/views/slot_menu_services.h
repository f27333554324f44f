#pragma once
// What the slot menu asks of the root view (its editor cache) and of the freeze dialog. Both
// live in their own units; whoever builds them fills these at start-up, and tests fill them
// with recording fakes (testing/fake_slot_menu_services.h). An empty entry answers nothing:
// no editor, no freeze mode, no frozen source, and its actions do nothing. Main thread.
#include "strova/core/array.h"
#include "strova/core/tuple.h"

namespace Tessaline
{
class Editor;
class RootView;
class iGroup;
namespace Engine
{
class Module;
}

// (freeze mode, enabled) pairs in menu order; the mode indexes kFreezeModes.
using FreezeModeList = Strova::Array<Strova::Tuple<Strova::u32, bool>>;

struct SlotMenuServices
{
    // The root view's cached editor of the module, or null.
    Editor* (*searchEditor)(RootView& root, Engine::Module& module) = nullptr;
    // Drops the root view's cached editors that are not shown.
    void (*purgeEditors)(RootView& root) = nullptr;
    // The freeze modes the module offers.
    FreezeModeList (*canFreeze)(Engine::Module& module) = nullptr;
    // The label of the module the frozen module stands for; empty when it is not frozen.
    Strova::Array<wchar_t> (*canRestore)(Engine::Module& module) = nullptr;
    void (*restore)(iGroup& group, Engine::Module& module) = nullptr;
    // Opens the freeze dialog in the root view's window.
    void (*showFreeze)(RootView& root, iGroup& group, Engine::Module& module, Strova::u32 mode) = nullptr;
};
extern SlotMenuServices g_slotmenuservices;
} // namespace Tessaline
