/*
 * Defines the runtime class and destructor of the "more" entry.
 */
#include "model/JXCNextPageObject.h"

JXC_DEFINE_CLASS(JXCNextPageObject)

JXCNextPageObject::~JXCNextPageObject() = default;
