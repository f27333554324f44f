#pragma once
// Turning a module into one of a related class in its place: a mixer into a crossfade and
// back, and one sample instrument into another (and the audio deck when "AudioPlayer" is on
// when a network's converter is first built). One converter per network. Main thread.
#include "app/interface/structure.h"
#include "strova/core/tuple.h"

namespace Tessaline
{
class Convertor : public Strova::Object
{
public:
    using Candidates = Strova::Array<Strova::Tuple<const Engine::Class*, bool>>;
    // The network's converter, built and stored in its object store on first request.
    static Convertor& Aquire(Zove::Network& network);

    virtual bool CanConvert(const Engine::Module& module) const = 0;
    // Every registered target of the module's class in order, with whether it applies now.
    virtual Candidates GetConversionCandidates(const Engine::Module& module) const = 0;
    // The new module (in no group), or null when the pair is not registered.
    virtual Strova::Reference<Engine::Module, false> Convert(const Engine::Module& module, const Engine::Class& target) = 0;
};

// One step "Convert <class> to <class>": the new module takes the old one's place and
// connections.
void Convert(iGroup& group, Engine::Module& module, const Engine::Class& target);
} // namespace Tessaline
