#pragma once
// The event player editor's "Time Signature" dialog: the signature, the grid and the pattern's
// length in grid steps, edited together on a copy and written back on OK or Return. Main thread.
#include "app/module_views/event_player/pattern_rules.h"
#include "quib/kit/graphics.h"
#include "quib/kit/wizard.h"

namespace Tessaline
{
class EventPlayerView;

class SignatureDialogContent : public Strova::RAZ::Object
{
public:
    SignatureDialogContent(Quib::Wizard& wizard, EventPlayerView& view);

    void OnAttachWindow() override {}
    void OnUpdate() override;
    bool OnMessage(Strova::RAZ::Object& source, Strova::RAZ::Msg& message) override;
    void OnClock(float) override;
    void Apply();
    void Close();

    Quib::Wizard& wizard;
    EventPlayerView& view;
    EventPlayerRules::SignatureValues values;
    Strova::Reference<Quib::PropertyForm> signatureForm, gridForm, lengthForm;
    Strova::Reference<Quib::TextEditRow> meter, unit, steps;

private:
    Quib::TextEditRow* Row(const Strova::RAZ::Object& source) const;
};

// Opens the dialog over the host (the foreground of the view's window); the page it shows.
SignatureDialogContent& ShowSignatureDialog(EventPlayerView& view, Strova::RAZ::Object& host);
} // namespace Tessaline
