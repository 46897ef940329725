/*
 * Defines the runtime class and destructor of the unfetched-item slot.
 */
#include "model/JXCPlaceholderObject.h"

JXC_DEFINE_CLASS(JXCPlaceholderObject)

JXCPlaceholderObject::~JXCPlaceholderObject() = default;
