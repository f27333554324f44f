#pragma once
#include "dsp/integral32.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/object.h"

namespace Zove
{
namespace Core
{
struct Access;

// What a pin carries from one module to the next for one block. The uid tells compilation
// whether a module's streams are still the ones it was connected to.
class Stream : public Strova::Object
{
public:
    static const Strova::ObjectClass kObjectType;
    // Taken atomically: networks on other threads make streams too. Wraps.
    static Strova::u32 st_uidcounter;

    Stream();

    // Every network variable reaches every stream.
    virtual void OnSetVariable(Strova::Key key, DSP::Integral32 value) = 0;

    // A new uid, and the access module's network re-parses: the readers of this stream are
    // connected again.
    void Reconnect(Access& access) const;

    Strova::u32 GetUID() const { return m_uid; }

protected:
    mutable Strova::u32 m_uid;
};
} // namespace Core

template <Strova::u32 N> class AudioStream;

// Two channels of one block, back to back in one buffer. Sized by "BufferSize", which only
// ever changes under the network lock.
template <> class AudioStream<2> : public Core::Stream
{
public:
    static const Strova::ObjectClass kObjectType;

    AudioStream();

    void OnSetVariable(Strova::Key key, DSP::Integral32 value) override;

    Strova::u32 latency = 0;
    Strova::u32 frames = 0;
    Strova::Array<float> samples;
    float* left = nullptr;
    float* right = nullptr;
};
using StereoStream = AudioStream<2>;

inline constexpr Strova::Key kBufferSize("BufferSize");
inline constexpr Strova::Key kSampleRate("SampleRate");
inline constexpr Strova::Key kPPQ("PPQ");
} // namespace Zove
