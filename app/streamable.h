#pragma once
#include "strova/core/types.h"

namespace Strova::Data
{
class Decoder;
class Encoder;
} // namespace Strova::Data

namespace Tessaline
{
// A panel whose state is kept as a versioned chunk while the panel is gone.
class Streamable
{
public:
    virtual void OnReset() {}
    // True when the version was understood and the state read.
    virtual bool OnDecode(Strova::u16 version, Strova::Data::Decoder& decoder) = 0;
    // Appends the state and returns the version of what it wrote.
    virtual Strova::u16 OnEncode(Strova::Data::Encoder& encoder) const = 0;

protected:
    ~Streamable() = default;
};
} // namespace Tessaline
