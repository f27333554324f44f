#include "engine/normaliser.h"

#include <cmath>

namespace Tessaline::Engine::Detail
{
using DSP::Integral32;

const RealNormaliser gRealNormaliser;
const DiscreteNormaliser gDiscreteNormaliser;
const Normaliser* const gNormalisers[4] = {&gRealNormaliser, &gDiscreteNormaliser, &gDiscreteNormaliser,
                                           &gDiscreteNormaliser};

const Normaliser& GetNormaliser(Strova::u8 type) { return type < 4 ? *gNormalisers[type] : gRealNormaliser; }

Integral32 RealNormaliser::NormalToValue(const Zove::Param::Properties& p, float x) const
{
    const float lo = p.min.AsFloat(), hi = p.max.AsFloat();
    return Integral32((hi - lo) * x + lo);
}

float RealNormaliser::ValueToNormal(const Zove::Param::Properties& p, Integral32 v) const
{
    const float lo = p.min.AsFloat(), hi = p.max.AsFloat();
    return (v.AsFloat() - lo) / (hi - lo);
}

Integral32 DiscreteNormaliser::NormalToValue(const Zove::Param::Properties& p, float x) const
{
    return Integral32(static_cast<Strova::s32>(std::nearbyint(static_cast<float>(p.max.AsInt()) * x)));
}

float DiscreteNormaliser::ValueToNormal(const Zove::Param::Properties& p, Integral32 v) const
{
    // A range of one value has no position to report.
    const Strova::s32 max = p.max.AsInt();
    if (max == 0 || max == p.min.AsInt()) return 0.0f;
    return static_cast<float>(v.AsInt()) / static_cast<float>(max);
}
} // namespace Tessaline::Engine::Detail
