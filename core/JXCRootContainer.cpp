/*
 * Defines the two root list classes that the header declares.
 */
#include "core/JXCRootContainer.h"

JXC_DEFINE_CLASS(JXCRootContainerModel)
JXC_DEFINE_CLASS(JXCRootContainer)
