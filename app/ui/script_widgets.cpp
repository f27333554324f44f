// The product's widget kinds that scripts and layout files make by name.
#include "app/ui/lfo_display.h"
#include "app/ui/table_editor.h"
#include "app/ui/xy_pad.h"
#include "strova/core/object_of.h"
#include "strova/vm/framework/widget_types.h"

namespace Tessaline
{
using namespace Strova;

namespace
{
// Links a widget into its creating context's list of objects that may form cycles for as
// long as the record lives on the widget.
struct ContextTie
{
    explicit ContextTie(void* link) : token(link) {}
    ContextTie(const ContextTie&) = delete;
    ContextTie& operator=(const ContextTie&) = delete;
    ~ContextTie() { VM::Detail::GetContextLink().untrack(token); }
    void* token;
};

RAZ::Object& CreateLfoEditor(VM::Context& context)
{
    Reference<LfoDisplay, false> display = LfoDisplay::Create(LfoDisplay::kConnectScript);
    Reference<Strova::Object> tie(new (*Strova::Detail::kStandardAllocator)
                                      ObjectOf<ContextTie>(VM::Detail::GetContextLink().track(&context, *display)));
    display->OnStoreObject(Address(Data::Detail::TypeIndexOf<ObjectOf<ContextTie>>(), Key()), std::move(tie));
    display->RetainAtomic();
    return *display;
}
} // namespace

// After the kit's other kinds, in this order.
const GLXVM::Type kTableEditorKind(Key("Tessaline::TableEditor"), &GLXVM::CreateWidget<TableEditorImpl>);
const GLXVM::Type kLfoEditorKind(Key("Tessaline::LfoEditor"), &CreateLfoEditor);
const GLXVM::Type kXyPadKind(Key("Tessaline::XyPad"), &GLXVM::CreateWidget<XyPadImpl>);
} // namespace Tessaline
