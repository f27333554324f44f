/*
 * Registers four native geometry records and three constants with a script environment and returns
 * the key of their namespace. Each record becomes a list of keyed, typed byte offsets plus a block
 * of zero default bytes. Order matters, because the two-float record for sizes has to be
 * registered before the later records can use it as a field type. When either of the first two
 * records fails to register, the later ones are skipped and the key is still returned.
 */
#include "strova/vm/framework/value_types.h"

#include "strova/glx/cstyle.h"
#include "strova/glx/margin.h"
#include "strova/glx/point.h"
#include "strova/glx/rect.h"
#include "strova/glx/size.h"
#include "strova/glx/window.h"
#include "strova/vm/library/object_of.h"

namespace Strova::GLXVM
{
namespace
{
using VM::Detail::Member;
using VM::Detail::Type;
using VM::Detail::Variable;

// The offsets used below (0, 8 and a field's own size) hold only for these sizes. A Rect, for
// example, is an 8-byte Point followed by an 8-byte Size, 16 bytes in all.
static_assert(sizeof(RAZ::Point) == 8 && sizeof(RAZ::Size) == 8);
static_assert(sizeof(RAZ::Rect) == 16 && sizeof(RAZ::Margin) == 16);

template <class T> u32 IndexOf() { return Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<T>::value); }

Member Field(const char* name, Type* type, s16 offset)
{
    Member member;
    member.nameKey = Djb2(name);
    member.variable.type = VM::Detail::TypeReference(type);
    member.variable.location = Variable::MakeLocation(Variable::kMember, offset);
    return member;
}

// Two fields of one type at bytes 0 and the type's size.
template <class T>
Type* RegisterPair(VM::Detail::Bindings& b, u32 space, const char* name, const char* first, const char* second,
                   Type* field)
{
    Array<Member> members;
    members.Push(Field(first, field, 0));
    // The second field starts where the first ends: 4 for a pair of four-byte floats, 8 for the
    // two Size fields of Margin. The field type is dereferenced here, so it must not be null.
    members.Push(Field(second, field, static_cast<s16>(field->size)));
    const u8 zeros[sizeof(T)] = {};
    return b.RegisterValueType(IndexOf<T>(), space, MakeView(name), ArrayViewOfType<const u8>(zeros, sizeof(T)), members);
}

template <class T> void Constant(VM::TBindings& environment, Type* type, u32 space, const char* name, const T& value)
{
    // A type whose registration gave null gets no constants.
    if (type) environment.RegisterConstValue(*type, space, MakeView(name), &value);
}
} // namespace

u32 BindValueTypes(VM::TBindings& environment)
{
    VM::Detail::Bindings& b = environment;
    const u32 space = environment.RegisterNamespace(Array<char>("RAZ"));
    Type* point = RegisterPair<RAZ::Point>(b, space, "Point", "x", "y", b.float32Type);
    Constant(environment, point, space, "kOrigin", RAZ::kOrigin);
    Type* size = RegisterPair<RAZ::Size>(b, space, "Size", "w", "h", b.float32Type);
    Constant(environment, size, space, "kSmall", RAZ::kSmall);
    Constant(environment, size, space, "kLarge", RAZ::kLarge);
    // Rect takes both types as fields, and RegisterPair would read the size through a null pointer
    // for Margin.
    if (!point || !size) return space;
    Array<Member> members;
    members.Push(Field("point", point, 0));
    members.Push(Field("size", size, 8));
    const u8 zeros[16] = {};
    b.RegisterValueType(IndexOf<RAZ::Rect>(), space, "Rect", ArrayViewOfType<const u8>(zeros, 16), members);
    RegisterPair<RAZ::Margin>(b, space, "Margin", "near", "far", size);
    return space;
}

void BindValueObjectForms(VM::TBindings& environment)
{
    VM::InstantiateObjectOf<RAZ::Margin>(environment);
    VM::InstantiateObjectOf<RAZ::Size>(environment);
    VM::InstantiateObjectOf<RAZ::Point>(environment);
}
} // namespace Strova::GLXVM
