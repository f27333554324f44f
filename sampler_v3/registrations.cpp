/*
 * Defines the static data that other code links to: the component's run-time class with its base
 * class, the eight output labels and the zeros that silenced player lanes read.
 */
#include "sampler_v3/registrations.h"

#include "sampler_v3/component.h"
#include "sampler_v3/sample_player_v4.h"

namespace SamplerV3
{
const Strova::ObjectClass Component::kObjectType(&Zove::Component::kObjectType,
                                                 &Strova::RunTimeTypeIndex<Component>::value, "SamplerV3::Component",
                                                 Strova::Key("SamplerV3::Component"));

namespace Detail
{
// Entry i names channels 2i + 1 and 2i + 2, so entry 3 is 7+8.
const WView kOutputLabels[8] = {Strova::MakeView(L"1+2"),   Strova::MakeView(L"3+4"),   Strova::MakeView(L"5+6"),
                                Strova::MakeView(L"7+8"),   Strova::MakeView(L"9+10"),  Strova::MakeView(L"11+12"),
                                Strova::MakeView(L"13+14"), Strova::MakeView(L"15+16")};
} // namespace Detail
} // namespace SamplerV3

namespace DSP
{
alignas(16) const float SamplePlayerV4::st_null[16] = {};
} // namespace DSP
