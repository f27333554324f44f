/*
 * Builds the freeze dialog, keeps its rows in step with the content's settings and sees the render
 * through to its end. The settings are the shared state: a row's message writes one through the
 * content, and OnUpdate reads them all back into the rows. Start hands the content to StartFreeze
 * and switches on the clock; from then on OnClock drives the renderer, whose completion calls
 * Complete, which delivers the result and closes the overlay. If the window goes first,
 * OnDetachWindow drops the renderer and deletes what it wrote.
 */
#include "app/folders.h"
#include "app/interface/structure.h"
#include "app/views/freeze/freeze_content.h"
#include "app/views/freeze/freeze_dialog.h"
#include "app/views/registrations.h"
#include "app/views/vesk_styles.h"
#include "quib/kit/css.h"
#include "quib/kit/wizard.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/data/arguments.h"
#include "strova/glx/file_dialogs.h"
#include "strova/glx/focus.h"
#include "strova/glx/standard_messages.h"
#include "strova/glx/utilities.h"
#include "strova/glx/window.h"
#include "strova/system/files/file_system.h"
#include "strova/system/osx/keys.h"
#include "zove/stream.h"

#include <cmath>
#include <memory>

namespace Tessaline
{
using namespace Strova;
using WView = FreezeDialogImpl::WView;
using WText = Array<wchar_t>;
using TextPacker = Data::Detail::Packer<Array<wchar_t>, true>;
namespace RAZ = Strova::RAZ;

namespace
{
// Parallel to kRateItems: the index chosen in the menu picks the rate here, so both must keep the
// same order and length. A rate of 0 stands for the network's own rate.
constexpr float kRates[4] = {0.0f, 44100.0f, 88200.0f, 96000.0f};
constexpr WView kRateItems[4] = {L"Auto", L"44.1 kHz", L"88.2 kHz", L"96.0 kHz"};
// Parallel to kDepthItems in the same way.
constexpr u32 kDepths[3] = {16, 24, 32};
constexpr WView kDepthItems[3] = {L"16 bit", L"24 bit", L"32 bit"};

const Quib::Graphics& Kit() { return Quib::Graphics::Aquire(); }


// Null while there is no library; the merge and the completion are handed that null as it is.
Data::Dynamic* GlobalSettings()
{
    Quib::Library* library = Quib::Library::Get();
    return library ? &library->GetSettings() : nullptr;
}

template <class T> void Inline(T& object, RAZ::Object& parent)
{
    object.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    object.SetParent(parent);
}
} // namespace

// The content arrives newly made and is held from here on. The group is also held through
// groupHeld, because the plain reference beside it would not keep it alive during a long render.
FreezeDialogImpl::FreezeDialogImpl(RAZ::Object& overlay, Content& taken)
    : RAZ::Dialog(overlay, WView()), overlayHost(overlay), group(taken.group), groupHeld(static_cast<Strova::Object*>(&taken.group)), module(&taken.module), content(&taken),
      output(Kit(), WView(L"Output")), sampleRate(Kit(), WView(L"Samplerate")),
      bitDepth(Kit(), WView(L"Bitdepth")), folder(Kit(), WView(L"Folder")),
      filename(Kit(), WView(L"Filename")), embed(Kit()), cancel(WText(L"Cancel")), ok(WText(L"OK"))
{
    m_class = &kFreezeDialogImplClass;
    content->owner = this;
    SetStyle(Kit()[Quib::Graphics::kLargeDialog]);
    RAZ::SetText(header, WText(content->GetDescription()));
    RAZ::SetTextClip(*folder.editor, RAZ::Text::Clip(3));
    RAZ::SetTextClip(*filename.editor, RAZ::Text::Clip(1));
    RAZ::SetText(embed, WText(L"Embed Samples"));
    Inline(*content, body);
    Inline(sampleRate, *output.body);
    Inline(bitDepth, *output.body);
    Inline(folder, *output.body);
    Inline(filename, *output.body);
    // The row is shown only for contents that write a preset; for the others the button exists
    // without a parent.
    if (content->NeedsPreset()) Inline(embed, *output.body);
    Inline(output, body);
    for (RAZ::Button* button : {&cancel, &ok})
    {
        button->SetStyle(Kit()[Quib::Graphics::kDialogButton]);
        RAZ::SetTextClip(*button, RAZ::Text::Clip(0));
    }
    cancel.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    cancel.SetParent(footer);
    footerGap.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationFit, RAZ::kOrientationFit);
    footerGap.SetParent(footer);
    ok.SetAlignment(RAZ::kPositioningInline, RAZ::kOrientationNear, RAZ::kOrientationFit);
    ok.SetParent(footer);
    // The merge has to come before the update, which fills the rows from the settings and decides
    // whether OK is enabled.
    Detail::MergeFreezeSettings(*content, GlobalSettings());
    Update();
}

