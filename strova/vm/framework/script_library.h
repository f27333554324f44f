#pragma once
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/signal.h"
#include "strova/vm/environment.h"
#include "strova/vm/library.h"
#include "strova/vm/framework/object_bindings.h"

namespace Strova::RAZ
{
class Msg;
}

namespace Strova::GLXVM
{
// Wrappers that turn a RAZ message into the arguments of a script handler: one for messages
// without arguments, one for messages with them.
using MessageWrapper = bool (*)(VM::Context& context, VM::Detail::FnObject& handler, RAZ::Object& sender, RAZ::Msg& message);
struct MessageWrappers
{
    MessageWrapper plain = nullptr;
    MessageWrapper withArguments = nullptr;
};
using MessageWrapperTable = Sequence<Key, MessageWrappers, StandardCompare, false>;
using HandlerMap = GLXVM::Object::HandlerMap;

// The one object behind the RAZ bindings of every environment: the layout format, the message
// wrappers, the drag listeners and the defaults of script-made objects. It lives in static
// storage while any environment (or script-made object) holds it. Main thread only.
class Library : public Strova::Object
{
public:
    static const ObjectClass kObjectType;

    Library();
    ~Library() override;

    // The live library, made when there is none.
    static Library& Aquire();
    // The live library, kept by the environment's bindings (once each).
    static Library& Bind(VM::TBindings& environment);
    // Where an environment's bindings keep their reference.
    static Address GetAddress();

    // The script library whose null context the default callbacks are bound to.
    Reference<VM::Library> vm;
    // The layout-sheet format; set by the layout bindings when they are bound.
    Reference<Strova::Object> layoutFormat;
    MessageWrapperTable wrappers;
    SignalListener<RAZ::Object&> dragStart;
    SignalListener<RAZ::Object&> dragEnd;
    Reference<GLXVM::Object::Callbacks> defaultCallbacks;
    Reference<HandlerMap> defaultHandlers;

    // The live library, or null.
    static Library* st_self;
};
} // namespace Strova::GLXVM
