#pragma once
#include "strova/core/object.h"
#include "strova/vm/opcode.h"
#include "strova/vm/type.h"

namespace Strova::VM
{
class Context;
class ContextImpl;

namespace Detail
{
struct ScriptFunction;

// The value of a function type ("Fn" instance): a script or native function with values
// captured when it was made, which fill its last parameters. Immutable once made.
class FnObject : public Object
{
public:
    static const ObjectClass kObjectType;

    // For native callers: the caller pushed the arguments (first deepest, objects retained)
    // and holds the object until this returns. The return value is then on top of the stack.
    virtual bool Call(Context& context) = 0;
    // For CallFnObject: the object's reference lies below the arguments. Sets up the call and
    // where the interpreter continues, and releases the object when the stack owned it (not
    // when it was read from a local variable that holds it meanwhile).
    virtual void CallInternal(ContextImpl& context, bool owned) = 0;

    // The script function when nothing is captured and its frame holds no objects: the
    // interpreter then sets up the call itself, as for a direct call.
    const ScriptFunction* plain = nullptr;

protected:
    FnObject() { m_class = &kObjectType; }
};

// The create function of every function type: a callable null that consumes its arguments and
// yields the return type's null value. Not yet retained.
Object* CreateNullFnObject(Context* context, const Type& type);

// Executes BindFnObject at `at`: pops the captured values, pushes the new object. Returns the
// last Data record of the instruction.
const Instruction* BindFunctionObject(ContextImpl& context, const Instruction* at);
} // namespace Detail
} // namespace Strova::VM
