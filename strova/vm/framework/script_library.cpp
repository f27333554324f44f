/*
 * Keeps the state shared by the RAZ bindings of all environments and turns the desktop's drag
 * signals into messages. Each environment stores a reference to the one library at a fixed
 * address, which keeps it alive. Drag signals reach Announce, which emits a message from the
 * dragged object.
 */
#include "strova/vm/framework/script_library.h"

#include "strova/core/the.h"
#include "strova/glx/desktop.h"
#include "strova/glx/message.h"
#include "strova/vm/bindings.h"

namespace Strova::GLXVM
{
namespace
{
using Holder = Strova::Detail::The<Library>;

// The drag notices: never copied, nobody reads a reply.
class DragMsg final : public RAZ::Msg
{
public:
    // Handlers find the dragged object under the object type and the key "source"; the stored
    // reference holds it as long as the message lives.
    DragMsg(Key key, RAZ::Object& source) : RAZ::Msg(key)
    {
        OnStoreObject(Address(Data::Detail::TypeIndexOf<RAZ::Object>(), Key("source")), Reference<Strova::Object>(&source));
    }
    RAZ::Msg* Clone() const override { return nullptr; }
};

// The dragged object tells its owners, bubbling from itself.
void Announce(Key key, RAZ::Object& dragged)
{
    Reference<DragMsg> message(new (*Strova::Detail::kStandardAllocator) DragMsg(key, dragged));
    dragged.Emit(*message);
}
} // namespace

const ObjectClass Library::kObjectType{&Strova::Object::kObjectType, &RunTimeTypeIndex<Library>::value, "GLXVM::Library",
                                       Key("GLXVM::Library")};
Library* Library::st_self = nullptr;

// The vm member must stay declared first: the callbacks are built from its null context and
// destroyed before it.
Library::Library()
    : vm(VM::AquireLibrary()),
      defaultCallbacks(new (*Strova::Detail::kStandardAllocator) GLXVM::Object::Callbacks(&vm->GetNullContext())),
      defaultHandlers(new (*Strova::Detail::kStandardAllocator) HandlerMap())
{
    m_class = &kObjectType;
    st_self = this;
    dragStart = FnOfType<void(RAZ::Object&)>([](RAZ::Object& o) { Announce(Key("DragStart"), o); });
    dragEnd = FnOfType<void(RAZ::Object&)>([](RAZ::Object& o) { Announce(Key("DragEnd"), o); });
    // Without a desktop there are no signals to join, so the listeners stay unconnected.
    if (Strova::Detail::The<RAZ::Core::Desktop>::IsAwake())
    {
        RAZ::Core::desktop->ConnectOnDragStart(dragStart);
        RAZ::Core::desktop->ConnectOnDragEnd(dragEnd);
    }
}

Library::~Library()
{
    st_self = nullptr;
    // The listeners leave the desktop's signals as they go.
}

Library& Library::Aquire() { return Holder::Acquire(); }

Library& Library::Bind(VM::TBindings& environment)
{
    Library& live = Aquire();
    VM::Detail::Bindings& b = environment;
    Strova::Object* held = nullptr;
    // A repeated bind finds the library already stored and skips the second store.
    b.OnQueryObject(GetAddress(), held);
    if (held != &live) b.OnStoreObject(GetAddress(), Reference<Strova::Object>(&live));
    return live;
}

Address Library::GetAddress() { return Address(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Library>::value), Key()); }
} // namespace Strova::GLXVM
