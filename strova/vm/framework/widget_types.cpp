#include "strova/vm/framework/widget_types.h"

#include "strova/glx/list.h"
#include "strova/glx/menu.h"
#include "strova/glx/poti.h"
#include "strova/glx/selector.h"
#include "strova/glx/snapshot.h"
#include "strova/glx/split.h"
#include "strova/glx/text_edit.h"
#include "strova/glx/viewport.h"
#include "strova/glx/zone.h"
#include "strova/vm/framework/layout.h"

namespace Strova::GLXVM
{
namespace
{
// Static kinds register before main runs: the list is a function-local head, built on first use.
Type*& Head()
{
    static Type* head = nullptr;
    return head;
}

constexpr u8 kMouseCursorPointer = 8;

// A script-backed object with the pointing hand.
class Button final : public GLXVM::Object
{
public:
    explicit Button(VM::Context* context) : GLXVM::Object(context) { SetMouseCursor(kMouseCursorPointer); }
    ~Button() override = default;
};

// A script-backed object that opens its menu as any popup host does.
class Popup final : public GLXVM::Object
{
public:
    explicit Popup(VM::Context* context) : GLXVM::Object(context) { RAZ::CreatePopupBehaviour(*this); }
    ~Popup() override = default;
};

// A plain object carrying the text-editing behaviour.
class TextEdit : public RAZ::Object
{
public:
    TextEdit() { RAZ::CreateTextEditBehaviour(*this); }
    ~TextEdit() override = default;
};

// Scroll bars (false) or zoom bars (true).
template <bool kZoom> class ViewPort : public RAZ::ViewPort
{
public:
    ViewPort() : RAZ::ViewPort(kZoom, false, true) {}
    ~ViewPort() override = default;
};
} // namespace

Type::Type(Key kind, Creator creator) : key(kind), create(creator)
{
    Type** at = &Head();
    while (*at)
        at = &(*at)->next;
    *at = this;
}

Type::~Type()
{
    for (Type** at = &Head(); *at; at = &(*at)->next)
        if (*at == this)
        {
            *at = next;
            break;
        }
}

const Type* Type::GetFirst() { return Head(); }

const Type* Type::Find(Key kind)
{
    for (const Type* t = Head(); t; t = t->next)
        if (t->key == kind) return t;
    return nullptr;
}

RAZ::Object& CreatePoti(VM::Context& context)
{
    RAZ::Object* made = new (*Strova::Detail::kStandardAllocator) WidgetOf<RAZ::Poti>(&context, Key("data"));
    made->RetainAtomic();
    return *made;
}

RAZ::Object& CreateSnapShot(VM::Context&)
{
    RAZ::Object& made = RAZ::Detail::CreateSnapshot(true);
    made.RetainAtomic();
    return made;
}

bool IsWidgetKind(Key kind) { return Type::Find(kind) != nullptr; }

RAZ::Object& CreateByKind(VM::Context& context, Key kind)
{
    if (const Type* type = Type::Find(kind)) return type->create(context);
    return CreateWidgetWithContext<GLXVM::Object>(context);
}

namespace
{
RAZ::Object& PlainForLayout(VM::Context& context) { return CreateWidgetWithContext<GLXVM::Object>(context); }
RAZ::Object* KindForLayout(VM::Context& context, Key kind)
{
    const Type* type = Type::Find(kind);
    return type ? &type->create(context) : nullptr;
}
// Layout files make script-backed objects, of the listed kinds where their type names one.
const LayoutObjects kLayoutObjects = InstallLayoutObjects({&PlainForLayout, &KindForLayout});
} // namespace

// In list order.
const Type kPoti(Key("Poti"), &CreatePoti);
const Type kButton(Key("Button"), &CreateWidgetWithContext<Button>);
const Type kPopup(Key("Popup"), &CreateWidgetWithContext<Popup>);
const Type kSplit(Key("Split"), &CreateWidget<RAZ::Split>);
const Type kSnapshot(Key("Snapshot"), &CreateSnapShot);
const Type kZone(Key("Zone"), &CreateWidget<RAZ::Zone>);
const Type kScroller(Key("Scroller"), &CreateWidget<ViewPort<false>>);
const Type kViewPort(Key("ViewPort"), &CreateWidget<ViewPort<true>>);
const Type kList(Key("List"), &CreateWidget<RAZ::List>);
const Type kTextEdit(Key("TextEdit"), &CreateWidget<TextEdit>);
const Type kSelector(Key("Selector"), &CreateWidget<RAZ::Selector>);
} // namespace Strova::GLXVM
