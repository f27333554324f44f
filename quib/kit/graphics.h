#pragma once
#include "quib/kit/css.h"

namespace Quib
{
// The kit's registry over its own sheet "quib-styles.txt" (read at scale 1.0, whatever the
// user's scale), with the styles the kit's dialogs use directly. Built on first Aquire,
// kept until the editor's last window goes (Release).
class Graphics : public CSS
{
public:
    static Graphics& Aquire();
    // The sheet was compiled for the toolkit library of its time, and its fonts and images
    // keep that renderer's textures, which mean nothing to the next one's context: the kit
    // goes while that library still lives (unless someone holds it), and the next Aquire
    // reads the sheet again for the library then in place.
    static void Release();

    // The styles, in the order they are looked up; children of the sheet, never null.
    static constexpr u32 kStyleCount = 27;
    struct Private;

    Graphics();
    ~Graphics() override;

    Reference<RAZ::StyleSheet> sheet;
    const RAZ::Style* root;
    const RAZ::Style* styles[kStyleCount];
    enum StyleIndex : u32
    {
        kDragOver = 0,
        kMenu,
        kDialog,
        kDialogHeader,
        kDialogFooter,
        kDialogButton,
        kLargeDialog,
        kPrefs,
        kOverlay,
        kWizard,
        kParagraph,
        kMessage,
        kBusy,
        kSection,
        kSectionBody,
        kList,
        kListItem,
        kKeyValueItem,
        kPropertySection,
        kPropertyBody,
        kInfo,
        kPopup,
        kTextEdit,
        kOption,
        kAction,
        kButtonBar,
        kButtonBarButton,
    };
    const RAZ::Style& operator[](StyleIndex index) const { return *styles[index]; }
};

// The singleton's storage; valid once Graphics::Aquire has run.
extern Graphics& graphics;

// The kit's widget roles.
using SectionForm = StyledType<RAZ::Form, 1u>;
using WizardPage = StyledType<RAZ::Form, 3u>;
using WizardInput = StyledType<Property<RAZ::Object, RAZ::TextEdit, RAZ::Label>, 3u>;
using WizardAction = StyledType<Property<RAZ::Object, RAZ::Button, RAZ::Label>, 3u>;
using WizardOption = StyledType<RAZ::Button, 3u>;
using PropertyForm = StyledType<RAZ::Form, 2u>;
using PropertyTabs = StyledType<RAZ::TabGroup, 2u>;
using InfoRow = StyledType<Property<RAZ::Object, RAZ::Label, RAZ::Label>, 4u>;
using PopupRow = StyledType<Property<Popup, RAZ::Label, RAZ::Label>, 4u>;
using TextEditRow = StyledType<Property<RAZ::Object, RAZ::TextEdit, RAZ::Label>, 4u>;
using ButtonRow = StyledType<Property<RAZ::Button, RAZ::Label, RAZ::Label>, 4u>;
using ActionButton = StyledType<RAZ::Button, 5u>;
using OptionButton = StyledType<RAZ::Button, 4u>;
using ButtonBar = StyledType<RAZ::Object, 29u>;
using ButtonBarButton = StyledType<RAZ::Button, 29u>;
using ListViewPort = StyledType<RAZ::ViewPort, 0u>;
using VectorScroller = StyledType<RAZ::ScrollerType<RAZ::Vector>, 0u>;
using ListScroller = StyledType<RAZ::ScrollerType<RAZ::List>, 0u>;
using ListItem = StyledType<RAZ::Label, 6u>;
using ListPathItem = StyledType<RAZ::Label, 7u>;
} // namespace Quib
