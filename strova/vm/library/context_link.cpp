#include "strova/vm/library/context_link.h"

namespace Strova::VM::Detail
{
namespace
{
Array<u8>& NoStack(Context&)
{
    thread_local Array<u8> stack;
    return stack;
}
u16 NoId(const Context*) { return 0; }
Object& NoNull(Context*, const Type&) { return Strova::Detail::gNullObject; }
void* NoTrack(Context*, Object&) { return nullptr; }
void NoUntrack(void*) {}

ContextLink& Link()
{
    static ContextLink link{&NoStack, &NoId, &NoNull, &NoTrack, &NoUntrack};
    return link;
}
} // namespace

const ContextLink& GetContextLink() { return Link(); }

ContextLink SetContextLink(const ContextLink& link)
{
    ContextLink previous = Link();
    Link() = link;
    return previous;
}
} // namespace Strova::VM::Detail