// The content is reference counted and may outlive the dialog, so its plain pointer back must not
// stay set.
FreezeDialogImpl::~FreezeDialogImpl() { content->owner = nullptr; }

WText FreezeDialogImpl::RateText(float rate, float networkRate)
{
    if (rate != 0.0f)
    {
        WText text = Strova::ToWString(double(rate) * 0.001, 1);
        text += WView(L" kHz");
        return text;
    }
    WText text(L"Auto (");
    // Rounds to a tenth of a kilohertz before formatting: 44056 Hz gives 440.56, then 441, then
    // "44.1".
    text += Strova::ToWString(std::round(double(networkRate) * 0.01) * 0.1, 1).GetView();
    text += WView(L" kHz)");
    return text;
}

WText FreezeDialogImpl::DepthText(u32 bits)
{
    WText text = Strova::ToWString(double(bits), 0);
    text += WView(L" bit");
    return text;
}

WText FreezeDialogImpl::ProgressText(float progress)
{
    WText text(kRendering);
    text += Strova::ToWString(double(progress) * 100.0, 0).GetView();
    text += L'%';
    return text;
}

// Reads a float and then a u32, the order SetQuality writes them in. Without the setting both are
// 0, which the rate row shows as "Auto".
void FreezeDialogImpl::GetQuality(float& rate, u32& bits) const
{
    rate = 0.0f;
    bits = 0;
    if (const Bytes* quality = content->GetSetting(kQuality))
    {
        Data::Decoder decoder(quality->GetView());
        rate = decoder.Read<float>();
        bits = decoder.Read<u32>();
    }
}

// Rate and depth share one setting, so a caller that changes one has to pass the current value of
// the other.
void FreezeDialogImpl::SetQuality(float rate, u32 bits)
{
    Bytes bytes;
    Data::Encoder encoder(bytes);
    encoder.Append(rate);
    encoder.Append(bits);
    content->ApplySetting(kQuality, std::move(bytes));
    Update();
}

void FreezeDialogImpl::OnUpdate()
{
    RAZ::Dialog::OnUpdate();
    float rate;
    u32 bits;
    GetQuality(rate, bits);
    const float networkRate = content->module.GetTopNetwork().GetVariable(Zove::kSampleRate, DSP::Integral32(44100.0f)).AsFloat();
    RAZ::SetText(*sampleRate.editor, RateText(rate, networkRate));
    RAZ::SetText(*bitDepth.editor, DepthText(bits));
    const WText folderText = GetFolder(content->settings), name = GetFilename(content->settings);
    RAZ::SetText(*folder.editor, folderText);
    // Written only when the text differs from the stored name, so an update caused by another row
    // leaves a matching field alone.
    if (!(RAZ::GetText(filename.editor->GetContent()).GetView() == name.GetView())) Quib::Detail::SetEditorText(*filename.editor, name.GetView());
    RAZ::Select(embed, content->GetFlag(kDozadere, false));
    content->Update();
    // OK needs four things at once: no render under way, a content that is ready, a folder and a
    // file name. It is worked out last, after the content has updated itself.
    RAZ::Enable(ok, !IsRendering() && content->IsReady() && folderText.GetSize() && name.GetSize());
}

