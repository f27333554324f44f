#include "sampler_v3/undo.h"

#include "sampler_v3/component.h"

namespace SamplerV3
{
namespace
{
using Decoder = Strova::Data::Decoder;
using Encoder = Strova::Data::Encoder;

void EncodeNull(ComponentImpl&, Decoder&, Encoder&) {}
void UndoNull(ComponentImpl&, Decoder&, bool) {}

void EncodeSetSesssionFlags(ComponentImpl& c, Decoder&, Encoder& out) { out.Append(c.sessionFlags); }
// A record holds the kind, the value before and the value after.
template <class T> T Pick(Decoder& record, bool redo)
{
    const T before = record.Read<T>();
    const T after = record.Read<T>();
    return redo ? after : before;
}

void UndoSetSessionFlags(ComponentImpl& c, Decoder& record, bool redo) { c.SetSessionFlags(*c.access, Pick<u32>(record, redo)); }

void EncodeSetNumOutput(ComponentImpl& c, Decoder&, Encoder& out) { out.Append(c.numOutputs); }
void UndoSetNumOutput(ComponentImpl& c, Decoder& record, bool redo) { c.SetNumOutput(Pick<u8>(record, redo)); }

void EncodeSetPolyphony(ComponentImpl& c, Decoder&, Encoder& out) { out.Append(c.polyphony); }
void UndoSetPolyphony(ComponentImpl& c, Decoder& record, bool redo) { c.SetPolyphony(Pick<u16>(record, redo)); }
} // namespace

const std::array<std::pair<Strova::Key, TransactionHandler>, 10>& UndoHandlerTable()
{
    // The zone and group kinds record nothing yet: their begin and end data are equal, so
    // the network drops them.
    static const std::array<std::pair<Strova::Key, TransactionHandler>, 10> table = {{
        {kSetSessionFlags, {&EncodeSetSesssionFlags, &EncodeSetSesssionFlags, &UndoSetSessionFlags}},
        {kSetNumOutput, {&EncodeSetNumOutput, &EncodeSetNumOutput, &UndoSetNumOutput}},
        {kSetPolyphony, {&EncodeSetPolyphony, &EncodeSetPolyphony, &UndoSetPolyphony}},
        {kAddZone, {&EncodeNull, &EncodeNull, &UndoNull}},
        {Strova::Key("RemoveZone"), {&EncodeNull, &EncodeNull, &UndoNull}},
        {Strova::Key("EditZone"), {&EncodeNull, &EncodeNull, &UndoNull}},
        {Strova::Key("AddGroup"), {&EncodeNull, &EncodeNull, &UndoNull}},
        {kRemoveGroup, {&EncodeNull, &EncodeNull, &UndoNull}},
        {kSetGroupIndex, {&EncodeNull, &EncodeNull, &UndoNull}},
        {kRestoreGroup, {&EncodeNull, &EncodeNull, &UndoNull}},
    }};
    return table;
}
} // namespace SamplerV3
