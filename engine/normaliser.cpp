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
    const float v = std::nearbyint(static_cast<float>(p.max.AsInt()) * x);
    if (v >= -2147483648.0f && v < 2147483648.0f) return Integral32(static_cast<Strova::s32>(v));
    // Near the integer limits the float product rounds past them (a maximum of 2^31 - 1 reads
    // as 2^31): take the product in double, so 1 gives the maximum, and saturate beyond.
    if (std::isnan(x)) return Integral32(0);
    const double exact = std::nearbyint(static_cast<double>(p.max.AsInt()) * static_cast<double>(x));
    if (exact >= 2147483647.0) return Integral32(Strova::s32(2147483647));
    if (exact <= -2147483648.0) return Integral32(Strova::s32(-2147483647 - 1));
    return Integral32(static_cast<Strova::s32>(exact));
}

float DiscreteNormaliser::ValueToNormal(const Zove::Param::Properties& p, Integral32 v) const
{
    // A range of one value has no position to report.
    const Strova::s32 max = p.max.AsInt();
    if (max == 0 || max == p.min.AsInt()) return 0.0f;
    return static_cast<float>(v.AsInt()) / static_cast<float>(max);
}
} // namespace Tessaline::Engine::Detail
