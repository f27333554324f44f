#pragma once
#include "zove/param.h"

namespace Tessaline::Engine::Detail
{
// Between the 0..1 of hosts and controllers and a parameter's stored value. Stateless.
class Normaliser
{
public:
    virtual DSP::Integral32 NormalToValue(const Zove::Param::Properties& properties, float x) const = 0;
    virtual float ValueToNormal(const Zove::Param::Properties& properties, DSP::Integral32 v) const = 0;

protected:
    ~Normaliser() = default;
};

class RealNormaliser final : public Normaliser
{
public:
    DSP::Integral32 NormalToValue(const Zove::Param::Properties& properties, float x) const override;
    float ValueToNormal(const Zove::Param::Properties& properties, DSP::Integral32 v) const override;
};

// Maps 0..1 onto 0..maximum (not minimum..maximum).
class DiscreteNormaliser final : public Normaliser
{
public:
    DSP::Integral32 NormalToValue(const Zove::Param::Properties& properties, float x) const override;
    float ValueToNormal(const Zove::Param::Properties& properties, DSP::Integral32 v) const override;
};

extern const RealNormaliser gRealNormaliser;
extern const DiscreteNormaliser gDiscreteNormaliser;
extern const Normaliser* const gNormalisers[4];

// The normaliser for a type byte; an unknown byte reads as real.
const Normaliser& GetNormaliser(Strova::u8 type);
} // namespace Tessaline::Engine::Detail
