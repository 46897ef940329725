/*
 * Defines the two keep-awake classes' virtual destructors out of line.
 */
#include "remote/JXCKeepAwake.h"

JXCKeepAwake::~JXCKeepAwake() = default;
JXCKeepAwakeCounter::~JXCKeepAwakeCounter() = default;
