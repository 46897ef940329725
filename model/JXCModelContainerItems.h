// Installs the model's answers to what a list asks of its items
// (core/JXCContainerItems.h). registerModelElementClasses() calls it.
#pragma once

void installModelContainerItems();
