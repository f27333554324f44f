#pragma once
#include "app/instance.h"
#include "app/services.h"

namespace Tessaline
{
// What every instance of the process shares: the module-network and sample libraries, the
// patch-library session, the installed sound packs and the maker library's file system's
// search places. Made by the first instance, destroyed with the last. Main thread.
class Instance::Global : public Strova::Object
{
public:
    // Adds the folder (an existing one keeps its entry and key) and rebuilds the locators.
    virtual void RegisterSearchPath(const WText& folder, Strova::Key key) = 0;
    virtual Strova::Array<Strova::Reference<SoundPack>> GetSoundPacks() const = 0;

    // The process's globals, made when there are none; the caller holds them.
    static Strova::Reference<Global> Aquire();
    static bool IsAwake();
};

// The sound packs of the globals of the first live instance; one must exist.
Strova::Array<Strova::Reference<SoundPack>> GetSoundPacks();
} // namespace Tessaline
