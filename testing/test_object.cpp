/*
 * Defines the class descriptor that the TestObject constructor stores in m_class, built on
 * Strova::Object's own.
 */
#include "testing/test_object.h"

namespace Testing
{
const Strova::ObjectClass TestObject::kObjectType(&Strova::Object::kObjectType,
                                                  &Strova::RunTimeTypeIndex<TestObject>::value,
                                                  "Testing::TestObject", Strova::Key("Testing::TestObject"));
}
