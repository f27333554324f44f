#pragma once
// The "Mapping" page of the Orisca editor: the focused zone's Sample, Zone and Mix fields
// over the zoomable key x velocity map with its ruler and keyboard. Main thread only.
#include "app/orisca/editor/editor.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"

namespace OriscaX
{
class MapEditor : public Strova::RAZ::Object
{
public:
    // The size of the stored view state: page byte, map offset and range.
    static constexpr Strova::u32 kStateSize = 17;
    static Strova::Reference<MapEditor, false> Create(Editor& editor);
    // Replaces the focused zone's sample, or adds a zone for it.
    virtual void OpenSample(const DSP::Sample& sample) = 0;
    virtual void Encode(Strova::Data::Encoder& encoder) const = 0;
    virtual void Decode(Strova::Data::Decoder& decoder) = 0;
};
} // namespace OriscaX
