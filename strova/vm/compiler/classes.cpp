/*
 * Turns a class or struct declaration into a registered type, and attaches single constructors or
 * methods to existing script objects. The body is scanned once: fields are laid out straight away
 * in a byte image, while constructors and methods are only remembered by their start token. An
 * object type is registered before those remembered tokens are compiled, so function bodies are
 * handled when the full field list is known. A struct takes the shorter route, using only field
 * offsets and a zeroed default value. Errors leave by throwing.
 */
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/compiler/tokens.h"
#include "strova/vm/names.h"
#include "strova/vm/script_object.h"

#include <bit>
#include <cstring>

namespace Strova::VM
{
using Detail::Member;
using Detail::Type;
using Detail::Variable;

namespace
{
bool IsAccessLabel(const Token* token)
{
    return IsKeyword(token, kKeyOf<"public">) || IsKeyword(token, kKeyOf<"private">) || IsKeyword(token, kKeyOf<"protected">);
}

// A member's initial value from a constant literal of a built-in number type, converted to the
// member's type: its raw bytes would mean another number (1 as Float32 bits is 1.4e-45).
bool ConvertLiteral(const Detail::Bindings& bindings, const Type& from, u64 raw, const Type& to, u8 (&out)[8])
{
    // Clearing all eight bytes first leaves the tail zero when a narrower value is written below.
    std::memset(out, 0, 8);
    // Types are compared by address. With equal types the raw operand is passed through unchanged,
    // and the caller copies only as many bytes as the member occupies.
    if (&from == &to)
    {
        std::memcpy(out, &raw, 8);
        return true;
    }
    // A double holds every s32 and float exactly, so it can serve as the common step between
    // source and target. The narrowing to u32 and then s32 restores the sign: raw 0xFFFFFFFF
    // becomes -1, which a float member stores as -1.0.
    double value;
    if (&from == bindings.int32Type)
        value = static_cast<double>(static_cast<s32>(static_cast<u32>(raw)));
    else if (&from == bindings.float32Type)
        value = static_cast<double>(std::bit_cast<float>(static_cast<u32>(raw)));
    else if (&from == bindings.uint8Type || &from == bindings.boolType)
        value = static_cast<double>(raw & 0xFF);
    else
        return false;
    if (&to == bindings.int32Type)
    {
        // The fraction is cut off, not rounded: 2.7 is stored as 2.
        const s32 v = static_cast<s32>(value);
        std::memcpy(out, &v, 4);
    }
    else if (&to == bindings.float32Type)
    {
        const float v = static_cast<float>(value);
        std::memcpy(out, &v, 4);
    }
    else if (&to == bindings.uint8Type || &to == bindings.boolType)
        out[0] = static_cast<u8>(static_cast<s32>(value));
    else
        return false;
    return true;
}
} // namespace

// Returns null with the cursor untouched when no class keyword is there, so the caller can try
// something else. Once the keyword is consumed, every failure throws.
Type* CompilerImpl::ParseClass(Source& source, Scope& scope, const Token*& cursor, u32 space,
                               CView instanceName)
{
    const bool isStruct = IsKeyword(cursor, kKeyOf<"struct">);
    if (!isStruct && !IsKeyword(cursor, kKeyOf<"object">)) return nullptr;
    Consume(source, cursor);
    if (!IsWord(cursor)) SyntaxError::Throw(source, kErrorExpectedName);
    const Token& written = *cursor;
    Consume(source, cursor);
    Detail::Bindings& bindings = GetBindings();
    // The key joins the space and the written name, so the same name may exist in another space.
    if (bindings.GetTypeTable().SearchValue(MakeKey(space, written.key)))
        SyntaxError::Throw(source, kErrorDuplicateSymbol);
    DeclareIn(space);
    if (!isStruct && IsKeyword(cursor, kKeyOf<"inherit">))
    {
        Consume(source, cursor);
        // Script classes have no base class.
        if (!scope.ParseType(source, cursor)) SyntaxError::Throw(source, kErrorExpectedType);
        SyntaxError::Throw(source, kErrorSyntax);
    }
    if (!IsScope(cursor, '{')) SyntaxError::Throw(source, kErrorSyntax);
    // The body is walked through its own child tokens with a second cursor. The outer cursor can
    // then move past the closing semicolon before any of the body is read.
    const Token* at = cursor->GetChildren().GetFirst();
    Consume(source, cursor);
    if (!IsSymbol(cursor, kKeyOf<";">)) SyntaxError::Throw(source, kErrorExpectedSemiColon);
    Consume(source, cursor);

    Array<const Token*> constructors;
    Array<const Token*> methods;
    Array<Member> members;
    Detail::ObjectLayoutTemplate layout;
    Array<Detail::Instruction>& code = *scope.instructions;
    // After an entry's parentheses: ";" or a body.
    auto skipDeclaration = [&]()
    {
        Consume(source, at);
        if (!(IsSymbol(at, kKeyOf<";">) || IsScope(at, '{'))) SyntaxError::Throw(source, kErrorSyntax);
        Consume(source, at);
    };
    while (at)
    {
        // A word equal to the class name starts a constructor. The name is consumed before the
        // token is stored, because AssumeConstructor begins at the parentheses; ParseMember does
        // the same.
        if (IsWord(at) && at->key == written.key)
        {
            if (isStruct) SyntaxError::Throw(source, kErrorStructsCanNotHaveMethods);
            Consume(source, at);
            constructors.Push(at);
            if (!IsScope(at, '(')) SyntaxError::Throw(source, kErrorExpectedBrackets);
            skipDeclaration();
            continue;
        }
        if (IsAccessLabel(at))
        {
            Consume(source, at);
            if (!IsSymbol(at, kKeyOf<":">)) SyntaxError::Throw(source, kErrorExpectedColon);
            Consume(source, at);
            continue;
        }
        bool readOnly = false;
        if (IsKeyword(at, kKeyOf<"const">))
        {
            readOnly = true;
            Consume(source, at);
        }
        // ParseMethod reads the return type itself, so a method must be remembered from here and
        // not from its name.
        const Token* const declaration = at;
        Type* type = scope.ParseType(source, at);
        if (!type) SyntaxError::Throw(source, kErrorExpectedType);
        if (!IsWord(at)) SyntaxError::Throw(source, kErrorExpectedName);
        // Only the token after the name tells a method from a field.
        if (IsScope(at->GetNext(), '('))
        {
            if (isStruct) SyntaxError::Throw(source, kErrorStructsCanNotHaveMethods);
            methods.Push(declaration);
            Consume(source, at);
            skipDeclaration();
            continue;
        }
        // One pass for each name in a list such as "int a, b;", all sharing the type parsed above.
        while (true)
        {
            if (!IsWord(at)) SyntaxError::Throw(source, kErrorSyntax);
            for (const Member& member : members)
                if (member.nameKey == at->key) SyntaxError::Throw(source, kErrorDuplicateSymbol);
            Member& member = members.Push(Member{});
            member.nameKey = at->key;
            member.variable.type = Detail::TypeReference(type);
            // The offset is the image size before this member's bytes are added, so members are
            // packed in written order with no padding. A reference after a single 4-byte member
            // sits at offset 4, which is why values are moved with memcpy.
            member.variable.location =
                Variable::MakeLocation(Variable::kMember, static_cast<s16>(layout.image.GetSize()), readOnly);
            Consume(source, at);
            if (!type->IsObjectType())
            {
                u8 bytes[8] = {};
                const u8* value = type->defaultValue.GetData();
                u32 have = type->defaultValue.GetSize();
                if (IsSymbol(at, kKeyOf<"=">))
                {
                    if (isStruct) SyntaxError::Throw(source, kErrorStructsAreZeroInitalised);
                    Consume(source, at);
                    // The literal parser emits code into the enclosing scope. Exactly one
                    // instruction may be added; its operand is read first and then the rollback
                    // removes it, so the initialiser leaves no code behind.
                    InstructionsRestorePoint point(code);
                    Type* literal = ParseConstLiteral(source, scope, at);
                    if (!literal || code.GetSize() != point.count + 1)
                        SyntaxError::Throw(source, kErrorExpectedConstant);
                    const u64 raw = code.GetLast().operand;
                    point.Rollback();
                    if (!ConvertLiteral(bindings, *literal, raw, *type, bytes))
                        TypeError::Throw(source, kErrorTypeMismatch);
                    value = bytes;
                    have = 8;
                }
                const u32 offset = layout.image.GetSize();
                layout.image.SetSize(offset + type->stackSize);
                // A void member adds no bytes; the image may then still have no storage.
                if (type->stackSize) std::memset(layout.image.GetData() + offset, 0, type->stackSize);
                // A default value shorter than the type leaves the rest zero, and the eight
                // converted bytes are cut to the type's size: a 4-byte member takes the first
                // four.
                const u32 n = have < type->stackSize ? have : type->stackSize;
                if (n) std::memcpy(layout.image.GetData() + offset, value, n);
            }
            else
            {
                if (isStruct) SyntaxError::Throw(source, kErrorStructsCanNotContainObjects);
                // Without an initialiser an object member acts as if "= new" was written, so its
                // type must be default constructible. Only "= null" avoids that demand, and it
                // needs a nullable type instead.
                Detail::Initialiser initialiser = type->create;
                bool creates = true;
                if (IsSymbol(at, kKeyOf<"=">))
                {
                    Consume(source, at);
                    if (IsKeyword(at, kKeyOf<"null">))
                    {
                        if (!((bindings.GetNullObject(*type) || type->create) &&
                              type->Has(Detail::kTypeNullable)))
                            SyntaxError::Throw(source, kErrorNonNullableType);
                        initialiser = &Detail::NullInit::Call;
                        creates = false;
                    }
                    else if (!IsKeyword(at, kKeyOf<"new">))
                        SyntaxError::Throw(source, kErrorExpectedNewOrNull);
                    Consume(source, at);
                }
                if (creates && !(type->create && type->Has(Detail::kTypeDefaultCtr)))
                    SyntaxError::Throw(source, kErrorNonNewableType);
                const u32 offset = layout.image.GetSize();
                // The offset fits u16 because the size check below has already passed for every
                // earlier member.
                layout.slots.Push(Detail::ObjectLayoutTemplate::Slot{
                    static_cast<u16>(offset), Detail::TypeReference(type), initialiser});
                layout.image.SetSize(offset + 8);
                // The image holds the address of the shared null object, not a zero pointer, so a
                // copy of it starts with a valid reference.
                const Object* null = &Strova::Detail::gNullObject;
                std::memcpy(layout.image.GetData() + offset, &null, 8);
            }
            // Checked after each member, so the next offset still fits the s16 cast above. An
            // image of 0x7FFC bytes plus a reference gives 0x8004 and is refused.
            if (layout.image.GetSize() > 0x7FFF) SyntaxError::Throw(source, kErrorInvalidSize);
            if (IsSymbol(at, kKeyOf<";">))
            {
                Consume(source, at);
                break;
            }
            if (!IsSymbol(at, kKeyOf<",">)) SyntaxError::Throw(source, kErrorExpectedSemiColon);
            Consume(source, at);
        }
    }

    // A non-empty instance name replaces the written one for registration, while constructors are
    // still recognised by the written name.
    const CView name =
        bindings.AquireStaticString(CView(instanceName.size ? instanceName : written.text));
    if (!isStruct)
    {
        // The member list is moved away here and must not be read again on this path.
        Type* type = Detail::ScriptObject::RegisterType(bindings, space, name, std::move(members), layout);
        if (!type) SyntaxError::Throw(source, kErrorDuplicateSymbol);
        // A class is default constructible when it declares no constructor or one without
        // arguments. If its only constructor takes an argument the flag is cleared, and a later
        // member of this type must be "= null".
        bool defaultConstructor = constructors.Empty();
        for (const Token* constructor : constructors)
        {
            const Detail::ScriptFunction* function = AssumeConstructor(source, constructor, scope, *type);
            defaultConstructor = defaultConstructor || function->arguments.Empty();
        }
        for (const Token* method : methods)
            if (!ParseMethod(source, method, scope, *type))
                SyntaxError::Throw(source, kErrorExpectedMemberOrMethod);
        if (defaultConstructor)
            type->flags |= Detail::kTypeDefaultCtr;
        else
            type->flags &= static_cast<u8>(~Detail::kTypeDefaultCtr);
        return type;
    }
    if (members.Empty()) SyntaxError::Throw(source, kErrorInvalidSize);
    const Member& last = members.GetLast();
    // Members are packed in order, so the end of the last one is the size of the whole struct.
    const u32 size = static_cast<u32>(last.variable.GetOffset()) + last.variable.type->stackSize;
    // The stack size is rounded up to a power of two while the exact size is kept separately:
    // three 4-byte members give 12 and 16. Seventeen give 68, which rounds to 128 and exceeds the
    // limit of 64.
    const u32 stackSize = size ? std::bit_ceil(size) : 0u;
    if (size == 0 || stackSize > 64) SyntaxError::Throw(source, kErrorInvalidSize);
    const u32 identity = Detail::GenerateRTTID(space, KeyOf(name), members.GetView());
    // The default value is all zero, matching the ban on struct initialisers; the bytes gathered
    // in the layout image are not used for structs.
    Array<u8> zeros;
    zeros.SetSize(stackSize);
    std::memset(zeros.GetData(), 0, stackSize);
    Type* type = bindings.RegisterValueType(identity, space, name, zeros.GetView(), members);
    if (!type) SyntaxError::Throw(source, kErrorDuplicateSymbol);
    type->size = static_cast<u8>(size);
    return type;
}

// Handles one constructor or method written outside the class body. The type must already be a
// registered script object, since the function is added to it directly.
void CompilerImpl::ParseImpl(Source& source, const Token*& cursor, Scope& scope)
{
    Type* type = scope.ParseType(source, cursor);
    if (!type) SyntaxError::Throw(source, kErrorExpectedType);
    if (!type->IsObjectType() || !type->Has(Detail::kTypeScriptObject))
        SyntaxError::Throw(source, kErrorStructsCanNotHaveMethods);
    ParseMember(source, cursor, scope, *type, kErrorExpectedMemberOrMethod);
}

void CompilerImpl::ParseMember(Source& source, const Token*& cursor, Scope& scope, Type& type,
                               CView otherwise)
{
    // A method is tried first. When that returns false the cursor must still be on the
    // constructor's name, which is consumed so that AssumeConstructor starts at the parentheses.
    // The caller picks the error for anything else.
    if (ParseMethod(source, cursor, scope, type)) return;
    if (!IsWord(cursor)) SyntaxError::Throw(source, otherwise);
    Consume(source, cursor);
    AssumeConstructor(source, cursor, scope, type);
}
} // namespace Strova::VM
