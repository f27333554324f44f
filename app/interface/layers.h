#pragma once
// Edits of single pins: the layers of a key split (each an event output feeding instruments),
// the output of a module the views follow, and whether two pins may be joined without a
// loop. Each edit is one undoable step of the group interface. Main thread.
#include "app/interface/structure.h"
#include "engine/groups/key_split.h"

namespace Tessaline
{
bool CanAddLayer(const Zove::Module& split, const Zove::Module* candidate);
// "Add " + label: a free layer, else a new one, else (16 layers) the last one.
void AddLayer(iGroup& group, Zove::Module& split, Engine::Module& instrument);
// "Remove Layer": the instruments the layer feeds go; the layer goes with the tidy-up, or
// alone when it fed nothing and is not the only one. An index past the layers does nothing.
void RemoveLayer(iGroup& group, Engine::KeySplit& split, Strova::u32 index);
bool CanReplaceLayer(const Zove::Module& split, Strova::u32 index, const Zove::Module* candidate);
// "Replace Layer": the new instrument alone on the layer, which becomes the followed output.
void ReplaceLayer(iGroup& group, Zove::Module& split, Strova::u32 index, Engine::Module* instrument);
// Stores the index under `Dest` (four bytes, little-endian) and follows that output.
void SetSelectedOutput(iGroup& group, Engine::Module& module, Strova::u16 index);
// Same stream class, one of them a source within the group, and no loop closed.
bool CanConnect(const Engine::Group& group, const Zove::Core::Pin& a, const Zove::Core::Pin& b);
} // namespace Tessaline
