#pragma once
// What the views share: the context menu of one module of a group (the slot menu), the menu
// of a module's assignable parameters, a row of controls for a parameter set, the instruments
// an event output reaches, the module feeding audio into a pin, the script files a
// development-environment client holds, focus that stays inside a branch, whether a
// message comes from a right click, and an in-place rename. Main thread.
#include "app/views/colour.h"
#include "app/views/slot_menu_services.h"
#include "strova/core/function.h"
#include "strova/core/object_of.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"

#include <vector>

namespace Zove
{
class Module;
namespace Core
{
class Pin;
}
namespace Param
{
class Component;
}
} // namespace Zove

namespace Strova
{
namespace IDE
{
class Client;
}
namespace RAZ
{
class Menu;
class Msg;
class Style;
class TextEdit;
} // namespace RAZ
} // namespace Strova

namespace Tessaline
{
class iGroup;
class RootView;
namespace Engine
{
class Group;
}

// An editor's flag (an ObjectOf<bool> in its store) that its view may be shown at the other
// style-sheet sizes.
inline constexpr Strova::Key kScalable{"scalable"};

// A module's parameter sections, kept in its store under the empty key: the key of the
// parameter that starts a section, to the section's title.
using ParameterSections = Strova::ObjectOf<Strova::Sequence<Strova::Key, Strova::ArrayViewOfType<const wchar_t>>>;
// What each parameter-menu item carries under the empty key.
using ParameterChoice = Strova::ObjectOf<Strova::Tuple<Zove::Param::Component*, Strova::u32>>;
using ParameterSelected = Strova::FnOfType<void(Zove::Param::Component&, Strova::u32)>;

// Appends the module's slot menu: editor file menu, conversion, freezing, editor actions,
// grouping, mixing, bypass, insertion, replacement, removal, clipboard and view size. The
// actions hold plain references to the root view, group and module, which must outlive the
// menu.
void PopulateSlotMenu(RootView& root, iGroup& group, Engine::Module& module, Strova::RAZ::Menu& menu);

// Appends the module's assignable parameters, one sub-menu per parameter set when it has
// several, and calls the function with the set and index of the chosen one.
void PopulateParameterMenu(Zove::Module& module, Strova::RAZ::Menu& menu, const ParameterSelected& selected);

// The parent holds one control per parameter of the set, at most eight, reusing its children.
void PopulateControls(Zove::Param::Component& set, Strova::RAZ::Object& parent, const Strova::RAZ::Style& style);
inline constexpr Strova::u32 kMaximumControls = 8;

// The instruments reached from the event output, depth first in connection order; a module
// reached over two paths is listed twice, and a cycle of event connections is not followed
// round again.
std::vector<Engine::Module*> GetInstruments(Zove::Core::Pin& output);

// The module of the group that feeds audio into the input pin, or null.
Engine::Module* GetAudioSource(const Engine::Group& group, Zove::Core::Pin& input);

// Adds the path of every file the client holds; duplicates collapse.
void CollectScriptResources(const Strova::IDE::Client& client, Strova::Sequence<Strova::Array<wchar_t>>& paths);

// Focuses the object unless the focus already lies in its branch.
void SubFocus(Strova::RAZ::Object& object);

// True when the message was sent while a right-button press was being handled.
bool InheritsFromRightClick(Strova::RAZ::Msg& message);

// The rename field of the toolkit over `name`, filled with its text, `onEnd` hearing the
// committed text. While the field is open `name` holds the state "edit", in which a name's
// style clears its own ink (keeping its box), so the typed text is not drawn over the old.
Strova::RAZ::TextEdit& BeginRename(Strova::RAZ::Object& name, const Strova::RAZ::Style& style,
                                   const Strova::FnOfType<void(const Strova::Array<wchar_t>&)>& onEnd);
} // namespace Tessaline