bool FreezeDialogImpl::OnMessage(RAZ::Object& source, RAZ::Msg& message)
{
    if (message.key == RAZ::Keys::kTransaction && Detail::IsFromField(source, *filename.editor))
    {
        // A cancelled edit is consumed as well but stores nothing.
        if (RAZ::IsTransaction(message) != RAZ::kTransactionCancel)
        {
            content->ApplySetting(kFilename, TextPacker::Pack(RAZ::GetText(filename.editor->GetContent())));
            Update();
        }
        return true;
    }
    RAZ::Menu* menu = RAZ::GetPopupMenu(message);
    if (menu && (&source == &sampleRate || &source == &bitDepth))
    {
        // Either row changes its half of "Quality" and keeps the other.
        const bool rates = &source == &sampleRate;
        for (WView item : rates ? ArrayViewOfType<const WView>(kRateItems, 4) : ArrayViewOfType<const WView>(kDepthItems, 3))
            menu->AddItem(item, RAZ::Text::Clip(0));
        // The quality is read when the item is chosen, not when the menu opens. With 0 and 24
        // stored, index 2 of the rate menu stores 88200 and 24. An index past the table changes
        // nothing.
        RAZ::SetOnMenuSelect(*menu, [this, rates](RAZ::Object&, u32 index) {
            float rate;
            u32 bits;
            GetQuality(rate, bits);
            if (rates && index < 4) SetQuality(kRates[index], bits);
            if (!rates && index < 3) SetQuality(rate, kDepths[index]);
        });
        return true;
    }
    if (message.key == RAZ::Keys::kMouseDown)
    {
        if (&source == &folder)
        {
            const WText chosen = RAZ::ShowFolderDialog(WText(L"Select Output Folder"), GetFolder(content->settings));
            // An empty result from the folder dialog keeps the folder that was set before.
            if (chosen.GetSize()) content->ApplySetting(kFolder, TextPacker::Pack(chosen));
            Update();
        }
        else if (&source == &embed)
        {
            content->Toggle(kDozadere, false);
            Update();
        }
        else if (&source == &ok)
            Start();
        else if (&source == &cancel)
            RAZ::Event::Emit(*this, RAZ::Keys::kDiscardOverlayRequest,
                             std::move(*Data::MakeDynamic(RAZ::Keys::kId, Quib::kOverlayID)));
        return true;
    }
    // Return takes the same path as a press on OK; Start makes its own checks, since a key does
    // not go through the button.
    if (RAZ::IsKey(message, RAZ::Keys::kKeyDown) == System::KeyCode(System::kKeyReturn))
    {
        Start();
        return true;
    }
    return RAZ::Dialog::OnMessage(source, message);
}

void FreezeDialogImpl::Start()
{
    // Going on during a render would assign over the renderer at work and drop it.
    if (IsRendering() || !content->IsReady()) return;
    // The render holds the dialog until its completion has run, and no longer: the dialog
    // keeps the renderer, and the renderer its completion.
    auto holder = std::make_shared<Reference<FreezeDialogImpl>>(this);
    render = Detail::StartFreeze(*content,
                                 [holder](float gain)
                                 {
                                     // Takes the reference out of the holder before anything else,
                                     // which breaks the cycle of dialog, renderer and completion.
                                     // The local reference then keeps the dialog alive until
                                     // Complete has returned.
                                     const Reference<FreezeDialogImpl> self = *holder;
                                     *holder = Reference<FreezeDialogImpl>();
                                     if (!self.IsNull()) self->Complete(gain);
                                 });
    // Both buttons go off, so a press on Cancel cannot discard the overlay under a running render.
    RAZ::Enable(cancel, false);
    RAZ::Enable(ok, false);
    // The overlay the dialog stands on turns modal while the render runs.
    if (!RAZ::Detail::IsNull(overlayHost.GetParent()))
        Quib::AquireOverlay(overlayHost.GetParent(), true, Quib::kOverlayID, Kit()[Quib::Graphics::kOverlay]);
    // Uses the same identifier as the overlay the dialog stands on; the two are told apart by
    // their parent, here the dialog's body.
    Quib::ShowProgressOverlay(body, WText(L"Please wait..."), Kit()[Quib::Graphics::kBusy], Quib::kOverlayID);
    // The clock is what moves the render on and runs its completion; the detach notice covers the
    // case where that clock stops with the window.
    EnableOnClock(true);
    EnableOnAttachDetachWindow(true);
}

