#include "strova/glx/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Strova::RAZ::Value;

struct Expect
{
    float origin, normalisedOrigin, value, normalisedValue;
};

void Check(const Value& v, const Expect& e, const std::string& what)
{
    EXPECT_FLOAT_EQ(v.GetOrigin(), e.origin) << what;
    EXPECT_FLOAT_EQ(v.GetNormalisedOrigin(), e.normalisedOrigin) << what;
    EXPECT_FLOAT_EQ(v.Get(), e.value) << what;
    EXPECT_FLOAT_EQ(v.GetNormalised(), e.normalisedValue) << what;
}

TEST(Value, OperationsKeepTheNormalisedFieldsInStep)
{
    struct Case
    {
        std::string what;
        std::function<void(Value&, std::vector<bool>&)> run;
        std::vector<bool> results;
        Expect after;
    };
    const std::vector<Case> cases = {
        {"new", [](Value&, std::vector<bool>&) {}, {}, {0, 0, 0, 0}},
        {"range -1..1 moves the origin to the low end",
         [](Value& v, std::vector<bool>&) { v.SetRange(-1, 1); }, {}, {-1, 0, 0, 0.5f}},
        {"then origin 0 sits in the middle",
         [](Value& v, std::vector<bool>&) {
             v.SetRange(-1, 1);
             v.SetOrigin(0);
         },
         {}, {0, 0.5f, 0, 0.5f}},
        {"origin clamps into the range",
         [](Value& v, std::vector<bool>&) { v.SetOrigin(4); }, {}, {1, 1, 0, 0}},
        {"a reversed range clamps everything to its second end",
         [](Value& v, std::vector<bool>& r) {
             v.SetRange(10, 0);
             r.push_back(v.Set(7));
             r.push_back(v.Set(-3));
         },
         {false, false}, {0, 1, 0, 1}},
        {"set reports a change only",
         [](Value& v, std::vector<bool>& r) {
             v.SetRange(0, 10);
             r.push_back(v.Set(2));
             r.push_back(v.Set(5));
             r.push_back(v.Set(5));
             r.push_back(v.Set(50));
         },
         {true, true, false, true}, {0, 0, 10, 1}},
        {"set clamps below",
         [](Value& v, std::vector<bool>& r) {
             r.push_back(v.Set(1));
             r.push_back(v.SetNormalised(-0.5f));
         },
         {true, true}, {0, 0, 0, 0}},
        {"normalised -0.5 on a new value changes nothing",
         [](Value& v, std::vector<bool>& r) { r.push_back(v.SetNormalised(-0.5f)); }, {false}, {0, 0, 0, 0}},
        {"normalised value is mapped into the range",
         [](Value& v, std::vector<bool>& r) {
             v.SetRange(-2, 6);
             r.push_back(v.SetNormalised(0.75f));
         },
         {true}, {-2, 0, 4, 0.75f}},
        {"a shrunk range clamps the value",
         [](Value& v, std::vector<bool>& r) {
             r.push_back(v.Set(0.8f));
             v.SetRange(0, 0.5f);
         },
         {true}, {0, 0, 0.5f, 1}},
        {"equal ends give normalised 0",
         [](Value& v, std::vector<bool>& r) {
             v.SetRange(3, 3);
             r.push_back(v.Set(9));
             r.push_back(v.SetNormalised(0.5f));
             v.SetOrigin(1);
         },
         {false, false}, {3, 0, 3, 0}},
    };
    for (const Case& c : cases)
    {
        Value v;
        std::vector<bool> results;
        c.run(v, results);
        EXPECT_EQ(results, c.results) << c.what;
        Check(v, c.after, c.what);
        EXPECT_FALSE(std::isnan(v.GetNormalised()) || std::isnan(v.GetNormalisedOrigin())) << c.what;
    }
}

TEST(Value, RecordAndNullValue)
{
    Value v;
    EXPECT_STREQ(v.GetClass().name, "RAZ::Value");
    EXPECT_EQ(v.GetClass().key.value, 0x22162363u);
    EXPECT_EQ(v.GetClass().parent, &Strova::Object::kObjectType);
    ASSERT_NE(Strova::RAZ::kNullGLXValue, nullptr);
    EXPECT_EQ(Strova::Detail::NullInstance<Value>::instance, Strova::RAZ::kNullGLXValue);
    Check(*Strova::RAZ::kNullGLXValue, {0, 0, 0, 0}, "null");
    EXPECT_EQ(Strova::RAZ::kNullGLXValue->GetMaximum(), 1.0f);
}
} // namespace
