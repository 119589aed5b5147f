#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// Serves the page's files to the editor's web view: first from the development folder, when the
// build names one, then from the embedded resource table.

// The development copy of the WebUI folder named by the build; a default File (no folder) when the
// build names none.
const juce::File& webUiDevFolder();

// The MIME type of a file extension (without the dot), compared in lower case;
// "application/octet-stream" for anything unknown.
const char* mimeTypeForExtension (const juce::String& extension);

// The editor's resource provider: `path` is the part of the address after the provider's host,
// starting with "/" and possibly carrying a query.
std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path);

// serveResource with an explicit development folder (a default File for none).
std::optional<juce::WebBrowserComponent::Resource> serveResourceFrom (const juce::File& devFolder,
                                                                      const juce::String& path);
