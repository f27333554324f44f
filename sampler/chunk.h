#pragma once
#include "sampler/component.h"

namespace Sampler
{
// The module chunk version every sampler class writes.
inline constexpr u32 kFileVersion = 0x3000000;

// False, with a message, when the component holds more zones, groups or path characters than
// its stored form can count.
bool CheckEncodable(const ComponentImpl& component, Strova::Array<wchar_t>& message);

// Steps over one zone record (the current form, or with `legacy` the older one) without
// creating anything; false, the decoder failed, when it is cut short.
bool SkipZoneRecord(Strova::Data::Decoder& decoder, bool legacy);

// A group of the stored id, or, when a listed group has it, of the id above `largest` (the
// largest id so far, raised here); null when no id is left. Logged.
GroupImpl* MakeStoredGroup(ComponentImpl& component, u16 stored, u32& largest);
// The stored group counter, raised above `largest` when a group has an id at or above it. Logged.
void SetStoredCounter(ComponentImpl& component, u16 stored, u32 largest);

// Writes a line to the network's log.
void Log(WView text);
} // namespace Sampler
