#pragma once
// The context menus that offer the module database's modules: adding to a group, appending to a
// track, inserting before or after a module, replacing a module, connecting to a free pin, and
// choosing a module of one type for the caller. The caller owns the menu (as a rule a submenu it
// has just added), fills it here and opens it; a choice becomes a new module placed in the patch
// as one undoable step of the structure model. The handlers keep what they captured alive, and a
// choice whose group, module or pin has left the patch since the menu was filled does nothing.
// Main thread.
#include "app/interface/structure.h"
#include "app/ui/modules/module_database.h"
#include "strova/core/function.h"
#include "strova/glx/menu.h"

namespace Tessaline
{
namespace ContextBrowser
{
// What a menu the builder fills carries under the empty key: the slot's wanted pin signatures
// and whether it wants an effect.
using Context = Strova::ObjectOf<Strova::Tuple<Strova::Array<ModuleDatabase::Pins>, bool>>;
// What an empty-group item carries under the empty key: the pins of the group to make.
using EmptyGroup = Strova::ObjectOf<ModuleDatabase::Pins>;
// The catalogue the menus list: this one when set, else the process-wide database once it has
// been built (before that the menus list nothing and make nothing). Tests set it.
extern const ModuleDatabase* g_database;
// The kind of module a type menu offers.
enum Type : Strova::u8
{
    kInstrument = 0,
    kEffect = 1,
};
} // namespace ContextBrowser

bool PopulateContextBrowserForAdd(Strova::RAZ::Menu& menu, iGroup& group);
// Only effects when the track's module merges audio.
bool PopulateContextBrowserForTrack(Strova::RAZ::Menu& menu, iTrack& track);
// False, with the menu's entry removed from its parent, when the anchor has no category or no pin
// of the class needed on that side.
bool PopulateContextBrowserForInsert(Strova::RAZ::Menu& menu, iGroup& group, Engine::Module& anchor, bool after);
bool PopulateContextBrowserForReplace(Strova::RAZ::Menu& menu, iGroup& group, Engine::Module& module);
bool PopulateContextBrowserForPin(Strova::RAZ::Menu& menu, iGroup& group, Zove::Core::Pin& pin, bool output);
// The callback gets the new module (not yet in the group).
bool PopulateContextBrowserForType(Strova::RAZ::Menu& menu, iGroup& group, ContextBrowser::Type type,
                                   Strova::FnOfType<void(Engine::Module&)> callback);
} // namespace Tessaline
