#pragma once
#include "strova/core/object.h"

namespace Strova::RAZ
{
// A bounded number: a range, an origin inside it and the current value, with the normalised
// forms (0..1) that drawing code reads. Kept in an object's property store under
// (type index of Value, key); layers that draw a value find it there.
class Value : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    Value();

    // The type half of the address a value is stored under.
    static u32 GetTypeIndex() { return Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Value>::value); }

    // The origin moves to the smaller end; the value is clamped into the new range.
    void SetRange(float first, float second);
    void SetOrigin(float origin);
    // True when the stored value changed.
    bool Set(float value);
    bool SetNormalised(float normalised);

    float GetOrigin() const { return m_origin; }
    float GetNormalisedOrigin() const { return m_normalisedOrigin; }
    float Get() const { return m_value; }
    float GetNormalised() const { return m_normalisedValue; }
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }

private:
    float Clamp(float x) const;
    // (x - minimum) / (maximum - minimum); 0 for a range of equal ends.
    float Normalise(float x) const;

    float m_minimum = 0.0f;
    float m_maximum = 1.0f;
    float m_origin = 0.0f;
    float m_normalisedOrigin = 0.0f;
    float m_value = 0.0f;
    float m_normalisedValue = 0.0f;
};

// The shared value (0..1, origin 0, value 0) for objects that keep none.
extern Value* kNullGLXValue;
} // namespace Strova::RAZ
