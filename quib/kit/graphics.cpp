/*
 * Builds the kit's one registry: it opens the sheet, resolves a table of style paths into pointers
 * and ties each widget role to a style or an initialiser. Widgets reach it through Aquire, which
 * they pass to their StyledType constructor. Since the sheet is loaded from the desktop's pool,
 * the toolkit has to be up before the first Aquire, and Release has to run while its context can
 * still be entered.
 */
#include "quib/kit/graphics.h"

#include "quib/library.h"
#include "strova/core/the.h"
#include "strova/glx/style_record.h"
#include "strova/glx/style_sheet.h"
#include "strova/glx/utilities.h"
#include "strova/vm/compiler/ide_client.h"

namespace Quib
{
namespace
{
// Negative because 0 is a real parent index, kDragOver.
constexpr int kRoot = -1;
// Each style by its parent's place in the list (or the sheet) and its name.
struct StylePath
{
    int parent;
    const char* name;
};
// The order must match StyleIndex entry for entry, and a parent must stand before its children,
// because the constructor resolves the table in one pass. An entry left out would still compile,
// as parent 0 with a null name.
constexpr StylePath kStylePaths[Graphics::kStyleCount] = {
    {kRoot, "DragOver"},
    {kRoot, "Menu"},
    {kRoot, "Dialog"},
    {Graphics::kDialog, "header"},
    {Graphics::kDialog, "footer"},
    {Graphics::kDialogFooter, "Button"},
    {kRoot, "LargeDialog"},
    {kRoot, "Prefs"},
    {kRoot, "Overlay"},
    {kRoot, "Wizard"},
    {kRoot, "Paragraph"},
    {kRoot, "Message"},
    {kRoot, "Busy"},
    {kRoot, "Section"},
    {Graphics::kSection, "body"},
    {Graphics::kSectionBody, "List"},
    {Graphics::kList, "item"},
    {Graphics::kList, "KeyValueItem"},
    {kRoot, "PropertySection"},
    {Graphics::kPropertySection, "body"},
    {Graphics::kPropertyBody, "Info"},
    {Graphics::kPropertyBody, "Popup"},
    {Graphics::kPropertyBody, "TextEdit"},
    {Graphics::kPropertyBody, "Option"},
    {Graphics::kPropertyBody, "Action"},
    {Graphics::kSectionBody, "ButtonBar"},
    {Graphics::kButtonBar, "Button"},
};

constexpr RAZ::Text::Clip kClipRight = 1;
constexpr RAZ::Text::Clip kClipPath = 3;

using Holder = Strova::Detail::The<Graphics>;

IDE::Client& SheetClient()
{
    if (Library* library = global)
    {
        Strova::Object& ide = library->GetIDE();
        // The class test makes the cast valid; an IDE object of another class falls back to the
        // null client, as does having no library.
        if (ide.IsKindOf(IDE::Client::kObjectType)) return static_cast<IDE::Client&>(ide);
    }
    return IDE::Client::GetNull();
}

const RAZ::Style& Child(const RAZ::Style& parent, const char* name)
{
    return *RAZ::Detail::ChildStyle(parent, Key(std::string_view(name)));
}
} // namespace

// Binding to the raw storage constructs nothing, so the reference may exist before the kit does
// and stays usable when the kit is built again in the same place.
Graphics& graphics = *reinterpret_cast<Graphics*>(Strova::Detail::TheStatics<Holder>::st_bytes);

struct Graphics::Private
{
    static void InitWizardPage(RAZ::Object& object, const RAZ::Style& style)
    {
        RAZ::Form& form = static_cast<RAZ::Form&>(object);
        form.body->SetAxis(true, false, true, false);
        form.SetStyle(style);
    }
    static void InitWizardSection(RAZ::Object& row, const RAZ::Style& style)
    {
        row.SetAxis(true, false, false, false);
        row.SetStyle(style);
    }
    static void InitTextEdit(RAZ::Object& object)
    {
        // The cast holds because only TextEditRow is registered with this function, and StyledType
        // applies it after the Property base is complete, so the editor exists.
        auto& row = static_cast<Property<RAZ::Object, RAZ::TextEdit, RAZ::Label>&>(object);
        row.editor->EnableMouse(true, false);
        RAZ::SetTextClip(row.editor->GetContent(), kClipRight);
        row.SetStyle(graphics[kTextEdit]);
    }
    static void InitListPathItem(RAZ::Object& object)
    {
        RAZ::SetTextClip(object, kClipPath);
        object.Accommodate();
        object.SetStyle(graphics[kListItem]);
    }
    // Stores an initialiser bound to a style.
    template <class T> static void Bind(Graphics& g, void (*init)(RAZ::Object&, const RAZ::Style&), const RAZ::Style& style)
    {
        // The captured reference holds the style as long as the entry lives, without relying on
        // the caller's.
        Reference<const RAZ::Style, true> held(&style);
        g.RegisterInitialiser<T>([init, held](RAZ::Object& object) { init(object, *held); });
    }
};

Graphics& Graphics::Aquire() { return Holder::Acquire(); }

void Graphics::Release()
{
    // Without this test, Acquire below would build a kit, sheet and all, just to drop it.
    if (!Holder::IsAwake()) return;
    // Its textures go with the renderer's context current.
    RAZ::Core::Context access;
    // Nobody else holds it: the reference's release ends it.
    Reference<Graphics> last(&Holder::Acquire());
}

Graphics::Graphics()
{
    // The 15 is the name's length without its terminator and has to change with the name.
    sheet = &RAZ::Detail::RetrieveStyleSheet(RAZ::Core::desktop->pool, ArrayViewOfType<const wchar_t>(L"quib-styles.txt", 15),
                                             1.0f, SheetClient());
    root = sheet.Get();
    // Example: kList is entry 15 with parent 14 (\"body\"), whose parent is 13 (\"Section\"), so
    // it resolves to Section, body, List, each pointer being set before it is read.
    for (u32 i = 0; i < kStyleCount; ++i)
        styles[i] = &Child(kStylePaths[i].parent == kRoot ? *root : *styles[kStylePaths[i].parent], kStylePaths[i].name);

    Register<SectionForm>(*styles[kSection]);
    // The wizard's roles are children of its style that the kit does not keep.
    const RAZ::Style& wizard = *styles[kWizard];
    Private::Bind<WizardPage>(*this, &Private::InitWizardPage, Child(wizard, "Page"));
    Private::Bind<WizardInput>(*this, &Private::InitWizardSection, Child(wizard, "InputSection"));
    Private::Bind<WizardAction>(*this, &Private::InitWizardSection, Child(wizard, "ActionButton"));
    Register<WizardOption>(Child(wizard, "Option"));
    Register<PropertyForm>(*styles[kPropertySection]);
    Register<PropertyTabs>(*styles[kPropertySection]);
    Register<InfoRow>(*styles[kInfo]);
    Register<PopupRow>(*styles[kPopup]);
    // Takes no style here: InitTextEdit reads kTextEdit from the kit when a row is built.
    RegisterInitialiser<TextEditRow>(&Private::InitTextEdit);
    // Button rows share the popup rows' style, so changing \"Popup\" in the sheet alters both.
    Register<ButtonRow>(*styles[kPopup]);
    Register<ActionButton>(*styles[kAction]);
    Register<OptionButton>(*styles[kOption]);
    Register<ButtonBar>(*styles[kButtonBar]);
    Register<ButtonBarButton>(*styles[kButtonBarButton]);
    Register<ListViewPort>(*styles[kList]);
    Register<VectorScroller>(*styles[kList]);
    Register<ListScroller>(*styles[kList]);
    Register<ListItem>(*styles[kListItem]);
    RegisterInitialiser<ListPathItem>(&Private::InitListPathItem);
}

// Members go before the base: the sheet reference is released first, then ~CSS clears the
// initialisers, which hold references of their own.
Graphics::~Graphics() = default;
} // namespace Quib
