// Registers the element classes of the media object model with the element
// factory (core/JXCElementClasses.h): the classes by name, the class choice
// of the "Directory" family, "PluginRecord", the media elements, "Setting",
// "SharingService" and "Server", and the plain base object for unknown
// elements, and installs what lists ask of their items
// (core/JXCContainerItems.h). Called once at start-up; calling again changes
// nothing.
#pragma once

void registerModelElementClasses();
