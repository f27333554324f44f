#pragma once
// Copies of modules: the application clipboard (class identifier, then the session blob),
// pasting into a group or onto a module, and the clones the views and edits make, each from
// the module's blob decoded into a fresh module of its class; and module thumbnails. Main thread.
#include "app/interface/structure.h"
#include "strova/core/tuple.h"
#include "strova/system/osx/window.h"

namespace Tessaline
{
inline constexpr Strova::Key kModuleClipboard{"Module"};

void Copy(const Zove::Module& module);
// Content too short to name a class counts as none.
bool CanPaste();
// "Paste Module": added by `Add`, wired unless Shift is held.
void Paste(iGroup& group);
// "Paste": the same class takes the state in place, another class replaces the target.
void Paste(iGroup& group, Zove::Module& target);
// Without the copy flag the clone carries `Move`, naming the module it stands for.
Strova::Reference<Engine::Module, false> CloneForMoveOrCopy(Zove::Network& network, const Engine::Module& module, bool copy);

// A captured window bitmap made into high-density thumbnail pixels (halved first when asked);
// true when the result matches its info and is more than 32 points each way.
using ThumbnailBitmap = Strova::Tuple<Strova::System::BitmapInfo, Strova::Array<Strova::u8>>;
bool MakeThumbnail(ThumbnailBitmap& bitmap, bool halveFirst);

namespace Detail
{
// In the module's network, in no group.
Engine::Module& Clone(const Engine::Module& module);
} // namespace Detail
} // namespace Tessaline
