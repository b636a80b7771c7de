// The folder the panel's web server publishes: refreshed with the project's
// pages and the web-client archive at the end of start-up.
#pragma once

#include "platform/win32/Types.h"

#include <string>

inline constexpr char16_t kWebClientFolder[] = u"\\MMCMemory\\SHMIWebServer";

struct WebClientContext {
    bool Proceed = true;
    std::u16string ProjectFolder;
};

// True when the web server's "/webserver" root names the web-client folder
// (letter case aside) and that folder exists.
bool PrepareWebClientFolder(WebClientContext& context);
void ClearWebClientPages();
void CopyProjectPages(const WebClientContext& context);
void UpdateWebClientArchive(const WebClientContext& context);

// The whole refresh; every failure is silent.
void PublishWebClientFolder(const std::u16string& projectFolder);
