#pragma once

namespace Tessaline
{
// Gives the plug-in host the application's side: the shared settings, the folder lists, the
// notice to every instance and the product's folders. The module database, usage reports and
// the UI renderer are not part of this build, so those stay absent. Run by the process
// globals as they are made, which is before any instance makes its root (and so its
// registry). Main thread.
void InstallPluginHostServices();
} // namespace Tessaline
