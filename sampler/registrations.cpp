#include "sampler/registrations.h"

namespace Sampler
{
const Strova::ObjectClass Standard::VoiceBlockX::kObjectType(&Strova::Object::kObjectType,
                                                             &Strova::RunTimeTypeIndex<Standard::VoiceBlockX>::value,
                                                             "VoiceBlockX", Strova::Key("VoiceBlockX"));
} // namespace Sampler

// The playback engines' identities are taken at start-up, before any engine is made.
template struct Strova::RunTimeTypeIndex<Sampler::EngineX>;
template struct Strova::RunTimeTypeIndex<Sampler::Standard>;
template struct Strova::RunTimeTypeIndex<Sampler::Standard::VoiceBlockX>;
