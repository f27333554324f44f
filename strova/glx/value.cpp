/*
 * Keeps a number inside a range along with its normalised form, and updates both together so that
 * drawing code can read either. The setters clamp first and compare afterwards, so their result
 * tells whether the stored value really moved. The shared null value is registered when this
 * file's statics are constructed.
 */
#include "strova/glx/value.h"

#include "strova/core/object.h"

#include <algorithm>

namespace Strova::RAZ
{
const ObjectClass Value::kObjectType(&Strova::Object::kObjectType, &RunTimeTypeIndex<Value>::value, "RAZ::Value",
                                     Key("RAZ::Value"));

namespace
{
// Static storage: no release frees it.
struct NullValue
{
    NullValue() { Strova::Detail::NullInstance<Value>::instance = &value; }
    Value value;
} g_nullValue;
} // namespace

Value* kNullGLXValue = &g_nullValue.value;

Value::Value() { m_class = &kObjectType; }

float Value::Clamp(float x) const { return std::min(std::max(x, m_minimum), m_maximum); }

float Value::Normalise(float x) const
{
    const float span = m_maximum - m_minimum;
    // A range of equal ends would divide by zero, so it reads as 0.
    return span == 0.0f ? 0.0f : (x - m_minimum) * (1.0f / span);
}

void Value::SetRange(float first, float second)
{
    m_minimum = first;
    m_maximum = second;
    m_origin = std::min(first, second);
    m_normalisedOrigin = Normalise(m_origin);
    m_normalisedValue = Normalise(m_value);
    const float c = Clamp(m_value);
    if (c != m_value)
    {
        m_value = c;
        m_normalisedValue = Normalise(c);
    }
}

void Value::SetOrigin(float origin)
{
    m_origin = Clamp(origin);
    m_normalisedOrigin = Normalise(m_origin);
    m_normalisedValue = Normalise(m_value);
}

bool Value::Set(float value)
{
    // Holding 1 in the range 0..1, a call with 5 clamps to 1 and returns false.
    const float c = Clamp(value);
    if (c == m_value) return false;
    m_value = c;
    m_normalisedValue = Normalise(c);
    return true;
}

bool Value::SetNormalised(float normalised)
{
    const float n = std::min(std::max(normalised, 0.0f), 1.0f);
    // In the range 10..30, 0.25 gives 20 * 0.25 + 10 = 15.
    const float c = (m_maximum - m_minimum) * n + m_minimum;
    if (c == m_value) return false;
    m_value = c;
    // Stored as given, not derived back from the value.
    m_normalisedValue = m_maximum == m_minimum ? 0.0f : n;
    return true;
}
} // namespace Strova::RAZ
