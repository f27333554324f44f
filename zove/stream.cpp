#include "zove/stream.h"

#include "strova/system/base/atomic.h"
#include "zove/core_network.h"

namespace Zove
{
namespace Core
{
const Strova::ObjectClass Stream::kObjectType(&Strova::Object::kObjectType, &Strova::RunTimeTypeIndex<Stream>::value,
                                              "Zove::Core::Stream", Strova::Key("Zove::Core::Stream"));
Strova::u32 Stream::st_uidcounter = 0;

// Networks on other threads (a batch import's, an offline render's) make streams too.
Stream::Stream() : m_uid(Strova::System::AtomicFetchAdd(st_uidcounter, 1u)) { m_class = &kObjectType; }

void Stream::Reconnect(Access& access) const
{
    m_uid = Strova::System::AtomicFetchAdd(st_uidcounter, 1u);
    Network& network = access.module->GetNetwork();
    network.updateFlags |= 1;
    ++network.changeCounter;
}
} // namespace Core

const Strova::ObjectClass AudioStream<2>::kObjectType(&Core::Stream::kObjectType,
                                                      &Strova::RunTimeTypeIndex<AudioStream<2>>::value,
                                                      "Zove::StereoStream", Strova::Key("Zove::StereoStream"));

AudioStream<2>::AudioStream() { m_class = &kObjectType; }

void AudioStream<2>::OnSetVariable(Strova::Key key, DSP::Integral32 value)
{
    if (key != kBufferSize) return;
    frames = value.AsUnsigned();
    const Strova::u32 needed = 2 * frames;
    // Grows to exactly what is needed and never shrinks, so a smaller block keeps its room.
    if (samples.GetCapacity() < needed) samples.DoAllocate<false>(needed);
    samples.SetSize(needed);
    for (float& sample : samples)
        sample = 0.0f;
    left = samples.GetData();
    right = samples.GetData() + frames;
}
} // namespace Zove
