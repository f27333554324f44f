#pragma once
// The read-only questions about the modules of one group that the edits and the views ask:
// categories, pins of a stream class, who feeds whom, walks from the group's inputs, where a
// new source can be attached, the selected output, and whether an insert, replace, parallel
// add or removal is allowed. Nothing here changes the network. Main thread.
#include "app/interface/module_pins.h"
#include "app/interface/structure.h"
#include "strova/core/function.h"

namespace Tessaline
{
// A retaining reference to a module kept as a property: under `Move` on a clone made to move
// the module, under the empty key on a module being moved (its placeholder).
using HeldModule = Strova::ObjectOf<Strova::Reference<Zove::Module, false>>;
inline constexpr Strova::Key kMove{"Move"};
inline constexpr Strova::Key kNew{"New"};
// The empty marker under `New` on a module just added to the patch.
using NewMarker = Strova::ObjectOf<bool>;

enum PinState : Strova::u8
{
    kAny = 0,
    kUnconnected = 1,
    kConnected = 2,
};

enum ModuleCategoryValue : ModuleCategory
{
    kUncategorised = 0,
    kEventGenerator = 1,
    kEventProcessor = 2,
    kInstrument = 3,
    kAudioProcessor = 4,
};

// Output false searches the inputs. Any state other than kAny and kConnected is kUnconnected.
Zove::Core::Pin* FindPin(Zove::Module& module, bool output, const Strova::ObjectClass& streamClass, PinState state);
// Whether the module's outputs reach one of the group's output pins.
bool IsActive(const Engine::Group& group, const Zove::Module& module);
// Calls the function on the children reached from the group's inputs, going below a module
// when it answers true; a module reached over two paths is visited twice. Always false.
bool VisitModules(const Engine::Group& group, const Strova::FnOfType<bool(Zove::Module&)>& function);
bool IsAudioMerger(const Zove::Module& module);
bool IsEventSplitter(const Zove::Module& module);
// The interface of the module's parent group, or null without a structure or parent group.
iGroup* AquireParentInterface(Zove::Module& module);
// The index of the output the views follow; all bits set when there is none.
Strova::u32 GetSelectedOutput2(const iGroup& group, Zove::Module& module);

bool CanInsertBefore(const Engine::Group& group, const Zove::Core::Pin& input, Zove::Module& module);
bool CanInsertAfter(const Engine::Group& group, const Zove::Core::Pin& output, Zove::Module& module);
bool CanInsert(const Engine::Group& group, Zove::Module& target, Zove::Module& module, bool after);
bool CanInsertBetween(const Zove::Core::Pin& source, const Zove::Core::Pin& destination, Zove::Module& module);
bool CanAddParallel(Zove::Module& placed, Zove::Module* candidate);
bool CanReplace(Zove::Module& old, Zove::Module& replacement, bool moving);
// Each of the candidate's four counts is at least the required one.
bool CanReplace(ModulePins candidate, ModulePins required);
// Whether removing the module can bypass it completely.
bool CanRemove(Zove::Module& module);

namespace Detail
{
enum IterateRtn : Strova::u8
{
    kStop = 0,
    kContinue = 1,
};
using PinCallback = Strova::FnOfType<IterateRtn(Zove::Core::Pin&)>;
using ModuleCallback = Strova::FnOfType<IterateRtn(Zove::Module&)>;
// A depth counter for callers without one of their own.
extern Strova::u32 g_iterate_level;

using PinList = Strova::Array<Zove::Core::Pin*>;

ModuleCategory GetCategoryWired(Zove::Module& module);
bool CheckCategory(const Zove::Module& module, ModuleCategory category);
bool IsFloating(const Zove::Module& module);
bool IsHanging(const Zove::Module& module);
PinList GetPins(Zove::Module& module, bool inputs);
PinList CollectSources(Zove::Module& module);
Strova::Array<PinList> CollectDestinations(Zove::Module& module);
PinList CollectDestinations(const Zove::Core::Pin& pin);
Zove::Module& GetActualModule(Zove::Module& module);
bool CheckGroup(const Engine::Group& group, const Zove::Module& module);
bool HasPin(const Zove::Core::Module& module, bool output, const Strova::ObjectClass& streamClass);

bool IterateDown(const Engine::Group& group, Zove::Core::Pin& pin, const PinCallback& callback, bool destinations,
                 Strova::u32& depth);
bool IterateDown(const Engine::Group& group, Zove::Module& module, const ModuleCallback& callback, Strova::u32& depth);
bool IterateDown(const Engine::Group& group, const ModuleCallback& callback, Strova::u32& depth);
// A pin where a new source of the class can join on the way to the group's first two outputs.
Zove::Core::Pin* AquireDestination(const Engine::Group& group, const Strova::ObjectClass& streamClass);
} // namespace Detail
} // namespace Tessaline