void FreezeDialogImpl::OnDetachWindow()
{
    RAZ::Dialog::OnDetachWindow();
    // The window went (a quit, a closed editor) with the render under way: no clock will run its
    // completion, which holds the dialog that holds the renderer, so nothing would end it and
    // its raw files would stay. Released, the renderer ends its jobs without the hand-overs of
    // the clock; nothing is frozen and no bounce finished, so what they wrote goes too.
    if (!IsRendering() || !render.renderer->IsBusy()) return;
    // Dropping the renderer also drops its completion and the reference inside it, which may be
    // the last one to this dialog.
    Reference<FreezeDialogImpl> keep(this);
    EnableOnClock(false);
    Strova::Array<WText> written;
    // The paths have to be copied now, as the job list goes with the renderer. Silent jobs are
    // left out.
    render.renderer->EnumerateJobs([&written](Engine::OfflineRenderer::JobType type, const WText& path, const Data::Dynamic&)
                                   { if (type != Engine::OfflineRenderer::kJobSilent) written.Push(path); });
    // Releasing comes before deleting, so the jobs have ended by the time their files are removed.
    // IsRendering is false from here on.
    render = Detail::FreezeRender();
    for (const WText& path : written)
        Strova::System::Delete(path.GetView());
}

void FreezeDialogImpl::OnClock(float dt)
{
    RAZ::Dialog::OnClock(dt);
    if (!IsRendering()) return;
    // The completion may drop the last other hold on the dialog.
    Reference<FreezeDialogImpl> keep(this);
    // A finished render runs its completion inside this call, so Complete may already have closed
    // the overlay when it returns.
    render.renderer->OnClock();
    if (IsRendering())
        Quib::ShowProgressOverlay(body, ProgressText(render.renderer->GetProgress()), Kit()[Quib::Graphics::kBusy],
                                  Quib::kOverlayID);
}

void FreezeDialogImpl::Complete(float gain)
{
    EnableOnClock(false);
    WText browseTo;
    // A content without a result builder leaves files rather than a module, so only then is there
    // a folder to browse to. It is asked before CompleteFreeze works on the content.
    const bool bounce = content->GetBuilder() == nullptr;
    // The returned flag is not needed: the dialog closes whether or not the module was replaced,
    // and CompleteFreeze itself posts why a freeze failed.
    Detail::CompleteFreeze(*content, render, gain, GlobalSettings(), &browseTo);
    // The file browser sits under the window's content; the overlay holding the dialog is not
    // among its ancestors, so the event starts there.
    if (bounce && HasWindow())
        RAZ::Event::Emit(GetWindow().GetContent(), Key("BrowseTo"), std::move(*Data::MakeDynamic(Key("path"), browseTo)));
    // Closing the overlay closes the dialog.
    Reference<FreezeDialogImpl> keep(this);
    // The overlay may have lost its parent by now, and then there is nothing to discard it from.
    if (!RAZ::Detail::IsNull(overlayHost.GetParent())) Quib::DiscardOverlay(overlayHost.GetParent(), Quib::kOverlayID);
}

// The entry points that open it.

void FreezeDialog::Show(RAZ::Window& window, iGroup& group, Engine::Module& module, Mode mode)
{
    // The views' styles stay built while the dialog lives, whether or not a root view holds them.
    Reference<Strova::Object> styles(&VeskStyles::Aquire());
    RAZ::Object& host = window.GetForeground();
    // Acquired with false here; Start acquires it again with true under the same identifier and
    // parent to make it modal.
    RAZ::Object& overlay = Quib::AquireOverlay(host, false, Quib::kOverlayID, *veskstyles->overlay);
    FreezeDialogImpl::Content* content = nullptr;
    if (mode == kLoopFreeze)
        content = new (*Strova::Detail::kStandardAllocator) FreezeDialogImpl::LoopFreeze(group, module);
    else if (mode == kInstrumentFreeze)
        content = new (*Strova::Detail::kStandardAllocator) FreezeDialogImpl::InstrumentFreeze(group, module);
    else
        content = new (*Strova::Detail::kStandardAllocator) FreezeDialogImpl::Bounce(group, module);
    // The local reference keeps the dialog alive until the overlay has it as a child.
    Reference<FreezeDialogImpl> dialog(new (*Strova::Detail::kStandardAllocator) FreezeDialogImpl(overlay, *content));
    dialog->SetAlignment(RAZ::kPositioningFloat, RAZ::kOrientationCenter, RAZ::kOrientationCenter);
    // Passes the hold on the styles to the dialog, since the local one ends with this function.
    dialog->styles = styles;
    dialog->SetParent(overlay);
    dialog->Show();
}

// The bounce works on the group's own module, so the dialog gets the group twice: as the interface
// and as the module to render.
void FreezeDialog::Show(RAZ::Window& window, iGroup& group) { Show(window, group, group.GetGroup(), kProjectBounce); }
} // namespace Tessaline
