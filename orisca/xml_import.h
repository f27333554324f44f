#pragma once
#include "orisca/engine.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"
#include "strova/data/dynamic.h"
#include "strova/file/stream.h"

// The engine's own XML instrument format: a text whose first seven bytes are "<Orisca",
// with groups, their zones, parameters, voice effects and modulation. Read only. Main thread.
namespace OriscaX
{
// True when the stream begins with "<Orisca" and the whole document parsed; the groups are
// then replaced. A stream that begins otherwise, or a damaged document, gives false and
// leaves the engine as it was. The stream is left as it was found either way. The caller
// holds the transaction that makes the import one undo step.
bool ImportXML(Zove::Core::Access& access, Strova::File::InStream& stream);

namespace XML
{
inline constexpr Strova::Key kGroup{"Group"};
using Handler = void (*)(Zove::Core::Access& access, SamplerV3::Group& group, const Strova::Data::Dynamic& element);
// The element handlers by tag key, and the settable parameters (section key, parameter key)
// by parameter key; both kept in the engine module's own store once made.
using HandlerTable = Strova::ObjectOf<Strova::Sequence<Strova::u32, Handler>>;
using ParamTable = Strova::ObjectOf<Strova::Sequence<Strova::u32, Strova::Tuple<Strova::Key, Strova::Key>>>;

void RegisterParamIDs(ParamTable& table, const Strova::Key (&ids)[6]);
} // namespace XML
} // namespace OriscaX
