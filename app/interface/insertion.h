#pragma once
// Putting a module into a group and wiring it: before, after or between pins, next to another
// module, in another module's place, or by its category. Each public edit is one undoable step
// of the group interface; nested steps join it. A clone carrying `Move` moves the module it
// stands for: the module goes to the new place and the gap it leaves is closed. Main thread.
#include "app/interface/structure.h"

namespace Tessaline
{
using ModuleList = Strova::Array<Zove::Module*>;

// With wire clear the module is only added, with the focus.
void Add(iGroup& group, Engine::Module& module, bool wire);
void Insert(iGroup& group, Zove::Module& target, Engine::Module& module, bool after);
void InsertBefore(iGroup& group, Zove::Core::Pin& input, Engine::Module& module);
void InsertAfter(iGroup& group, Zove::Core::Pin& output, Engine::Module& module);
void InsertBetween(iGroup& group, Zove::Core::Pin& source, Zove::Core::Pin& destination, Engine::Module& module);
// The instruments the module's output at the index plays; empty for an index past its outputs.
ModuleList GetDestinationInstruments(Zove::Module& module, Strova::u32 index);
// The new module takes the old one's connections; the old one leaves the group.
void Replace(iGroup& group, Zove::Module& old, Engine::Module& replacement);

namespace Detail
{
// Marks a module new to the patch and adds it; the focused form also focuses it.
template <bool kFocus> Engine::Module& AddModule(iGroup& group, Engine::Module& module);
// The module that now stands at the new place: the module itself, or the one its clone moves.
Engine::Module& AddOrMoveModuleNEW(iGroup& group, Engine::Module& module);
void CompleteMove(iGroup& group, Zove::Module& module);
void AddEventGenerator(iGroup& group, Engine::Module& module);
void AddEventProcessor(iGroup& group, Engine::Module& module);
void AddInstrument(iGroup& group, Engine::Module& module);
void AddAudioProcessor(iGroup& group, Engine::Module& module);
void InsertInstrument(iGroup& group, Zove::Core::Pin* eventPin, ModuleList& instruments, Engine::Module& module);
void CollectInstruments(const Engine::Group& group, const Zove::Core::Pin& pin, ModuleList& instruments);
// Without removal the old module stays in its group, unconnected (the move protocol).
template <bool kRemove> void Replace(iGroup& group, Zove::Module& old, Engine::Module& replacement);
} // namespace Detail
} // namespace Tessaline
