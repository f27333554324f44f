#pragma once
#include "quib/kit/wizard.h"
#include "strova/file/resources.h"

// Logging in to the maker's service, or creating an account, inside a wizard. The flow keeps
// all its state in the wizard's property set, so any number of wizards can run it at once.
// Main thread only.
namespace Quib
{
// The two terms texts, scrambled in the program: a title line, then one paragraph per line
// that is not empty; a leading "[...]" tag is dropped.
extern Resources::Item CloudServicesTerms;
extern Resources::Item UserAccountTerms;

using LoginMessages = Array<Array<char>>;
// (e-mail, password, on success, on failure with the lines to show) -> the running request.
// It must later call exactly one of the two on the main thread.
using LoginFunction = FnOfType<Reference<Strova::Object>(const Array<char>&, const Array<char>&,
                                                         const FnOfType<void()>&,
                                                         const FnOfType<void(const LoginMessages&)>&)>;

// Where the e-mail of the last submit is kept in the library's settings (byte array, no
// terminator).
inline constexpr Key kUserEmailKey{64469158u};

// Opens the flow in the non-modal "Login" wizard over the window; the style is not used (the
// overlay takes the kit's "Overlay" style).
void ShowLoginOverlay(RAZ::Window& window, const FnOfType<void()>& onDone, bool closeOnDone, const RAZ::Style& style,
                      const LoginFunction& login, bool showTerms);
// Stores the flow's state in the wizard and returns its first page, not yet shown.
RAZ::Object& CreateLoginFlow(Wizard& wizard, const FnOfType<void()>& onDone, bool closeOnDone,
                             const LoginFunction& login, bool showTerms);

// The e-mail last submitted, followed by a zero byte; empty when none is stored.
Array<char> RetrieveUserEmail();
// At least two characters up to the terminating zero, each an ASCII letter or "-".
bool CheckName(const Array<char>& text);

namespace Detail
{
// Called (when set) right after a submit has wiped the password: the stored field and the
// copy handed to the login function, before either is freed. For tests.
extern FnOfType<void(ArrayViewOfType<const char>, ArrayViewOfType<const char>)> passwordWiped;
} // namespace Detail
} // namespace Quib
