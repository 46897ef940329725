/*
 * Adds no behaviour to the directory class, only a distinct type.
 */
#include "model/JXCRootObject.h"

JXC_DEFINE_CLASS(JXCRootObject)

JXCRootObject::~JXCRootObject() = default;
