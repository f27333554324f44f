#pragma once
// Taking modules out of a group's signal flow and removing single pins. Each public edit is
// one undoable step of the group interface; nested steps join the outermost one. Removal
// bypasses the module (what fed it now feeds what it fed) and, with the tidy-up flag, takes
// away neighbours the removal leaves without purpose. Main thread.
#include "app/interface/structure.h"

namespace Tessaline
{
// "Remove " + label with remove set (the module leaves the group), else "Disconnect " +
// label (it stays, unconnected). Tidy-up inside reads Shift again for every nested removal.
void Disconnect(iGroup& group, Zove::Module& module, bool remove, bool tidyUp);
// The focused module alone, or "Remove Selection" for two or more.
void RemoveSelection(iGroup& group, bool tidyUp);
// A pin of a group, a key-split layer while another stays, or a merger's channel while
// another stays.
bool CanRemovePin(const Engine::Group& group, const Zove::Core::Pin& pin);
// "Remove Pin"; a pin that may not go leaves nothing recorded.
void RemovePin(iGroup& group, Zove::Core::Pin& pin);
} // namespace Tessaline
