#pragma once
#include "orisca/engine.h"
#include "strova/data/decoder.h"
#include "strova/data/encoder.h"
#include "zove/transaction.h"

// Group edits of the editor, the clipboard, drops and the importers. Main thread, inside the
// caller's edit; every change goes through the core's recorded operations, so the caller's
// transaction undoes them as one step.
namespace OriscaX
{
namespace Detail
{
// The first group, oldest first, whose label is exactly the text; null when none is.
SamplerV3::Group* GetGroupByLabel(const SamplerV3::Component& component, const Strova::Array<wchar_t>& label);
// The label stored in the group's settings, empty when it shows the default numbered one.
Strova::Array<wchar_t> StoredLabel(const SamplerV3::Group& group);
} // namespace Detail

// Discards every group of the engine, oldest first.
void Clear(Zove::Transaction& transaction, Engine& engine);
// Discards every zone of the group, newest first; its settings and label stay.
void Clear(SamplerV3::Group& group);
// A label no group of the component carries: the label itself, else its text with the next
// two-digit number ("Kick" gives "Kick 01", "Pad 01" beside "Pad 02" gives "Pad 03").
Strova::Array<wchar_t> IncrementGroupLabel(const SamplerV3::Component& component, const Strova::Array<wchar_t>& label);
// The group blob: its four component chunks, the zone count, then each zone's record.
void Copy(const SamplerV3::Group& group, Strova::Data::Encoder& encoder);
// The same blob holding only the given zones of the group, in their order.
void Copy(const SamplerV3::Group& group, Strova::Data::Encoder& encoder,
          Strova::ArrayViewOfType<const SamplerV3::Zone* const> zones);
// Replaces the group's settings, parameters, voice effects, modulation and zones by a blob.
// The blob may come from the clipboard: one whose component chunks are cut short changes
// nothing and gives false; zones stop at the first record that cannot be read.
bool Paste(SamplerV3::Group& group, Strova::Data::Decoder& decoder);
// A new group of the same component with the group's settings and zones and, when the group
// has a label of its own, a unique one made from it.
SamplerV3::Group& Duplicate(SamplerV3::Group& group);
// A zone for the sample covering every key and velocity.
SamplerV3::Zone& AddZone(Zove::Transaction& transaction, SamplerV3::Group& group, DSP::Sample& sample);
// Key range and root key in one zone edit.
void SetKeyRange(SamplerV3::Zone& zone, int root, int low, int width);
} // namespace OriscaX
